// The slot of the race that waits for the next link, under its own lock.
// Any thread.
#include "race/interrupted_race.h"

#include <atomic>
#include <mutex>
#include <utility>

namespace {

// slotLock guards waiting, claimed and ticksLeft together; raceWriter is atomic and is read
// without taking the lock.
std::mutex slotLock;
std::optional<InterruptedRace> waiting;
// True from a claim until interruptedRaceSettled(), so interruptedRaceUnsettled() still reports
// the race while it is carried on or written outside the slot.
bool claimed = false;
int ticksLeft = 0;
std::atomic<InterruptedRaceWriter> raceWriter{nullptr};

}  // namespace

void keepInterruptedRace(InterruptedRace race) {
  std::lock_guard<std::mutex> lock(slotLock);
  waiting = std::move(race);
  claimed = false;
  ticksLeft = kInterruptedRaceTicks;
}

std::optional<InterruptedRace> claimInterruptedRace() {
  std::lock_guard<std::mutex> lock(slotLock);
  if (!waiting) return std::nullopt;
  claimed = true;
  return std::exchange(waiting, std::nullopt);
}

void interruptedRaceSettled() {
  std::lock_guard<std::mutex> lock(slotLock);
  claimed = false;
}

bool interruptedRaceUnsettled() {
  std::lock_guard<std::mutex> lock(slotLock);
  return waiting.has_value() || claimed;
}

std::optional<InterruptedRace> interruptedRaceAfterTick() {
  std::lock_guard<std::mutex> lock(slotLock);
  // Pre-decrement with kInterruptedRaceTicks 2: the first tick leaves 1 and returns nothing, the
  // second reaches 0 and hands the race out as claimed.
  if (!waiting || --ticksLeft > 0) return std::nullopt;
  claimed = true;
  return std::exchange(waiting, std::nullopt);
}

void setInterruptedRaceWriter(InterruptedRaceWriter writer) { raceWriter = writer; }

void writeInterruptedRace(InterruptedRace& race) {
  if (InterruptedRaceWriter writer = raceWriter.load()) {
    writer(race);
  }
  // Settled even when no writer is set, so the journal file is freed either way.
  interruptedRaceSettled();
}
