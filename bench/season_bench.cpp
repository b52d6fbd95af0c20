// A season of 1,000 stats files (40 drivers, 30 laps, 3 splits a lap each),
// read and ranked into standings.html and standings.json, beside a bare
// libxml2 parse of the same files (tree built and freed, nothing else). Ten
// different races are written with the program's stats document; the other
// files are hard links to them, so the season takes megabytes, not a
// gigabyte, and every file is still opened and parsed on its own.
#include "output/stats_document.h"
#include "output/stats_reader.h"
#include "season/standings.h"
#include "support/report_races.h"
#include "support/scratch_folder.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 1000;
constexpr int kDistinctRaces = 10;

class ThousandRounds {
 public:
  ThousandRounds() {
    std::filesystem::create_directories(folder_.path() / "rounds");
    for (int i = 0; i < kRounds; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "round%04d.xml", i);
      const std::filesystem::path path = folder_.path() / "rounds" / name;
      if (i < kDistinctRaces) {
        ModelRace race = bigRace(40, 30 + i % 3);
        std::ofstream file(path, std::ios::binary);
        writeStatsDocument(file, race.players, race.info);
      } else {
        std::filesystem::create_hard_link(files_[static_cast<std::size_t>(i % kDistinctRaces)], path);
      }
      files_.push_back(path.string());
    }
    std::ofstream(season()) << "[season]\nname = Bench\nrounds = rounds/*.xml\nfastestlap = 1\ndrop = 100\n";
  }
  std::string season() const { return (folder_.path() / "season.ini").string(); }
  const std::vector<std::string>& files() const { return files_; }

 private:
  ScratchFolder folder_;
  std::vector<std::string> files_;
};

const ThousandRounds& thousandRounds() {
  static ThousandRounds rounds;
  return rounds;
}

void seasonStandings(benchmark::State& state) {
  const ThousandRounds& rounds = thousandRounds();
  int read = 0;
  for (auto _ : state) {
    read = 0;
    const StandingsRun run = buildStandings(rounds.season(), "", [&](bool problem, const std::string&) {
      if (!problem) ++read;
    });
    if (run.result != StandingsResult::Written || read != kRounds)
      state.SkipWithError("the season was not built");
  }
  state.SetItemsProcessed(state.iterations() * kRounds);
}

void bareLibxml2Parse(benchmark::State& state) {
  const ThousandRounds& rounds = thousandRounds();
  for (auto _ : state) {
    for (const std::string& path : rounds.files()) {
      xmlDoc* doc = xmlReadFile(path.c_str(), nullptr, XML_PARSE_NONET | XML_PARSE_NOBLANKS);
      if (doc == nullptr) state.SkipWithError("a stats file did not parse");
      xmlFreeDoc(doc);
    }
  }
  state.SetItemsProcessed(state.iterations() * kRounds);
}

// The program's stats reader alone (parse and walk into race reports), to
// tell the reader's share from the season's own.
void statsReaderOnly(benchmark::State& state) {
  const ThousandRounds& rounds = thousandRounds();
  for (auto _ : state) {
    for (const std::string& path : rounds.files()) {
      RaceReport report;
      std::string error;
      if (!readStatsFile(path, report, error)) state.SkipWithError("a stats file was not read");
      benchmark::DoNotOptimize(report.players.data());
    }
  }
  state.SetItemsProcessed(state.iterations() * kRounds);
}

}  // namespace

BENCHMARK(bareLibxml2Parse)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(statsReaderOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(seasonStandings)->Unit(benchmark::kMillisecond)->MinTime(2.0);
