// The delivery stage: hand-over worker and delivery-report endpoint.
#include "gateway/gatewayDelivery.h"

#include "util/unSMSParts.h"

#include <openssl/crypto.h>

#include <charconv>
#include <chrono>
#include <future>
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

// One pass of the worker as the window's feed: hands out batch after batch
// and records each batch once all its jobs have ended. The store's work runs
// beside the window, so that no request waits for a commit: the next batch
// is claimed while the one before is handed over, and records are written
// while the next requests are in flight.
class DeliveryWorker::Pass : public HandOverFeed {
public:
  explicit Pass(DeliveryWorker& w) : w_(w) { claimAhead(); }
  Pass(const Pass&) = delete;
  Pass& operator=(const Pass&) = delete;

  std::vector<HandOverJob> more() override {
    std::vector<HandOverJob> jobs;
    if (down_ || w_.stopping() || !ahead_.valid()) return jobs;
    std::vector<ClaimedMessage> claimed = ahead_.get();
    if (claimed.empty()) return jobs;
    w_.lastAccount_ = claimed.back().account;
    claimAhead();
    jobs.reserve(claimed.size());
    for (const ClaimedMessage& m : claimed) jobs.push_back(layOut(m));
    Batch b;
    b.claimed = std::move(claimed);
    b.results.resize(jobs.size());
    b.first = numbered_;
    b.open = jobs.size();
    batches_.push_back(std::move(b));
    numbered_ += jobs.size();
    return jobs;
  }

  void finished(std::size_t job, JobResults results) override {
    for (const HandOverResult& r : results) note(r);
    auto batch = std::find_if(batches_.begin(), batches_.end(),
                              [&](const Batch& b) { return job >= b.first && job < b.first + b.claimed.size(); });
    if (batch == batches_.end()) return;
    batch->results[job - batch->first] = std::move(results);
    if (--batch->open > 0) return;
    record(*batch);
    batches_.erase(batch);
  }

  /// Puts back what was claimed and never handed out, and waits for every
  /// record; rethrows what the store threw.
  std::size_t finish() {
    if (ahead_.valid()) {
      Batch unsent;
      unsent.claimed = ahead_.get();
      unsent.results.resize(unsent.claimed.size());
      if (outage_.empty()) outage_ = "not sent yet: the gateway stopped";
      if (!unsent.claimed.empty()) record(unsent);
    }
    for (auto& r : records_) r.get();
    records_.clear();
    return accepted_;
  }

private:
  struct Batch {
    std::vector<ClaimedMessage> claimed;
    std::vector<JobResults> results;
    std::size_t first = 0;  // the number of its first job
    std::size_t open = 0;   // its jobs not ended yet
  };

  void claimAhead() {
    ahead_ = std::async(std::launch::async, [&outbox = w_.outbox_, now = w_.clock_(), after = w_.lastAccount_] {
      return outbox.claim(now, kClaimParts, after, kMostParts);
    });
  }

  // An unreachable Kannel pauses the queue; an answer, in a pass that has
  // not met an outage, ends an earlier pause.
  void note(const HandOverResult& r) {
    if (r.outcome == HandOver::accepted) ++accepted_;
    if (down_) return;
    if (r.unreachable) {
      down_ = true;
      const std::int64_t wait = w_.backOff(++w_.outages_);
      w_.pausedUntil_ = w_.clock_() + wait;
      outage_ = r.status + " (the queue waits " + std::to_string(wait) + " s)";
    } else {
      w_.outages_ = 0;
      w_.pausedUntil_ = 0;
    }
  }

  void record(const Batch& b) {
    const std::int64_t now = w_.clock_();
    std::vector<HandOverRecord> records;
    records.reserve(b.claimed.size());
    for (std::size_t i = 0; i < b.claimed.size(); ++i)
      records.push_back(w_.judge(b.claimed[i], b.results[i], outage_, now));
    // Records already written are collected, so that their number stays small.
    std::erase_if(records_, [](std::future<void>& f) {
      if (f.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return false;
      f.get();
      return true;
    });
    records_.push_back(std::async(std::launch::async, [&outbox = w_.outbox_, records = std::move(records), now] {
      outbox.record(records, now);
    }));
  }

  DeliveryWorker& w_;
  std::future<std::vector<ClaimedMessage>> ahead_;
  std::vector<std::future<void>> records_;
  std::vector<Batch> batches_;
  std::size_t numbered_ = 0, accepted_ = 0;
  bool down_ = false;
  std::string outage_;
};

std::size_t DeliveryWorker::runDue() {
  const std::int64_t now = clock_();
  outbox_.expireUnconfirmed(now - timings_.confirmWindow, now);
  giveUpExpired(now);
  if (now < pausedUntil_) return 0;
  Pass pass(*this);
  try {
    if (transport_) handOverInTurn(pass);
    else client_.run(pass, kHandOverWindow);
  } catch (...) {
    try {
      pass.finish();
    } catch (...) {
      // The first failure is the one reported.
    }
    throw;
  }
  return pass.finish();
}

bool DeliveryWorker::stopping() {
  std::lock_guard lock(mutex_);
  return stop_;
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
    job.push_back(first);
    job.back().text = texts.at(static_cast<std::size_t>(part - 1));
    job.back().part = part;
  }
  return job;
}

void DeliveryWorker::handOverInTurn(HandOverFeed& feed) {
  std::size_t number = 0;
  bool unreachable = false;
  while (!unreachable) {
    const std::vector<HandOverJob> jobs = feed.more();
    if (jobs.empty()) break;
    for (const HandOverJob& job : jobs) {
      JobResults results;
      for (const SmsPart& part : job) {
        if (unreachable) break;
        results.push_back(transport_(part));
        unreachable = results.back().unreachable;
        if (results.back().outcome != HandOver::accepted) break;
      }
      feed.finished(number++, std::move(results));
    }
  }
}
HandOverRecord DeliveryWorker::judge(const ClaimedMessage& m, const JobResults& results, const std::string& outage,
                                     std::int64_t now) const {
  HandOverRecord r;
  r.id = m.message.id;
  std::size_t i = 0;
  for (; i < results.size() && results[i].outcome == HandOver::accepted; ++i) r.handedOver.push_back(m.parts[i]);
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

void DeliveryWorker::start(int pollMs, std::function<void(const std::string&)> log) {
  thread_ = std::thread([this, pollMs, log = std::move(log)] {
    std::string failure;  // the last one told, until a pass succeeds
    std::unique_lock lock(mutex_);
    while (!stop_) {
      lock.unlock();
      std::size_t accepted = 0;
      try {
        accepted = runDue();
        failure.clear();
      } catch (const std::exception& e) {
        // The store was busy or failed: what was claimed and not recorded
        // stays unconfirmed, the rest is unchanged; the next pass goes on.
        // The operator hears of it once, not at every pass.
        if (log && failure != e.what()) log(std::string("Delivery: a pass failed (") + e.what() + "); the next pass follows");
        failure = e.what();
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
