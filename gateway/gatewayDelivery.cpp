// The delivery stage: hand-over worker and delivery-report endpoint.
#include "gateway/gatewayDelivery.h"

#include "util/unSMSParts.h"

#include <openssl/crypto.h>

#include <charconv>
#include <chrono>
#include <ctime>

namespace quorvel::gateway {

namespace {

// Messages whose validity ended, given up per pass.
constexpr std::size_t kPassSize = 100;
// The concatenation header numbers parts in one byte.
constexpr std::size_t kMostParts = 255;

bool wholeNumber(const std::string& text, std::int64_t& value) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

// Compared in a time that does not tell how much of \p given was right.
bool sameText(const std::string& given, const std::string& expected) {
  return given.size() == expected.size() && CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}

const std::string* field(const std::multimap<std::string, std::string>& q, const char* name) {
  auto it = q.find(name);
  return it == q.end() ? nullptr : &it->second;
}

} // namespace

std::int64_t systemClock() { return static_cast<std::int64_t>(std::time(nullptr)); }

DeliveryWorker::DeliveryWorker(Outbox& outbox, const UpstreamConfig& config, const std::string& reportBase,
                               Clock clock, Transport transport)
    : outbox_(outbox), timings_(config.timings), client_(config, reportBase), clock_(std::move(clock)),
      transport_(std::move(transport)) {}

DeliveryWorker::~DeliveryWorker() { stop(); }

std::int64_t DeliveryWorker::backOff(int attempts) const {
  std::int64_t wait = timings_.firstRetry;
  for (int i = 1; i < attempts && wait < timings_.longestRetry; ++i) wait *= 2;
  return std::min<std::int64_t>(wait, timings_.longestRetry);
}

std::size_t DeliveryWorker::runDue() {
  const std::int64_t now = clock_();
  outbox_.expireUnconfirmed(now - timings_.confirmWindow, now);
  giveUpExpired(now);
  if (now < pausedUntil_) return 0;
  const std::vector<ClaimedMessage> claimed = outbox_.claim(now, kClaimParts, lastAccount_, kMostParts);
  if (claimed.empty()) return 0;
  lastAccount_ = claimed.back().account;
  std::vector<HandOverJob> jobs;
  jobs.reserve(claimed.size());
  for (const ClaimedMessage& m : claimed) jobs.push_back(layOut(m));
  const std::vector<JobResults> results = handOver(jobs);
  const std::int64_t done = clock_();

  const HandOverResult* down = nullptr;
  bool answered = false;
  for (const JobResults& job : results)
    for (const HandOverResult& r : job) {
      if (r.unreachable && !down) down = &r;
      answered = answered || !r.unreachable;
    }
  std::string outage;
  if (down) {
    // Kannel is down, not these messages at fault: the queue waits.
    const std::int64_t wait = backOff(++outages_);
    pausedUntil_ = done + wait;
    outage = down->status + " (the queue waits " + std::to_string(wait) + " s)";
  } else if (answered) {
    outages_ = 0;
    pausedUntil_ = 0;
  }
  std::size_t accepted = 0;
  std::vector<HandOverRecord> records;
  records.reserve(claimed.size());
  for (std::size_t i = 0; i < claimed.size(); ++i)
    records.push_back(judge(claimed[i], results[i], outage, done, accepted));
  outbox_.record(records, done);
  return accepted;
}

void DeliveryWorker::giveUpExpired(std::int64_t now) {
  const std::string why =
      "given up: not handed over within its validity of " + std::to_string(timings_.validity) + " s";
  for (std::int64_t id : outbox_.expired(now - timings_.validity, kPassSize)) outbox_.giveUp(id, why, now);
}

HandOverJob DeliveryWorker::layOut(const ClaimedMessage& m) {
  const QueuedMessage& q = m.message;
  std::vector<std::string> texts = splitSmsParts(q.text);
  SmsPart first{q.id, q.recipient, "", smsParts(q.text).coding == SmsCoding::ucs2, 1, static_cast<int>(texts.size())};
  if (texts.size() > 1) {
    first.reference = m.reference ? *m.reference : static_cast<std::uint16_t>(q.id & 0xFF);
    // The 16-bit reference takes a character of each part; where that would
    // cost a part more than the account paid for, the 8-bit one goes.
    std::vector<std::string> wide = splitSmsParts(q.text, SmsReference::sixteenBit);
    if (m.reference && wide.size() == texts.size()) {
      texts = std::move(wide);
      first.wideReference = true;
    }
  }
  HandOverJob job;
  for (int part : m.parts) {
    if (part < 1 || static_cast<std::size_t>(part) > texts.size()) continue;
    job.push_back(first);
    job.back().text = texts[static_cast<std::size_t>(part - 1)];
    job.back().part = part;
  }
  return job;
}

std::vector<JobResults> DeliveryWorker::handOver(const std::vector<HandOverJob>& jobs) {
  if (!transport_) return client_.sendAll(jobs, kHandOverWindow);
  // One part at a time, with the window's rules: a job ends at its first
  // part not accepted, and nothing more starts once Kannel is out of reach.
  std::vector<JobResults> results(jobs.size());
  for (std::size_t j = 0; j < jobs.size(); ++j) {
    for (const SmsPart& part : jobs[j]) {
      results[j].push_back(transport_(part));
      if (results[j].back().outcome != HandOver::accepted) break;
    }
    if (!results[j].empty() && results[j].back().unreachable) break;
  }
  return results;
}

HandOverRecord DeliveryWorker::judge(const ClaimedMessage& m, const JobResults& results, const std::string& outage,
                                     std::int64_t now, std::size_t& accepted) const {
  HandOverRecord r;
  r.id = m.message.id;
  std::size_t i = 0;
  for (; i < results.size() && results[i].outcome == HandOver::accepted; ++i) r.handedOver.push_back(m.parts[i]);
  accepted += i;
  if (i == m.parts.size()) {
    r.status = results.empty() ? outage : results.back().status;
    return r;
  }
  // Parts after the one that stopped the job never went out.
  const std::size_t unsentFrom = i < results.size() ? i + 1 : i;
  r.unsent.assign(m.parts.begin() + static_cast<std::ptrdiff_t>(unsentFrom), m.parts.end());
  if (i == results.size()) {
    r.status = outage;
    return r;
  }
  const HandOverResult& stop = results[i];
  if (stop.outcome == HandOver::refused && stop.unreachable) {
    r.unsent.insert(r.unsent.begin(), m.parts[i]);
    r.status = outage;
  } else if (stop.outcome == HandOver::unknown) {
    r.status = stop.status + ": waiting for Kannel's report, not sent again";  // the part stays unconfirmed
  } else {
    r.refused = m.parts[i];
    r.nextTry = now + backOff(m.message.attempts + 1);
    r.attemptCap = timings_.attempts;
    r.status = stop.status;
  }
  return r;
}

void DeliveryWorker::start(int pollMs) {
  thread_ = std::thread([this, pollMs] {
    std::unique_lock lock(mutex_);
    while (!stop_) {
      lock.unlock();
      std::size_t accepted = 0;
      try {
        accepted = runDue();
      } catch (const std::exception&) {
        // The store was busy or failed; the queue is unchanged, so the
        // next pass tries again.
      }
      lock.lock();
      // A pass that moved parts on may have left more due: the next follows at once.
      if (accepted > 0) continue;
      cv_.wait_for(lock, std::chrono::milliseconds(pollMs), [this] { return stop_ || woken_; });
      woken_ = false;
    }
  });
}

void DeliveryWorker::wake() {
  std::lock_guard lock(mutex_);
  woken_ = true;
  cv_.notify_all();
}

void DeliveryWorker::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
    cv_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
}

