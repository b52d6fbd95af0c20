// The race journal's cost, with and without the journal in the same run:
// car samples (which write nothing), a lap line (its split and lap, the
// lap flushed to the disk) and a result (flushed), through the race tracker
// in a race of 16 players. The journal lives in the current folder, so the
// flush reaches a real disk (a tmpfs would make it free).
#include "race/race_journal.h"
#include "race/race_tracker.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

class SilentOutput : public RaceTrackerOutput {
  void sendGameText(std::string_view) override {}
  void requestRaceState() override {}
  void requestHostName() override {}
  void setCarInformation(bool) override {}
  bool saveRace(std::list<PlayerStats>&, const std::optional<RaceInfo>&) override { return true; }
};

const std::string kJournalPath = "journal_bench.race-journal";

// The race with or without the journal; the journal goes when it ends.
class BenchRace {
 public:
  explicit BenchRace(bool journalled) : journal_(kJournalPath), tracker_(output_) {
    if (journalled) setRaceJournal(&journal_);
    tracker_.raceStarts(RaceSetup{"BL1", 250, 0, 0, 0});
    for (std::uint8_t id = 1; id <= 16; ++id) {
      const std::string name = "Driver " + std::to_string(id);
      PlayerJoin join;
      join.playerId = id;
      join.playerName = name;
      join.carName = "XRT";
      tracker_.playerJoins(join);
    }
  }
  ~BenchRace() {
    setRaceJournal(nullptr);
    std::remove(kJournalPath.c_str());
  }
  RaceTracker& tracker() { return tracker_; }

 private:
  SilentOutput output_;
  RaceJournal journal_;
  RaceTracker tracker_;
};

void carSamples(benchmark::State& state) {
  BenchRace race(state.range(0) != 0);
  std::uint16_t node = 0;
  for (auto _ : state) {
    for (std::uint8_t id = 1; id <= 16; ++id)
      race.tracker().carSample(CarSample{id, 3, static_cast<std::uint16_t>(node + id), 9000}, 600, 20);
    node = static_cast<std::uint16_t>((node + 1) % 500);
  }
  state.SetItemsProcessed(state.iterations() * 16);
}

void lapLine(benchmark::State& state) {
  BenchRace race(state.range(0) != 0);
  std::uint8_t id = 1;
  for (auto _ : state) {
    race.tracker().split(id, 1, RaceTime{0, 0, 31, 0});
    race.tracker().lap(id, RaceTime{0, 1, 5, 0});
    id = static_cast<std::uint8_t>(id % 16 + 1);
  }
  state.SetItemsProcessed(state.iterations());
}

void result(benchmark::State& state) {
  BenchRace race(state.range(0) != 0);
  // A race without a lap count: a player with a result still changes.
  race.tracker().raceStarts(RaceSetup{"BL1", 0, 0, 0, 0});
  std::uint8_t id = 1;
  for (auto _ : state) {
    RaceResult outcome;
    outcome.playerId = id;
    outcome.totalTime = RaceTime{0, 20, 0, 0};
    race.tracker().result(outcome);
    id = static_cast<std::uint8_t>(id % 16 + 1);
  }
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

// Argument 0: no journal; 1: the journal.
BENCHMARK(carSamples)->Arg(0)->Arg(1);
BENCHMARK(lapLine)->Arg(0)->Arg(1)->Iterations(2000);
BENCHMARK(result)->Arg(0)->Arg(1)->Iterations(2000);
