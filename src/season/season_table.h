// The championship worked out from the season's rules and the races of its
// rounds: each driver's points per round, drops, wins, podiums, fastest laps,
// the order with its tie-breaks, and the teams. Pure functions over plain
// values, any thread.
#pragma once

#include "output/report_model.h"
#include "season/season_rules.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// What the points rules need of a player of a stats file: a season of many
// races keeps this, not every lap and split.
struct RoundPlayer {
  std::string name;
  std::string userName;
  bool finished = false;  // has a result
  std::optional<std::uint32_t> overallPosition;
  std::optional<RaceTime> bestLap;
  std::size_t laps = 0;
};

struct RoundRace {
  std::string track;
  std::uint32_t laps = 0;
  bool qualifying = false;
  std::vector<RoundPlayer> players;  // in the stats file's order
};

RoundRace roundRaceOf(const RaceReport& report);

// One round as read: the race, or why it was left out.
struct SeasonRound {
  std::string file;  // the stats file's name, without folder
  std::string path;  // as it was read
  std::optional<RoundRace> race;
  std::string leftOutReason;  // set when race is empty
  // Link from the standings page to the round's race report; empty: none.
  std::string reportLink;
};

struct RoundSummary {
  std::string file;
  std::string track;  // ISO-8859-1, as the stats file holds it
  std::uint32_t laps = 0;
  bool qualifying = false;
  bool leftOut = false;
  std::string leftOutReason;
  std::string reportLink;
};

struct DriverRound {
  bool present = false;                   // took part (a left-out round has nobody)
  int points = 0;                         // bonus and penalty included
  std::optional<std::uint32_t> position;  // race finish or qualifying place
  bool disqualified = false;
  int penalty = 0;
  bool fastestLap = false;
  bool pole = false;
  bool dropped = false;
};

struct DriverStanding {
  int position = 0;  // drivers level on everything share a position
  std::string userName;
  std::string name;  // of the latest round, ISO-8859-1 with colour codes
  std::string team;
  int points = 0;
  std::vector<DriverRound> rounds;  // one per round of the season
  int wins = 0;
  int podiums = 0;
  int fastestLaps = 0;
};

struct TeamStanding {
  int position = 0;
  std::string team;
  int points = 0;
};

struct SeasonTable {
  std::string season;
  std::vector<RoundSummary> rounds;
  std::vector<DriverStanding> drivers;
  std::vector<TeamStanding> teams;  // empty without [teams]
  // Penalties that name no round or no driver of their round, as lines.
  std::vector<std::string> warnings;
};

SeasonTable rankSeason(const SeasonRules& rules, const std::vector<SeasonRound>& rounds);
