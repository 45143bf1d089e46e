// Handing one SMS part to Kannel through its sendsms HTTP interface.
#include "gateway/gatewayKannel.h"

#include <curl/curl.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <algorithm>
#include <deque>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

namespace quorvel::gateway {

namespace {

// Kannel's report types: delivered, undelivered, buffered, taken by the
// SMSC, refused by the SMSC.
constexpr int kAllReports = 1 | 2 | 4 | 8 | 16;

// UTF-8 to UTF-16 big-endian bytes, the form of coding=2 texts.
std::string utf16be(const std::string& s) {
  std::string out;
  auto put = [&](unsigned u) {
    out += static_cast<char>(u >> 8);
    out += static_cast<char>(u & 0xFF);
  };
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    unsigned cp = n == 1 ? c : n == 2 ? c & 0x1F : n == 3 ? c & 0x0F : c & 0x07;
    for (int k = 1; k < n && i + k < s.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    i += static_cast<std::size_t>(n);
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

std::string oneLine(std::string s) {
  for (char& c : s)
    if (c == '\r' || c == '\n' || c == '\t') c = ' ';
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s.size() > 200 ? s.substr(0, 200) : s;
}

// Keeps the start of Kannel's answer: one line of it is all that is shown.
size_t keepAnswer(char* data, size_t size, size_t count, void* to) {
  auto* body = static_cast<std::string*>(to);
  const size_t n = size * count;
  if (body->size() < 4096) body->append(data, std::min(n, 4096 - body->size()));
  return n;
}

} // namespace

std::string reportKey(const std::string& secret, std::int64_t id, int part) {
  const std::string data = "dlr " + std::to_string(id) + " " + std::to_string(part);
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (!HMAC(EVP_sha256(), secret.data(), static_cast<int>(secret.size()),
            reinterpret_cast<const unsigned char*>(data.data()), data.size(), mac, &size))
    throw std::runtime_error("no HMAC for the report key");
  static const char* hex = "0123456789abcdef";
  std::string key;
  for (unsigned int i = 0; i < 16 && i < size; ++i) {
    key += hex[mac[i] >> 4];
    key += hex[mac[i] & 15];
  }
  return key;
}

std::string concatenationHeader(const SmsPart& p) {
  if (p.total <= 1) return {};
  const auto total = static_cast<char>(p.total), part = static_cast<char>(p.part);
  const auto high = static_cast<char>(p.reference >> 8), low = static_cast<char>(p.reference & 0xFF);
  if (p.wideReference) return std::string{6, 8, 4, high, low, total, part};
  return std::string{5, 0, 3, low, total, part};
}

std::string percentEncode(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

std::string kannelNumber(const std::string& recipient) {
  std::string number;
  for (char c : recipient) {
    if (std::isdigit(static_cast<unsigned char>(c))) number += c;
    else if (c == '+' && number.empty()) number = "+";
  }
  return number;
}

KannelClient::KannelClient(UpstreamConfig config, std::string reportBase)
    : config_(std::move(config)), reportBase_(std::move(reportBase)) {
  if (!config_.dlrBase.empty()) reportBase_ = config_.dlrBase;
  while (!reportBase_.empty() && reportBase_.back() == '/') reportBase_.pop_back();
  const std::size_t scheme = config_.url.find("://");
  const std::size_t slash = config_.url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  origin_ = config_.url.substr(0, slash);
  path_ = slash == std::string::npos ? "/cgi-bin/sendsms" : config_.url.substr(slash);
}

std::string KannelClient::requestTarget(const SmsPart& p) const {
  const std::string id = std::to_string(p.messageId);
  // Kannel fills in %d (report type), %A (its report text) and %T (its time).
  const std::string reportUrl = reportBase_ + "/dlr?id=" + id + "&part=" + std::to_string(p.part) +
                                "&k=" + reportKey(config_.dlrKey, p.messageId, p.part) +
                                "&type=%d&status=%A&ts=%T";
  std::string q = path_ + (path_.find('?') == std::string::npos ? "?" : "&");
  q += "username=" + percentEncode(config_.user) + "&password=" + percentEncode(config_.password);
  q += "&to=" + percentEncode(kannelNumber(p.recipient));
  if (!config_.from.empty()) q += "&from=" + percentEncode(config_.from);
  if (!config_.smsc.empty()) q += "&smsc=" + percentEncode(config_.smsc);
  if (p.unicode)
    q += "&coding=2&charset=UTF-16BE&text=" + percentEncode(utf16be(p.text));
  else
    q += "&coding=0&charset=UTF-8&text=" + percentEncode(p.text);
  if (p.total > 1) q += "&udh=" + percentEncode(concatenationHeader(p));
  q += "&dlr-mask=" + std::to_string(kAllReports) + "&dlr-url=" + percentEncode(reportUrl);
  return q;
}

namespace {

// What a finished request says: accepted, refused (and whether Kannel was
// out of reach) or unknown.
HandOverResult judge(CURL* c, CURLcode rc, const std::string& body, const std::string& origin) {
  if (rc != CURLE_OK) {
    const std::string why = "Kannel " + origin + ": " + curl_easy_strerror(rc);
    // The request went out on a kept-alive connection that then died without
    // a byte of answer: Kannel may have taken it (see the pre-request check).
    if (rc == CURLE_ABORTED_BY_CALLBACK) return {HandOver::unknown, why + " (the connection closed after the request)"};
    // Before the request was complete, Kannel cannot have taken it; a
    // refused connection or a certificate that does not verify ends there.
    long sent = 0;
    curl_easy_getinfo(c, CURLINFO_REQUEST_SIZE, &sent);
    // Nothing went out at all (no connection, no name, no TLS session): the
    // upstream is out of reach for every message alike, so the queue waits.
    if (sent == 0 || rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST)
      return {HandOver::refused, why, true};
    if (rc == CURLE_SEND_ERROR) return {HandOver::refused, why};
    return {HandOver::unknown, why};
  }
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  const std::string answer = std::to_string(status) + " " + oneLine(body);
  if (status >= 200 && status <= 299) return {HandOver::accepted, "Kannel: " + answer};
  return {HandOver::refused, "Kannel refused: " + answer};
}

// Connections idle longer than this are not used again: Kannel may be
// closing them, and a request crossing that close would end unconfirmed.
constexpr long kIdleReuseSeconds = 5;

} // namespace

// The requests in flight: one multi handle, whose connection cache keeps
// the connections alive between requests and between calls, and one easy
// handle per place in the window.
class KannelClient::Transfers {
public:
  struct Slot {
    std::unique_ptr<CURL, void (*)(CURL*)> easy{nullptr, curl_easy_cleanup};
    std::string url, body;
    HandOverJob parts;
    JobResults results;
    std::size_t job = 0, part = 0;
    int starts = 0;  // times the request was about to go out
  };

  explicit Transfers(const UpstreamConfig& config) : multi_(curl_multi_init(), curl_multi_cleanup), config_(config) {}

  CURLM* multi() const { return multi_.get(); }

  Slot* slot(std::size_t window) {
    if (slots_.size() < window) {
      curl_multi_setopt(multi(), CURLMOPT_MAXCONNECTS, static_cast<long>(window));
      curl_multi_setopt(multi(), CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(window));
    }
    for (auto& s : slots_)
      if (!busy(*s)) return s.get();
    slots_.push_back(std::make_unique<Slot>());
    Slot& s = *slots_.back();
    s.easy.reset(curl_easy_init());
    if (!s.easy) return nullptr;
    configure(s);
    return &s;
  }

  void start(Slot& s, std::string url, std::size_t part) {
    s.url = std::move(url);
    s.body.clear();
    s.part = part;
    s.starts = 0;
    curl_easy_setopt(s.easy.get(), CURLOPT_URL, s.url.c_str());
    inFlight_.push_back(&s);
    curl_multi_add_handle(multi(), s.easy.get());
  }

  void finish(Slot& s) {
    curl_multi_remove_handle(multi(), s.easy.get());
    inFlight_.erase(std::find(inFlight_.begin(), inFlight_.end(), &s));
  }

  bool idle() const { return inFlight_.empty(); }

private:
  bool busy(const Slot& s) const { return std::find(inFlight_.begin(), inFlight_.end(), &s) != inFlight_.end(); }

  // curl sends a request again, unasked, when a reused connection closed
  // without a byte of answer. Kannel may have taken the first: the second
  // start is refused, and the part stays unconfirmed rather than going twice.
  static int beforeRequest(void* slot, char*, char*, int, int) {
    return ++static_cast<Slot*>(slot)->starts > 1 ? CURL_PREREQFUNC_ABORT : CURL_PREREQFUNC_OK;
  }

  void configure(Slot& s) {
    CURL* c = s.easy.get();
    curl_easy_setopt(c, CURLOPT_PRIVATE, &s);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // Certificates are checked against the system's authorities, or the
    // bundle SSL_CERT_FILE names (a private authority for an own Kannel).
    if (const char* bundle = std::getenv("SSL_CERT_FILE"); bundle && *bundle) curl_easy_setopt(c, CURLOPT_CAINFO, bundle);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(config_.timings.requestTimeout));
    curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(config_.timings.requestTimeout));
    curl_easy_setopt(c, CURLOPT_MAXAGE_CONN, kIdleReuseSeconds);
    curl_easy_setopt(c, CURLOPT_PREREQFUNCTION, &beforeRequest);
    curl_easy_setopt(c, CURLOPT_PREREQDATA, &s);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &keepAnswer);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &s.body);
  }

