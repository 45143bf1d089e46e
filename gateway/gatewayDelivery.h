// The delivery stage: a worker that hands queued messages to Kannel, and
// the endpoint that takes Kannel's delivery reports.
#pragma once

#include "gateway/gatewayAnswers.h"
#include "gateway/gatewayKannel.h"
#include "gateway/gatewayOutbox.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::gateway {

/// Seconds since the epoch; replaceable so that tests can move time on.
using Clock = std::function<std::int64_t()>;
std::int64_t systemClock();

/// Hands one part to the upstream. A test gives one to take the parts one at
/// a time; without it the worker hands them to Kannel through KannelClient,
/// many at once.
using Transport = std::function<HandOverResult(const SmsPart&)>;

/// Parts claimed in one pass and requests in flight at once.
inline constexpr std::size_t kClaimParts = 256;
inline constexpr std::size_t kHandOverWindow = 16;

/// Hands the queue's due messages to Kannel on a thread of its own or one
/// pass at a time (runDue). A pass claims up to kClaimParts parts at a time,
/// taken in turns across accounts (Outbox::claim), and hands them over with
/// up to kHandOverWindow requests in flight, the parts of one message one
/// after another; once every claimed part has started it claims the next
/// batch, and it records each batch's answers together once all are in. A
/// message Kannel answers with an
/// error waits with a doubling back-off of its own; when Kannel cannot be
/// reached at all, the whole queue waits with that back-off instead and no
/// message spends an attempt. A message not handed over within its validity
/// after acceptance is given up and what it cost returned. A part whose
/// request got no answer is never sent again: its report settles it, or it
/// fails after the confirm window.
class DeliveryWorker {
public:
  DeliveryWorker(Outbox& outbox, const UpstreamConfig& config, const std::string& reportBase,
                 Clock clock = systemClock, Transport transport = {});
  ~DeliveryWorker();
  DeliveryWorker(const DeliveryWorker&) = delete;
  DeliveryWorker& operator=(const DeliveryWorker&) = delete;

  /// One pass: hands over what is due until nothing is (or Kannel cannot be
  /// reached, or stop()); returns the parts Kannel accepted. A message
  /// accepted meanwhile is in the next claim, behind at most one claim.
  std::size_t runDue();
  /// Runs passes on a thread until stop(), every \p pollMs or on wake().
  /// A pass that fails is told to \p log (one line, once until a pass
  /// succeeds again or the failure changes), and the next pass follows.
  void start(int pollMs = 200, std::function<void(const std::string&)> log = {});
  void wake();
  void stop();

  /// Until when (unix seconds) the queue waits for an unreachable Kannel; 0 when it does not.
  std::int64_t pausedUntil() const { return pausedUntil_; }

private:
  class Pass;
  // The claimed parts of \p m as they go: texts, reference and header form.
  static HandOverJob layOut(const ClaimedMessage& m);
  // The test's transport: one part at a time, with the window's rules.
  void handOverInTurn(HandOverFeed& feed);
  // What the answers to one message's job mean for it. \p outage is the
  // pass's word for parts left unsent by an unreachable Kannel.
  HandOverRecord judge(const ClaimedMessage& m, const JobResults& results, const std::string& outage,
                       std::int64_t now) const;
  bool stopping();
  // Gives up the queued messages whose validity is over.
  void giveUpExpired(std::int64_t now);
  std::int64_t backOff(int attempts) const;

  Outbox& outbox_;
  DeliveryTimings timings_;
  KannelClient client_;
  Clock clock_;
  Transport transport_;
  std::int64_t pausedUntil_ = 0;
  std::int64_t lastAccount_ = 0;  // where the last claim's turns ended
  int outages_ = 0;  // hand-overs in a row that found Kannel unreachable
  std::mutex mutex_;
  std::condition_variable cv_;
  bool stop_ = false;
  bool woken_ = false;
  std::thread thread_;
};

/// Answers GET /dlr?id=..&part=..&k=..&type=..&status=..&ts=.. from Kannel:
/// 200 when recorded, 400 for missing or malformed fields, 403 unless \c k
/// is reportKey(secret, id, part) (or the secret itself, for a part that
/// went out with it before keys were per part), 404 for an unknown part.
Answer deliveryReport(Outbox& outbox, const std::string& secret,
                      const std::multimap<std::string, std::string>& query);

} // namespace quorvel::gateway