Answer deliveryReport(Outbox& outbox, const std::string& secret,
                      const std::multimap<std::string, std::string>& query) {
  std::int64_t id = 0, part = 0, type = 0;
  const std::string* idText = field(query, "id");
  const std::string* partText = field(query, "part");
  const std::string* typeText = field(query, "type");
  if (!idText || !partText || !typeText || !wholeNumber(*idText, id) || !wholeNumber(*partText, part) ||
      !wholeNumber(*typeText, type) || part < 1 || part > 255)
    return plainAnswer(400, "Bad request: id, part and type must be numbers");
  const std::string* k = field(query, "k");
  const bool keyed = !secret.empty() && k &&
                     (sameText(*k, reportKey(secret, id, static_cast<int>(part))) ||
                      (sameText(*k, secret) && outbox.takesStaticKey(id, static_cast<int>(part))));
  if (!keyed) return plainAnswer(403, "Forbidden");
  std::string status;
  if (const std::string* s = field(query, "status")) status = s->substr(0, 200);
  for (char& c : status)
    if (static_cast<unsigned char>(c) < 0x20) c = ' ';
  std::int64_t ts = 0;
  const std::string* tsText = field(query, "ts");
  const std::string time = tsText && wholeNumber(*tsText, ts) && ts > 0 ? utcText(ts) : utcText(systemClock());
  const std::string recorded = "Kannel report " + std::to_string(type) + (status.empty() ? "" : ": " + status);
  if (!outbox.report(id, static_cast<int>(part), static_cast<int>(type), recorded, time))
    return plainAnswer(404, "No such message");
  return plainAnswer(200, "OK");
}

} // namespace quorvel::gateway
