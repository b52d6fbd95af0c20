// The one race that waits for the next link: a race whose binary InSim link
// ended while the program runs on, or the race of a journal a process left
// behind when it died. The next link looks at the host's state and either
// carries the race on or has it written; when no link claims it within the
// tick after next, the timer tick has it written. Any thread: every call
// takes the slot's own lock.
#pragma once

#include "race/race_journal.h"

#include <optional>

struct InterruptedRace {
  JournalledRace race;
  // From a process that died (the file is logged as recovered), not from a
  // link that ended in this one.
  bool fromEarlierRun = false;
};

// Puts the race in the slot, replacing one waiting there (the caller writes
// that one first, see claimInterruptedRace).
void keepInterruptedRace(InterruptedRace race);
// Takes the waiting race, if any. The journal file stays the race's until
// interruptedRaceSettled() is called.
std::optional<InterruptedRace> claimInterruptedRace();
// The claimed race was carried on or written: the journal file is free.
void interruptedRaceSettled();
// A race waits or is being settled: its journal file must not be touched.
bool interruptedRaceUnsettled();
// One timer tick; the waiting race once its last tick is over (claimed).
std::optional<InterruptedRace> interruptedRaceAfterTick();
// Timer ticks a race waits for a link: the tick after next writes it.
constexpr int kInterruptedRaceTicks = 2;

// How a race that is not carried on gets written, set once at start-up by
// the program (a stats file, its upload, the journal removed); it settles
// the race. Without one the race is only settled.
using InterruptedRaceWriter = void (*)(InterruptedRace& race);
void setInterruptedRaceWriter(InterruptedRaceWriter writer);
void writeInterruptedRace(InterruptedRace& race);
