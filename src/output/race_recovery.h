// Start-up and the tick's part in crash safety: the journal of the stats
// folder is set up, a journal left by a process that died is taken up (kept
// for the first link to carry on over binary InSim, otherwise written at
// once as a recovered stats file), the uploads a stopped or killed process
// left are queued again, and a race that waits for a link in vain is
// written. GUI/main thread, except where said.
#pragma once

#include "race/interrupted_race.h"

#include <string>

// Once, after the settings are loaded and before the first tick.
void startRaceRecording();

// The journal file in a stats folder (with its trailing separator).
std::string journalPathIn(const std::string& statsFolder);

// Each timer tick: a race that has waited for a link long enough is written.
void settleInterruptedRaceAfterTick();
// At a stop, after the network thread has ended: a waiting race is written.
void settleInterruptedRaceNow();

// Writes a race that is not carried on: its stats file under the name
// template (logged as recovered when it comes from a process that died),
// queued for upload; the journal is removed, or kept aside when the file
// could not be written. Any thread; settles the race.
void writeInterruptedRaceFile(InterruptedRace& race);
