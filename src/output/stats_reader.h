// Reads a saved stats file back into a race report: the one reader of stats
// files for every part of the program that reads them. It trusts nothing in
// the file: a document type or entity declaration is refused, and every
// number, text and count is held to what the program itself writes, so any
// input ends in bounded time and memory. The XML parser behind it is the
// platform's (xml_events.h). Any thread; main thread of the report command.
#pragma once

#include "output/report_model.h"

#include <cstddef>
#include <string>
#include <string_view>

// Bounds on what is read, beyond the values' own: a file larger than this, or
// with more players or laps, is refused.
constexpr std::size_t kMaxStatsFileBytes = 32u << 20;
constexpr std::size_t kMaxStatsPlayers = 65535;
constexpr std::size_t kMaxStatsLaps = 250000;

// False, with a one-line reason in error, when the file cannot be read, is
// not well-formed XML, is not a stats document or holds a value that is not
// what a stats file writes there. Elements that older files lack are left at
// their empty values. savedAt is left empty.
bool readStatsFile(const std::string& path, RaceReport& report, std::string& error);

// The same for a stats document already in memory.
bool readStatsText(std::string_view bytes, RaceReport& report, std::string& error);