  std::unique_ptr<CURLM, CURLMcode (*)(CURLM*)> multi_;
  const UpstreamConfig& config_;
  std::vector<std::unique_ptr<Slot>> slots_;
  std::vector<Slot*> inFlight_;
};

KannelClient::~KannelClient() = default;

namespace {

// One job given, its results kept.
class SingleJob : public HandOverFeed {
public:
  explicit SingleJob(HandOverJob job) : job_(std::move(job)) {}
  std::vector<HandOverJob> more() override {
    std::vector<HandOverJob> jobs;
    if (!given_) jobs.push_back(std::move(job_));
    given_ = true;
    return jobs;
  }
  void finished(std::size_t, JobResults results) override { results_ = std::move(results); }
  JobResults results_;

private:
  HandOverJob job_;
  bool given_ = false;
};

} // namespace

HandOverResult KannelClient::send(const SmsPart& part) {
  SingleJob one({part});
  run(one, 1);
  return one.results_.empty() ? HandOverResult{HandOver::refused, "Kannel request not made: out of memory"}
                              : one.results_[0];
}

void KannelClient::run(HandOverFeed& feed, std::size_t window) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (!transfers_) transfers_ = std::make_unique<Transfers>(config_);
  Transfers& t = *transfers_;
  std::deque<std::pair<std::size_t, HandOverJob>> waiting;
  std::size_t numbered = 0, inFlight = 0;
  bool exhausted = false, unreachable = false;
  auto launch = [&](Transfers::Slot& s, std::size_t part) { t.start(s, origin_ + requestTarget(s.parts[part]), part); };
  for (;;) {
    while (!unreachable && inFlight < window) {
      if (waiting.empty()) {
        if (exhausted) break;
        std::vector<HandOverJob> more = feed.more();
        exhausted = more.empty();
        for (HandOverJob& job : more) waiting.emplace_back(numbered++, std::move(job));
        continue;
      }
      auto [number, job] = std::move(waiting.front());
      waiting.pop_front();
      Transfers::Slot* s = job.empty() ? nullptr : t.slot(window);
      if (!s) {
        feed.finished(number, job.empty() ? JobResults{}
                                          : JobResults{{HandOver::refused, "Kannel request not made: out of memory"}});
        continue;
      }
      s->job = number;
      s->parts = std::move(job);
      s->results.clear();
      launch(*s, 0);
      ++inFlight;
    }
    if (inFlight == 0) break;
    int running = 0;
    curl_multi_perform(t.multi(), &running);
    int left = 0;
    bool ended = false;
    while (CURLMsg* m = curl_multi_info_read(t.multi(), &left)) {
      if (m->msg != CURLMSG_DONE) continue;
      ended = true;
      // The message does not outlive the handle's removal: read it first.
      const CURLcode rc = m->data.result;
      char* slot = nullptr;
      curl_easy_getinfo(m->easy_handle, CURLINFO_PRIVATE, &slot);
      auto& s = *reinterpret_cast<Transfers::Slot*>(slot);
      const HandOverResult r = judge(s.easy.get(), rc, s.body, origin_);
      t.finish(s);
      s.results.push_back(r);
      unreachable = unreachable || r.unreachable;
      if (r.outcome == HandOver::accepted && !unreachable && s.part + 1 < s.parts.size()) {
        launch(s, s.part + 1);
        continue;
      }
      --inFlight;
      feed.finished(s.job, std::move(s.results));
    }
    // A request that ended leaves room: fill it before waiting for the next event.
    if (inFlight > 0 && !ended) curl_multi_poll(t.multi(), nullptr, 0, 1000, nullptr);
  }
  for (auto& [number, job] : waiting) feed.finished(number, {});
}

} // namespace quorvel::gateway
