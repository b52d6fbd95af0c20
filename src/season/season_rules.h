// A season as its organiser writes it down: the season file's rules (rounds,
// points, bonuses, classification, drops, teams, penalties), read with the
// program's INI reader. Plain values; read on the thread that builds the
// standings.
#pragma once

#include <string>
#include <vector>

// One "[penalties]" line: "FILE USER = -5" or "FILE USER = dsq".
struct SeasonPenalty {
  std::string file;      // the stats file's name, without folder
  std::string userName;  // compared without regard to case
  bool disqualified = false;
  int points = 0;  // added to the round's points (negative: taken off)
  int line = 0;
};

// One name or wildcard of "rounds", as written, with its line.
struct SeasonRoundName {
  std::string name;
  int line = 0;
};

struct SeasonTeam {
  std::string userName;
  std::string team;
};

struct SeasonRules {
  std::string name;
  std::vector<SeasonRoundName> rounds;
  // Points for 1st, 2nd, ...; positions beyond the list score nothing.
  std::vector<int> points{25, 18, 15, 12, 10, 8, 6, 4, 2, 1};
  int fastestLap = 0;
  int pole = 0;
  // Share of the winner's laps (percent) needed to score; 0: every finisher.
  int classifiedPercent = 0;
  int drop = 0;
  std::vector<SeasonTeam> teams;
  std::vector<SeasonPenalty> penalties;
};

// Reads the season file at path. False with error as "PATH:LINE: reason"
// (or "PATH: reason" where no line is to blame) when the file cannot be
// read, a line cannot be understood, a value is not what its key takes, or
// no round is named. Relative round names stay as written.
bool readSeasonFile(const std::string& path, SeasonRules& rules, std::string& error);
