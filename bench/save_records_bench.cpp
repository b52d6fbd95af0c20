// The save at a race's end when guests have joined and left under new names
// all race long: 1,000 and 10,000 such records (each with a lap of three
// splits) beside 20 drivers who raced 50 laps, through the race tracker to
// the stats file and its race report on disk. The 1,000-record save is the
// baseline of the same run: the save grows with n log n, so ten times the
// records take about ten times as long.
#include "config/settings.h"
#include "config/shared_state.h"
#include "output/stats_file.h"
#include "race/race_tracker.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <string>

namespace {

class SavingOutput : public RaceTrackerOutput {
 public:
  void sendGameText(std::string_view) override {}
  void requestRaceState() override {}
  void requestHostName() override {}
  void setCarInformation(bool) override {}
  bool saveRace(std::list<PlayerStats>& players, const std::optional<RaceInfo>& info) override {
    return writeStats(players, info);
  }
};

RaceTime secondsTime(unsigned seconds) {
  return RaceTime{0, static_cast<std::uint8_t>(seconds / 60), static_cast<std::uint8_t>(seconds % 60), 0};
}

void lapOf(RaceTracker& tracker, std::uint8_t id, unsigned lap) {
  for (std::uint8_t split = 1; split <= 3; ++split)
    tracker.split(id, split, secondsTime(20 * split + lap % 7));
  tracker.lap(id, secondsTime(80 + lap % 9));
}

// The race up to its end: drivers 1-20 race, guests come and go on ids 21-220.
void driveRace(RaceTracker& tracker, unsigned guests) {
  tracker.raceStarts(RaceSetup{"BL1", 50, 0, 0, 0});
  for (std::uint8_t id = 1; id <= 20; ++id) {
    const std::string name = "Driver " + std::to_string(id);
    tracker.playerJoins(PlayerJoin{id, name, "driver", "FXO", 0, static_cast<std::uint8_t>(id - 1)});
  }
  for (unsigned i = 0; i < guests; ++i) {
    const auto id = static_cast<std::uint8_t>(21 + i % 200);
    const std::string name = "Guest " + std::to_string(i);
    tracker.playerJoins(PlayerJoin{id, name, "guest", "XFG", 0, 0});
    lapOf(tracker, id, i);
    tracker.playerLeaves(id);
    if (i % (guests / 50) == 0) {
      for (std::uint8_t driver = 1; driver <= 20; ++driver) lapOf(tracker, driver, i);
    }
  }
}

void saveOfRecords(benchmark::State& state) {
  const auto guests = static_cast<unsigned>(state.range(0));
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tarnbeck-bench-save";
  std::filesystem::create_directories(folder);
  Settings settings;
  settings.outputpath = folder.string() + "/";
  settings.outputname = "save";
  settings.htmlreport = true;
  replaceSettings(settings);
  SavingOutput output;
  for (auto _ : state) {
    RaceTracker tracker(output);
    driveRace(tracker, guests);
    const auto start = std::chrono::steady_clock::now();
    tracker.raceEnds();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (!takePendingStatsFile()) state.SkipWithError("the race was not saved");
  }
  state.counters["records"] = static_cast<double>(guests + 20);
  replaceSettings(Settings());
  std::filesystem::remove_all(folder);
}

}  // namespace

BENCHMARK(saveOfRecords)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
