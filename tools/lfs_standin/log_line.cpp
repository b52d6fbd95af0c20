// One line of the stand-in's log; see log_line.h.
#include "log_line.h"

#include <cstdio>

void printLogLine(const LogLineOptions& options, const char* direction, const std::string& text) {
  if (options.quiet && direction[0] == '-') return;
  const auto now = std::chrono::steady_clock::now();
  if (options.clock) {
    const double seconds = std::chrono::duration<double>(now.time_since_epoch()).count();
    std::printf("[%.6f] %s %s\n", seconds, direction, text.c_str());
  } else {
    const double seconds = std::chrono::duration<double>(now - options.start).count();
    std::printf("[%7.2fs] %s %s\n", seconds, direction, text.c_str());
  }
}
