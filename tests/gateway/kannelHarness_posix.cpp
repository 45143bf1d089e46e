// Kannel for tests: bearerbox, smsbox and fakesmsc on free loopback ports.
#include "kannelHarness.h"

#include "childProcess.h"
#include "util/unTextCodec.h"

#include <httplib.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <stdexcept>

namespace quorvel::gateway::test {

namespace {

// These credentials go into the kannel.conf that start() writes; upstream() hands kUser and
// kPassword to the gateway, and the admin password is sent with every status query.
const char* const kAdminPassword = "harness-admin";
const char* const kUser = "quorvel";
const char* const kPassword = "harness-pass";

// A port the system had free a moment ago: bound to port 0, then released.
int freePort() {
  // The socket is closed before Kannel binds the port, so another process may take it in between;
  // the port is only likely to be free.
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("no free port");
  close(fd);
  return ntohs(a.sin_port);
}

// Asks again and again until \p ready says yes; false after \p limit.
bool pollUntil(const std::function<bool()>& ready, std::chrono::seconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  // After the limit passes, ready() is asked once more so that a state reached during the last
  // sleep still counts.
  while (std::chrono::steady_clock::now() < end) {
    if (ready()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // polling interval, not a wait for an event
  }
  return ready();
}

// Returns the status code, a newline and the body, or an empty string when nothing answered
// (refused or timed out). Callers test for a leading "200" or for any text at all, and the short
// timeouts keep each poll bounded.
std::string get(int port, const std::string& target) {
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(2, 0);
  c.set_read_timeout(5, 0);
  auto res = c.Get(target);
  return res ? std::to_string(res->status) + "\n" + res->body : std::string();
}

} // namespace

// An escape needs two hex digits after the '%'; otherwise the characters are copied as they are.
// For example, "a%2Bb+c" decodes to "a+b c", and "50%" stays "50%".
std::string percentDecode(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i] == '+' ? ' ' : s[i];  // fakesmsc writes a space as "+"
    }
  }
  return out;
}

// Each pair of bytes is one UTF-16 unit, and a trailing odd byte is dropped. A high surrogate is
// combined with the unit after it: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
std::string utf16beToUtf8(const std::string& b) {
  std::string out;
  auto put = [&](unsigned cp) { appendUtf8(out, static_cast<char32_t>(cp)); };
  for (std::size_t i = 0; i + 1 < b.size(); i += 2) {
    unsigned u = (static_cast<unsigned char>(b[i]) << 8) | static_cast<unsigned char>(b[i + 1]);
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < b.size()) {
      const unsigned low = (static_cast<unsigned char>(b[i + 2]) << 8) | static_cast<unsigned char>(b[i + 3]);
      u = 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    put(u);
  }
  return out;
}

// Paths are resolved once here; an empty path means the program was not found, which missing()
// reports, and start() must not be called then.
KannelHarness::KannelHarness(std::string folder) : folder_(std::move(folder)) {
  bearerbox_ = findProgram("bearerbox");
  smsbox_ = findProgram("smsbox");
  fakesmsc_ = findProgram("fakesmsc");
}

KannelHarness::~KannelHarness() { stop(); }

