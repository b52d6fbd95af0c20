// One line of the stand-in's log on stdout, used by both players on the main
// thread: "[   1.23s] -> text", the time since the start, or with the clock
// option "[12345.678901] -> text", the system's monotonic clock, so a test
// can line up what was sent with its own stamps (Python's time.monotonic()
// reads the same clock) instead of with the moment it read the line.
#pragma once

#include <chrono>
#include <string>

struct LogLineOptions {
  // The program's start, for the default stamps.
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  bool quiet = false;  // leaves out what the stand-in sends ("->", "--")
  bool clock = false;
};

void printLogLine(const LogLineOptions& options, const char* direction, const std::string& text);
