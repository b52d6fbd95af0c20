// The InSim link's reports as log.txt entries. Network thread.
#include "shell/link_log_reports.h"

#include "system/log_file.h"

#include <string>

void LinkLogReports::OnLogError(SocketHandler&, Socket*, const char* context, int, const char* text, int) {
  // Only reports whose context begins with "InSim" and that carry a text are written; the filter
  // runs before the lock is taken.
  if (context == nullptr || std::string(context).rfind("InSim", 0) != 0 || text == nullptr) return;
  const std::lock_guard<std::mutex> lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (now - windowStart_ >= std::chrono::seconds(1)) {
    windowStart_ = now;
    writtenInWindow_ = 0;
  }
  // Reports over the per-second limit are dropped without being counted.
  if (writtenInWindow_ >= perSecond_) return;
  ++writtenInWindow_;
  writeLog(std::string("InSim: ") + text);
}
