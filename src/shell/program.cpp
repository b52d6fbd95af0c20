// The shared start-up and stop sequence. The order of stopping matters: the
// running flag first, so the network thread leaves its loop; then the wait,
// so its last save is queued; then the queue, within its budget. GUI/main
// thread only.
#include "shell/program.h"

#include "config/autostart.h"
#include "config/ini_file.h"
#include "config/settings.h"
#include "config/settings_template.h"
#include "config/shared_state.h"
#include "link/link_thread.h"
#include "output/race_recovery.h"
#include "live/live_feed.h"
#include "live/live_timing.h"
#include "race/race_watch.h"
#include "shell/timer_tick.h"
#include "shell/upload_worker.h"
#include "system/file_system.h"

bool startProgram(const std::string& settingsPath, IniFile& ini) {
  if (!pathExists(settingsPath) && !createSettingsFile(settingsPath)) return false;
  // Its thread from the start, so the program's threads stay the same all along.
  uploadWorker();
  ini.load(settingsPath);
  loadSettings(ini);
  applyAutostart(ini);
  startRaceRecording();
  return true;
}

namespace {
// Made by the main thread at start-up, closed after the last network thread.
LiveTiming liveTiming;
}  // namespace

std::string startLiveTiming() {
  const std::uint32_t port = livePort();
  if (port == 0) return std::string();
  if (port > 0xFFFF) {
    return "[live] port " + std::to_string(port) + " is not a port (1 to 65535); the live timing page is off";
  }
  // More connections than this would be more threads than a program of
  // this size should start.
  constexpr std::uint32_t kMostConnections = 4096;
  const std::uint32_t connections = liveConnections() == 0 ? kDefaultLiveConnections : liveConnections();
  if (connections > kMostConnections) {
    return "[live] connections " + std::to_string(connections) + " is more than " +
           std::to_string(kMostConnections) + "; the live timing page is off";
  }
  std::string error;
  if (!liveTiming.start(liveAddress(), static_cast<std::uint16_t>(port), connections, error)) return error;
  setRaceWatch(&liveTiming.feed());
  return std::string();
}

std::uint16_t liveTimingPort() { return liveTiming.port(); }

void stopProgram(const SecondStopWait& secondStop) {
  setSimulatorRunning(false);
  waitForNetworkThread();
  settleInterruptedRaceNow();
  setRaceWatch(nullptr);
  liveTiming.stop();
  handlePendingStatsFiles();
  const auto deadline = std::chrono::steady_clock::now() + kStopUploadBudget;
  constexpr std::chrono::milliseconds kSlice{100};
  while (!uploadWorker().waitUntilDone(kSlice)) {
    if (std::chrono::steady_clock::now() >= deadline || secondStop(kSlice)) {
      uploadWorker().abandon();
      uploadWorker().waitUntilDone(std::chrono::seconds(5));
      return;
    }
  }
}
