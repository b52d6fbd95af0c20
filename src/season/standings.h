// The season's standings: the season file and the stats files of its rounds
// read, the championship worked out, standings.html and standings.json
// written. The one door of the season; the console command and the upload
// worker call it, one build at a time per output folder.
#pragma once

#include <functional>
#include <string>
#include <vector>

enum class StandingsResult {
  Written,
  // The season file cannot be read, holds a line or value it cannot use, or
  // names no round that exists; nothing is written.
  SeasonUnusable,
  // The standings could not be written to the output folder.
  NotWritten,
};

struct StandingsRun {
  StandingsResult result = StandingsResult::SeasonUnusable;
  // One line naming the file (and its line where one is to blame).
  std::string error;
  // The files written: standings.html, then standings.json.
  std::vector<std::string> written;
};

// Called with one line per stats file read (problem false) or left out, and
// per name that matches no file or penalty that could not be applied
// (problem true).
using StandingsProgress = std::function<void(bool problem, const std::string& line)>;

// outputFolder empty: the season file's folder. Round names are relative to
// the season file's folder. A stats file that cannot be read (missing,
// broken, hostile, too large) is left out with its reason; the page says so.
StandingsRun buildStandings(const std::string& seasonPath, const std::string& outputFolder,
                            const StandingsProgress& progress);

// The largest stats file read; a longer one is left out unread.
constexpr long long kLargestStatsFile = 64ll * 1024 * 1024;
