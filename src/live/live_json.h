// The live snapshot as the race.json document (UTF-8, times in ms, null
// where unknown). Any thread; keeps no state.
#pragma once

#include "live/live_snapshot.h"

#include <string>
#include <string_view>

std::string raceJson(const LiveSnapshot& snapshot);
// The short state /health answers with.
std::string healthJson(const LiveSnapshot& snapshot);

// The text as a JSON string, quotes included. The text is taken as UTF-8;
// control characters become \u escapes, and so do bytes that are not part of
// a well-formed UTF-8 sequence (as U+FFFD), so the document always parses.
std::string jsonString(std::string_view text);
