// The Windows program's way of showing what the InSim link reports (a host
// that cannot be linked, a host speaking another protocol version, packets
// left out, commands refused): entries in log.txt, as the console program
// writes them on its error output. Reports of other contexts (the sockets'
// own errors) are left out, and at most a few are written a second, so a
// flood cannot fill the disk. Called on the network thread.
#pragma once

#include "net/socket_handler.h"

#include <chrono>
#include <mutex>

class LinkLogReports : public SocketLogSink {
 public:
  explicit LinkLogReports(int perSecond = 5) : perSecond_(perSecond) {}

  void OnLogError(SocketHandler& handler, Socket* socket, const char* context, int error, const char* text,
                  int level) override;

 private:
  const int perSecond_;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point windowStart_{};
  int writtenInWindow_ = 0;
};
