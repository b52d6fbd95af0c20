// The network thread's cost of the live page: per packet, what the link
// thread's loop does (OnDatagram, then showing the race to the watcher) with
// no live page, with the page but no viewer (snapshots at most every 250 ms),
// and with viewers (a snapshot after every packet, published when the race
// changed). Same race, same packets, same run.
#include "bench_support.h"
#include "live/live_feed.h"
#include "support/simulator_datagrams.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr unsigned kPlayers = 40;

enum class Watching { None, NoViewer, Viewers };

std::vector<std::string> carPackets() {
  std::vector<std::string> datagrams;
  for (std::uint16_t node = 120; node < 400; node += 40) {
    for (unsigned first = 1; first <= kPlayers; first += 8)
      datagrams.push_back(carInfo(first, 8, 2, node, 160, kPlayers));
  }
  return datagrams;
}

std::vector<std::string> splitAndLapPackets() {
  std::vector<std::string> datagrams;
  std::uint16_t ack = 1;
  for (char number = '1'; number <= '3'; ++number) {
    for (unsigned id = 1; id <= kPlayers; ++id)
      datagrams.push_back(splitPacket(static_cast<std::uint8_t>(id), raceTime(0, 0, 30, 0), ack++, number));
  }
  for (unsigned id = 1; id <= kPlayers; ++id)
    datagrams.push_back(lapPacket(static_cast<std::uint8_t>(id), raceTime(0, 1, 30, 0), ack++));
  return datagrams;
}

void runLoop(benchmark::State& state, Watching watching, const std::vector<std::string>& datagrams) {
  LinkedTracker race(kPlayers);
  for (unsigned first = 1; first <= kPlayers; first += 8) race.feed(carInfo(first, 8, 1, 100, 150, kPlayers));
  LiveFeed feed;
  if (watching == Watching::Viewers) feed.viewerJoined();
  RaceWatch* watch = watching == Watching::None ? nullptr : &feed;
  std::size_t next = 0;
  for (auto _ : state) {
    race.feed(datagrams[next]);
    if (watch != nullptr) watch->raceSeen(race.tracker().stats(), true);
    if (++next == datagrams.size()) next = 0;
  }
  state.SetItemsProcessed(state.iterations());
}

void carsBench(benchmark::State& state, Watching watching) { runLoop(state, watching, carPackets()); }
void lapsBench(benchmark::State& state, Watching watching) { runLoop(state, watching, splitAndLapPackets()); }

}  // namespace

BENCHMARK_CAPTURE(carsBench, MCI_no_live_page, Watching::None);
BENCHMARK_CAPTURE(carsBench, MCI_live_page_no_viewer, Watching::NoViewer);
BENCHMARK_CAPTURE(carsBench, MCI_live_page_viewers, Watching::Viewers);
// Each lap stays in the race: a bounded run, 50 laps of 40 cars.
BENCHMARK_CAPTURE(lapsBench, SP_and_LAP_no_live_page, Watching::None)->Iterations(8000);
BENCHMARK_CAPTURE(lapsBench, SP_and_LAP_live_page_no_viewer, Watching::NoViewer)->Iterations(8000);
BENCHMARK_CAPTURE(lapsBench, SP_and_LAP_live_page_viewers, Watching::Viewers)->Iterations(8000);