// The fixed folders are tried before those in PATH, so a copy there wins over one earlier in PATH.
std::string KannelHarness::findProgram(const std::string& name) const {
  std::vector<std::string> dirs = {"/usr/sbin", "/usr/bin", "/usr/lib/kannel/test", "/usr/local/sbin",
                                   "/usr/local/bin"};
  if (const char* path = std::getenv("PATH")) {
    std::stringstream ss(path);
    for (std::string d; std::getline(ss, d, ':');) dirs.push_back(d);
  }
  for (const auto& d : dirs) {
    const std::string p = d + "/" + name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return {};
}

std::string KannelHarness::missing() const {
  std::string m;
  if (bearerbox_.empty()) m += " bearerbox";
  if (smsbox_.empty()) m += " smsbox";
  if (fakesmsc_.empty()) m += " fakesmsc";
  return m.empty() ? m : "Kannel is not installed (missing:" + m + "; apt-get install kannel kannel-extras)";
}

// Order matters: fakesmsc and smsbox connect to bearerbox, so bearerbox must first answer its
// admin status with 200. The reader thread starts before anything can be sent, so no line fakesmsc
// prints is missed.
void KannelHarness::start() {
  adminPort_ = freePort();
  boxPort_ = freePort();
  smscPort_ = freePort();
  sendsmsPort_ = freePort();
  const std::string conf = folder_ + "/kannel.conf";
  std::ofstream(conf) << "group = core\nadmin-port = " << adminPort_ << "\nadmin-password = " << kAdminPassword
                      << "\nadmin-allow-ip = 127.0.0.1\nsmsbox-port = " << boxPort_
                      << "\nbox-allow-ip = 127.0.0.1\nlog-file = " << folder_ << "/bearerbox.log\nlog-level = 1\n"
                      << "dlr-storage = internal\n\n"
                      << "group = smsc\nsmsc = fake\nsmsc-id = fake\nport = " << smscPort_
                      << "\nconnect-allow-ip = 127.0.0.1\n\n"
                      << "group = smsbox\nbearerbox-host = 127.0.0.1\nbearerbox-port = " << boxPort_
                      << "\nsendsms-port = " << sendsmsPort_ << "\nlog-file = " << folder_
                      << "/smsbox.log\nlog-level = 1\n\n"
                      << "group = sendsms-user\nusername = " << kUser << "\npassword = " << kPassword << "\n";
  const std::string status = "/status.txt?password=" + std::string(kAdminPassword);
  bearerboxProcess_ = std::make_unique<ChildProcess>(bearerbox_, std::vector<std::string>{"-v", "4", conf});
  if (!pollUntil([&] { return get(adminPort_, status).starts_with("200"); }, std::chrono::seconds(60)))
    throw std::runtime_error("bearerbox did not come up; see " + folder_ + "/bearerbox.log");
  fakesmscProcess_ = std::make_unique<ChildProcess>(
      fakesmsc_, std::vector<std::string>{"-H", "127.0.0.1", "-r", std::to_string(smscPort_), "-i", "3600", "-m",
                                          "-1", "100 200 text ping"});
  reader_ = std::thread([this] { readSmsc(); });
  smsboxArgs_ = {"-v", "4", conf};
  smsboxProcess_ = std::make_unique<ChildProcess>(smsbox_, smsboxArgs_);
  supervisor_ = std::thread([this] { superviseSmsbox(); });
  // Ready means the status shows the SMSC online and an smsbox connected, and the sendsms port
  // answers at all, with any status.
  auto ready = [&] {
    const std::string s = get(adminPort_, status);
    return s.find("(online") != std::string::npos && s.find("smsbox:") != std::string::npos &&
           get(sendsmsPort_, "/cgi-bin/sendsms").size() > 0;
  };
  if (!pollUntil(ready, std::chrono::seconds(60)))
    throw std::runtime_error("Kannel did not come up; status:\n" + get(adminPort_, status));
}

void KannelHarness::readSmsc() {
  // The groups are sender, receiver, type and the rest of the line up to the closing '>'.
  static const std::regex got(R"(Got message \d+: <(\S+) (\S+) (\S+) (.*)>$)");
  std::string line;
  while (fakesmscProcess_->readLine(line)) {
    std::smatch m;
    if (!std::regex_search(line, m, got)) continue;
    SmscMessage msg{m[1], m[2], m[3], "", m[4]};
    // The SMSC's own "ping" comes back to it as a refused request; only
    // messages from the sender this harness sets count.
    if (msg.from != "4000") continue;
    // For type "udh", the first field of the rest is kept as the header, the field after it is
    // skipped, and everything after that is the text.
    if (msg.type == "udh") {
      const std::string rest = msg.data;
      const auto sp = rest.find(' ');
      msg.udh = rest.substr(0, sp);
      msg.data = sp == std::string::npos ? "" : rest.substr(rest.find(' ', sp + 1) + 1);
    }
    // The lock covers only the append; notify_all wakes every waitForMessages caller to recheck
    // its count.
    std::lock_guard lock(mutex_);
    messages_.push_back(msg);
    arrived_.notify_all();
  }
}

// The messages are returned whether or not n was reached, so callers compare the size. A call with
// n 0 and limit 0 returns the current messages at once.
std::vector<SmscMessage> KannelHarness::waitForMessages(std::size_t n, std::chrono::seconds limit) {
  std::unique_lock lock(mutex_);
  arrived_.wait_for(lock, limit, [&] { return messages_.size() >= n; });
  return messages_;
}

UpstreamConfig KannelHarness::upstream() const {
  UpstreamConfig c;
  c.kind = "kannel";
  c.url = "http://127.0.0.1:" + std::to_string(sendsmsPort_) + "/cgi-bin/sendsms";
  c.user = kUser;
  c.password = kPassword;
  // readSmsc keeps only messages from "4000", so the sender here and that filter must stay the
  // same.
  c.from = "4000";
  c.dlrKey = "harness-report-key";
  return c;
}

// Kannel's smsbox can panic (an assertion in its connection code) when the
// server of a report URL resets its connections, as a gateway killed with
// reports outstanding does. In production its supervisor (run_kannel_box)
// starts it again; this does the same, so that a test of a gateway's crash
// meets the Kannel an operator runs.
void KannelHarness::superviseSmsbox() {
  for (;;) {
    // The wait is outside the lock, so stop() can take boxMutex_ and terminate the running smsbox.
    // Once stopping_ is set, the smsbox that exits is not replaced.
    smsboxProcess_->wait();
    std::lock_guard lock(boxMutex_);
    if (stopping_) return;
    ++smsboxRestarts_;
    smsboxProcess_ = std::make_unique<ChildProcess>(smsbox_, smsboxArgs_);
  }
}

int KannelHarness::smsboxRestarts() {
  std::lock_guard lock(boxMutex_);
  return smsboxRestarts_;
}

// stopping_ is set under the lock before the terminate, so the supervisor returns instead of
// restarting smsbox. fakesmsc is terminated before the reader is joined, because the reader ends
// only when readLine fails. Bearerbox goes last. After the resets, a second call from the
// destructor finds nothing left to stop.
void KannelHarness::stop() {
  {
    std::lock_guard lock(boxMutex_);
    stopping_ = true;
    if (smsboxProcess_) smsboxProcess_->terminate();
  }
  if (supervisor_.joinable()) supervisor_.join();
  if (fakesmscProcess_) fakesmscProcess_->terminate();
  if (reader_.joinable()) reader_.join();
  if (fakesmscProcess_) fakesmscProcess_->wait();
  if (bearerboxProcess_) {
    bearerboxProcess_->interrupt();
    bearerboxProcess_->wait();
  }
  smsboxProcess_.reset();
  fakesmscProcess_.reset();
  bearerboxProcess_.reset();
}

} // namespace quorvel::gateway::test
