// The raw HTTP client's reading loops and answer parsing, over the
// platform's sockets (http_probe_<platform>.cpp). Test thread only.
#include "http_probe.h"

#include <cstdlib>

// The time left is computed again on each pass. readSome returns true when the wait ends with no
// data, so the loop runs until the deadline, a close or a failure. On exit the text is searched
// once more, because the last read may have brought the wanted bytes.
bool HttpProbe::readUntil(const std::string& wanted, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (received_.find(wanted) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readSome(left)) return received_.find(wanted) != std::string::npos;
  }
  return true;
}

// Returns at the deadline or as soon as readSome reports a close or a failure.
void HttpProbe::readFor(std::chrono::milliseconds time) {
  const auto deadline = std::chrono::steady_clock::now() + time;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || !readSome(left)) return;
  }
}

// Returns false when the deadline passes first. When readSome fails without the peer closing, as
// when there is no socket, closed_ stays false and so does the result.
bool HttpProbe::readToEnd(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!closed_) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    if (!readSome(left)) break;
  }
  return closed_;
}

// The swap leaves received_ empty, so later searches look only at bytes that arrive afterwards.
std::string HttpProbe::takeReceived() {
  std::string taken;
  taken.swap(received_);
  return taken;
}

int HttpProbe::status() const { return statusOf(received_); }

int statusOf(const std::string& answer) {
  // Only an answer starting "HTTP/1.1 " with at least 12 bytes gives a code. "HTTP/1.1 503 ..."
  // gives 503, and an HTTP/1.0 status line gives 0.
  if (answer.compare(0, 9, "HTTP/1.1 ") != 0 || answer.size() < 12) return 0;
  return std::atoi(answer.substr(9, 3).c_str());
}

std::string bodyOf(const std::string& answer) {
  const std::size_t end = answer.find("\r\n\r\n");
  // The body is everything after the first blank line. Without a blank line it is empty.
  return end == std::string::npos ? std::string() : answer.substr(end + 4);
}

// Whatever arrived is returned even when the peer did not close within the timeout, since
// readToEnd's result is not checked.
std::string fetch(std::uint16_t port, const std::string& request, std::chrono::milliseconds timeout) {
  HttpProbe probe(port);
  probe.send(request);
  probe.readToEnd(timeout);
  return probe.received();
}
