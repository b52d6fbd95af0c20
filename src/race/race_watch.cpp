// The one race watcher of the program, read by the network thread.
#include "race/race_watch.h"

#include <atomic>

namespace {
std::atomic<RaceWatch*> currentWatch{nullptr};
}  // namespace

void setRaceWatch(RaceWatch* watch) { currentWatch.store(watch, std::memory_order_release); }

RaceWatch* raceWatch() { return currentWatch.load(std::memory_order_acquire); }
