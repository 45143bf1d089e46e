// Handing one SMS part to Kannel through its sendsms HTTP interface.
#pragma once

#include "gateway/gatewayUpstream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quorvel::gateway {

/// What became of one sendsms request.
enum class HandOver {
  accepted,  ///< Kannel answered 2xx: it has the part
  refused,   ///< Kannel surely does not have it (not reachable, or an error answer)
  unknown,   ///< the request went out and no answer came: it may have it
};

struct HandOverResult {
  HandOver outcome = HandOver::unknown;
  std::string status;  ///< Kannel's answer or what went wrong, one line
  /// With \c refused: no connection to Kannel could be made (refused, no
  /// route, connect time-out, name not found). The upstream is down, not
  /// this message at fault: the worker pauses the whole queue and counts no
  /// attempt. False when Kannel answered, even with an error.
  bool unreachable = false;
};

/// One part of a message as Kannel gets it.
struct SmsPart {
  std::int64_t messageId = 0;
  std::string recipient;
  std::string text;       ///< this part's text, UTF-8
  bool unicode = false;   ///< sent as UCS-2 (coding=2)
  int part = 1;           ///< 1-based
  int total = 1;
  /// The concatenation reference all parts of the message carry (total > 1).
  std::uint16_t reference = 0;
  /// A 16-bit reference (header 06 08 04 RR RR TT PP) rather than an 8-bit
  /// one (05 00 03 RR TT PP, the low byte of \c reference).
  bool wideReference = false;
};

/// The key in the report URL of part \p part of message \p id: an HMAC of
/// both under \p secret (the upstream's report key), 32 hex digits. Only who
/// holds the secret can make it, and it is good for that one part only.
std::string reportKey(const std::string& secret, std::int64_t id, int part);

/// The concatenation header of \p part (empty for a message of one part).
std::string concatenationHeader(const SmsPart& part);

/// The parts of one message, handed over one after another.
using HandOverJob = std::vector<SmsPart>;
/// What became of a job's parts, in order, as far as they went: every part
/// but the last was accepted; the parts after the last were not sent.
using JobResults = std::vector<HandOverResult>;

/// Where a window of hand-overs takes its jobs from and leaves their results.
class HandOverFeed {
public:
  virtual ~HandOverFeed() = default;
  /// More jobs, asked for once every job given so far has started and the
  /// window has room; empty when there are none (then it is not asked again).
  virtual std::vector<HandOverJob> more() = 0;
  /// Job number \p job (counted from 0 across every more()) ended with
  /// \p results; empty results for a job that was never started.
  virtual void finished(std::size_t job, JobResults results) = 0;
};

/// The sendsms client of one upstream configuration. Not for use from more
/// than one thread at a time.
class KannelClient {
public:
  /// \p reportBase is the gateway's own address as Kannel reaches it
  /// ("http://127.0.0.1:9333"); reports go to reportBase + "/dlr".
  KannelClient(UpstreamConfig config, std::string reportBase);
  ~KannelClient();
  KannelClient(const KannelClient&) = delete;
  KannelClient& operator=(const KannelClient&) = delete;

  /// The path and query of the sendsms request for \p part (holds the password).
  std::string requestTarget(const SmsPart& part) const;
  /// Sends \p part; never throws.
  HandOverResult send(const SmsPart& part);
  /// Hands over the jobs \p feed gives, in its order, with up to \p window
  /// requests in flight on connections kept alive from one call to the
  /// next; the parts of one job one after another, stopping at the first
  /// Kannel did not accept. Once a request finds Kannel unreachable no more
  /// are started, and the jobs not started end without results. Returns when
  /// every job has ended.
  void run(HandOverFeed& feed, std::size_t window);

private:
  class Transfers;
  std::unique_ptr<Transfers> transfers_;
  UpstreamConfig config_;
  std::string reportBase_;
  std::string origin_;  // "http://host:port"
  std::string path_;
};

/// \p s with every byte but A-Z a-z 0-9 - . _ ~ as %XX.
std::string percentEncode(const std::string& s);

/// The number Kannel is given for a recipient text: a leading "+" and the digits.
std::string kannelNumber(const std::string& recipient);

} // namespace quorvel::gateway
