// The raw HTTP client's socket calls over POSIX sockets.
#include "http_probe.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Narrows the stored std::intptr_t back to the int descriptor that POSIX calls take.
int handle(std::intptr_t fd) { return static_cast<int>(fd); }
}  // namespace

// Connects to the loopback address at the given port. If socket fails, fd_ stays negative; if
// connect fails, close resets it to -1, so connected() reports false.
HttpProbe::HttpProbe(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ >= 0 && ::connect(handle(fd_), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
}

HttpProbe::~HttpProbe() { close(); }

void HttpProbe::close() {
  // fd_ is reset to -1 so a second close, or the destructor after close(), does not close the
  // descriptor again.
  if (fd_ >= 0) ::close(handle(fd_));
  fd_ = -1;
}

bool HttpProbe::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE.
    const ssize_t n = ::send(handle(fd_), bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return fd_ >= 0;
}

bool HttpProbe::readSome(std::chrono::milliseconds timeout) {
  if (fd_ < 0 || closed_) return false;
  pollfd poller{handle(fd_), POLLIN, 0};
  // A poll that times out or fails counts as "nothing yet", not a close, and the callers'
  // deadlines end their loops.
  if (::poll(&poller, 1, static_cast<int>(timeout.count())) <= 0) return true;
  char buffer[16384];
  const ssize_t n = ::recv(handle(fd_), buffer, sizeof buffer, 0);
  // recv gives 0 on an orderly close and a negative value on an error; both mark the connection
  // closed.
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  received_.append(buffer, static_cast<std::size_t>(n));
  return true;
}

