// The lean sendsms client: plain sockets, kept-alive connections, poll().
#include "leanSendsms.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <strings.h>

namespace quorvel::gateway::bench {

namespace {

// Opens a TCP socket to the loopback address and connects it to port, with Nagle's delay off so
// each short request leaves at once; returns -1 when the socket cannot be made or the connect
// fails, closing the socket in the second case.
int connectTo(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int yes = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  ::close(fd);
  return -1;
}

// One connection with the request on it and what came back so far.
struct Connection {
  // -1 while no connection is open; issue opens one on demand.
  int fd = -1;
  // True while a request is out and its answer not yet read; only busy connections are polled.
  bool busy = false;
  // Bytes received but not yet taken up by a complete answer.
  std::string in;
};

// The status of a complete answer at the start of \p in, and its length; 0 while incomplete.
std::size_t completeAnswer(const std::string& in, int& status) {
  const std::size_t end = in.find("\r\n\r\n");
  if (end == std::string::npos) return 0;
  std::size_t length = 0;
  // Scans each header line up to the blank line; +17 skips the "\r\n" and the 15 letters of the
  // name. Without the header the body length stays 0.
  for (std::size_t at = in.find("\r\n"); at < end; at = in.find("\r\n", at + 2))
    if (strncasecmp(in.c_str() + at + 2, "Content-Length:", 15) == 0)
      length = std::strtoul(in.c_str() + at + 17, nullptr, 10);
  // Complete once headers, blank line and body are all in: with end 100 and Content-Length 5, at
  // least 109 bytes are needed.
  if (in.size() < end + 4 + length) return 0;
  status = std::atoi(in.c_str() + 9);  // after "HTTP/1.x "
  return end + 4 + length;
}

} // namespace

// Each connection carries one request at a time: when its answer is read, the same connection
// takes the next target, so at most window requests are in flight.
std::size_t sendAllLean(int port, const std::vector<std::string>& targets, std::size_t window) {
  std::vector<Connection> connections(window);
  std::vector<pollfd> polls(window);
  std::size_t next = 0, done = 0, accepted = 0;
  // A failed connect or a short send counts the target as done but not accepted, so the loop below
  // still ends.
  auto issue = [&](Connection& c) {
    if (next >= targets.size()) return;
    if (c.fd < 0) c.fd = connectTo(port);
    const std::string request = "GET " + targets[next++] + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    if (c.fd < 0 || ::send(c.fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) {
      ++done;  // counted as not accepted
      return;
    }
    c.busy = true;
  };
  for (Connection& c : connections) issue(c);
  char chunk[16384];
  // Runs until every target is answered or failed; a poll error or 30 seconds without any answer
  // ends it early, and what is left counts as not accepted.
  while (done < targets.size()) {
    for (std::size_t i = 0; i < window; ++i) polls[i] = {connections[i].busy ? connections[i].fd : -1, POLLIN, 0};
    if (::poll(polls.data(), polls.size(), 30000) <= 0) break;
    for (std::size_t i = 0; i < window; ++i) {
      if (!(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      Connection& c = connections[i];
      const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
      if (n > 0) c.in.append(chunk, static_cast<std::size_t>(n));
      int status = 0;
      const std::size_t used = n > 0 ? completeAnswer(c.in, status) : 0;
      // Data arrived but the answer is incomplete: wait for more. A close or error instead ends
      // the request with status 0, not accepted.
      if (n > 0 && used == 0) continue;
      if (used) c.in.erase(0, used);
      if (status >= 200 && status <= 299) ++accepted;
      ++done;
      c.busy = false;
      // The peer closed or failed: drop the connection so issue reconnects.
      if (n <= 0) {
        ::close(c.fd);
        c.fd = -1;
        c.in.clear();
      }
      issue(c);
    }
  }
  for (Connection& c : connections)
    if (c.fd >= 0) ::close(c.fd);
  return accepted;
}

} // namespace quorvel::gateway::bench
