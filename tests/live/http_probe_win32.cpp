// The raw HTTP client's socket calls over Winsock.
#include "http_probe.h"

#include <winsock2.h>

namespace {
// Converts the stored std::intptr_t back to Winsock's SOCKET type.
SOCKET handle(std::intptr_t fd) { return static_cast<SOCKET>(fd); }

// Winsock is started once for the test program and cleaned up at its end.
struct Winsock {
  // Requests Winsock version 2.2, and started records whether it succeeded, so the destructor
  // calls WSACleanup only after a successful start.
  Winsock() {
    WSADATA data;
    started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }
  ~Winsock() {
    if (started) WSACleanup();
  }
  bool started = false;
};
}  // namespace

HttpProbe::HttpProbe(std::uint16_t port) {
  // As a function-local static, Winsock is started by the first probe built and cleaned up when
  // the program exits.
  static Winsock winsock;
  // Without Winsock, fd_ stays -1 and connected() reports false.
  if (!winsock.started) return;
  const SOCKET s = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  // INVALID_SOCKET is rejected before it is stored, so fd_ never holds it.
  if (s == INVALID_SOCKET) return;
  fd_ = static_cast<std::intptr_t>(s);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
}

HttpProbe::~HttpProbe() { close(); }

void HttpProbe::close() {
  if (fd_ >= 0) ::closesocket(handle(fd_));
  fd_ = -1;
}

bool HttpProbe::send(const std::string& bytes) {
  std::size_t sent = 0;
  while (fd_ >= 0 && sent < bytes.size()) {
    // Winsock's send takes an int length, hence the cast of the remaining byte count.
    const int n = ::send(handle(fd_), bytes.data() + sent, static_cast<int>(bytes.size() - sent), 0);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return fd_ >= 0;
}

bool HttpProbe::readSome(std::chrono::milliseconds timeout) {
  if (fd_ < 0 || closed_) return false;
  WSAPOLLFD poller{handle(fd_), POLLRDNORM, 0};
  // WSAPoll with POLLRDNORM waits for readable data like poll. A timeout or an error counts as
  // "nothing yet".
  if (::WSAPoll(&poller, 1, static_cast<INT>(timeout.count())) <= 0) return true;
  char buffer[16384];
  const int n = ::recv(handle(fd_), buffer, sizeof buffer, 0);
  // recv gives 0 on an orderly close and SOCKET_ERROR on a failure; both mark the connection
  // closed.
  if (n <= 0) {
    closed_ = true;
    return false;
  }
  received_.append(buffer, static_cast<std::size_t>(n));
  return true;
}
