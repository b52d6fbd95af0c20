// A watcher of the live race: the network thread shows it the race after
// every pass of its loop, and tells it when the link ends. The live timing
// page is one; with none set, the loop does nothing more than before.
// Set and cleared by the main thread while no network thread runs.
#pragma once

#include "race/race_model.h"

class RaceWatch {
 public:
  virtual ~RaceWatch() = default;
  // Network thread: the race as it stands, and whether the simulator is linked.
  virtual void raceSeen(const RaceStats& stats, bool linked) = 0;
  // Network thread: the link is over; there is no race to show until the next.
  virtual void linkEnded() = 0;
  // Network thread: the race as it ends, just before the model is cleared.
  // One loop pass may hold the last laps, the results and the race end, so
  // this is the only look at the race's final state.
  virtual void raceFinishing(const RaceStats& stats) = 0;
};

// The watcher the next network threads report to (nullptr: none).
void setRaceWatch(RaceWatch* watch);
RaceWatch* raceWatch();
