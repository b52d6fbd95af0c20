// A raw HTTP client for the live server's tests: any bytes out, whatever
// comes back in, on 127.0.0.1 with a deadline. Test thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

class HttpProbe {
 public:
  explicit HttpProbe(std::uint16_t port);
  ~HttpProbe();
  HttpProbe(const HttpProbe&) = delete;
  HttpProbe& operator=(const HttpProbe&) = delete;

  bool connected() const { return fd_ >= 0; }
  bool send(const std::string& bytes);
  // Reads until the text holds `wanted` (kept in received()), the peer
  // closes, or the time runs out; true when it was found.
  bool readUntil(const std::string& wanted, std::chrono::milliseconds timeout);
  // Reads whatever comes within the time.
  void readFor(std::chrono::milliseconds time);
  // Reads until the peer closes; true when it did within the time.
  bool readToEnd(std::chrono::milliseconds timeout);
  const std::string& received() const { return received_; }
  std::string takeReceived();
  // The status code of the first answer; 0 when none came.
  int status() const;
  void close();

 private:
  // One read of what is there; false when the peer closed or failed.
  bool readSome(std::chrono::milliseconds timeout);
  // A socket descriptor or a Windows SOCKET; -1 when none.
  std::intptr_t fd_ = -1;
  bool closed_ = false;
  std::string received_;
};

// One request with Connection: close, read to the end.
std::string fetch(std::uint16_t port, const std::string& request,
                  std::chrono::milliseconds timeout = std::chrono::seconds(5));
int statusOf(const std::string& answer);
std::string bodyOf(const std::string& answer);
