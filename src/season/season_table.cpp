// Working out the championship: rounds are scored one by one (finishing
// points, classification, fastest lap, pole), penalties go on top, then each
// driver's worst rounds are dropped and the drivers and teams are ordered.
#include "season/season_table.h"

#include "output/report_text.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace {

// Folds case byte by byte; the cast to unsigned char keeps bytes from 0x80 up (Latin-1 letters)
// from reaching std::tolower as negative values, which it does not accept.
std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A driver is their user name, which the game compares without case; a
// player without one (an offline or hotseat driver) is known by name alone.
std::string driverKey(const RoundPlayer& player) {
  // The "u:" and "n:" prefixes keep the two kinds of key apart, so a player known by name never
  // shares a record with a user whose name is spelt the same; user names "Ace" and "ACE" both give
  // "u:ace".
  if (!player.userName.empty()) return "u:" + lowered(player.userName);
  return "n:" + plainName(player.name);
}

// A player with no overall position sorts after every numbered one, as 0xFFFFFFFF is the largest
// uint32_t.
std::uint32_t finishOrder(const RoundPlayer& player) { return player.overallPosition.value_or(0xFFFFFFFFu); }

class SeasonScorer {
 public:
  SeasonScorer(const SeasonRules& rules, const std::vector<SeasonRound>& rounds)
      : rules_(rules), rounds_(rounds) {}

  // The order matters: penalties need every round scored to find drivers and see who was present;
  // drops must see penalty and disqualification marks, which exempt a round; totals skip dropped
  // rounds; ordering and team totals read the finished totals.
  SeasonTable table() {
    SeasonTable table;
    table.season = rules_.name;
    for (std::size_t r = 0; r < rounds_.size(); ++r) {
      table.rounds.push_back(summary(rounds_[r]));
      if (!rounds_[r].race) continue;
      if (rounds_[r].race->qualifying) {
        scoreQualifying(r, *rounds_[r].race);
      } else {
        scoreRace(r, *rounds_[r].race);
      }
    }
    applyPenalties(table);
    for (DriverStanding& driver : drivers_) {
      driver.rounds.resize(rounds_.size());
      dropWorst(table.rounds, driver);
      addUp(table.rounds, driver);
    }
    order(table.rounds);
    table.drivers = drivers_;
    table.teams = teams();
    return table;
  }

 private:
  static RoundSummary summary(const SeasonRound& round) {
    RoundSummary summary;
    summary.file = round.file;
    summary.reportLink = round.reportLink;
    summary.leftOut = !round.race;
    summary.leftOutReason = round.leftOutReason;
    if (round.race) {
      summary.track = round.race->track;
      summary.laps = round.race->laps;
      summary.qualifying = round.race->qualifying;
    }
    return summary;
  }

  // The driver's record, made on first sight; the name shown is the latest one.
  DriverRound& entry(const RoundPlayer& player, std::size_t round) {
    const std::string key = driverKey(player);
    auto found = index_.find(key);
    if (found == index_.end()) {
      found = index_.emplace(key, drivers_.size()).first;
      drivers_.emplace_back();
      drivers_.back().userName = player.userName;
    }
    DriverStanding& driver = drivers_[found->second];
    // Rounds are scored in season order, so the name kept is the one from the driver's latest
    // round; the user name is only overwritten by a non-empty one.
    driver.name = player.name;
    if (!player.userName.empty()) driver.userName = player.userName;
    driver.rounds.resize(rounds_.size());
    DriverRound& result = driver.rounds[round];
    result.present = true;
    return result;
  }

  void scoreRace(std::size_t round, const RoundRace& race) {
    std::vector<const RoundPlayer*> finishers;
    for (const RoundPlayer& player : race.players) {
      entry(player, round);
      if (player.finished) finishers.push_back(&player);
    }
    // stable_sort keeps the stats file's order among equal or missing positions.
    std::stable_sort(finishers.begin(), finishers.end(), [](const RoundPlayer* a, const RoundPlayer* b) {
      return finishOrder(*a) < finishOrder(*b);
    });
    const std::size_t winnerLaps = finishers.empty() ? 0 : finishers.front()->laps;
    std::set<std::string> classified;
    for (std::size_t k = 0; k < finishers.size(); ++k) {
      DriverRound& result = entry(*finishers[k], round);
      if (result.position) continue;  // a driver who rejoined keeps the better place
      result.position = static_cast<std::uint32_t>(k + 1);
      // Laps times 100 are compared with percent times the winner's laps, avoiding division: with
      // a 20-lap winner and 90%, 18 laps gives 1800 >= 1800 and scores, 17 laps gives 1700 and
      // does not, though it keeps the place set above.
      const bool scores =
          rules_.classifiedPercent == 0 ||
          finishers[k]->laps * 100 >= static_cast<std::size_t>(rules_.classifiedPercent) * winnerLaps;
      if (!scores) continue;
      classified.insert(driverKey(*finishers[k]));
      // Place k+1 takes entry k: with the default list, 3rd (k = 2) scores 15, and 11th onwards
      // scores 0.
      result.points = k < rules_.points.size() ? rules_.points[k] : 0;
    }
    // The fastest lap of the race; its bonus only for a driver who scores.
    const RoundPlayer* fastest = nullptr;
    for (const RoundPlayer& player : race.players) {
      // Every player with a best lap is considered, finisher or not; the strict < leaves equal
      // times with the earlier player in file order.
      if (player.bestLap && (!fastest || *player.bestLap < *fastest->bestLap)) fastest = &player;
    }
    if (fastest == nullptr) return;
    DriverRound& result = entry(*fastest, round);
    result.fastestLap = true;
    // The fastest-lap mark is set even for an unclassified driver or a non-finisher and counts
    // towards fastestLaps; only the bonus needs classification.
    if (classified.count(driverKey(*fastest))) result.points += rules_.fastestLap;
  }

  // Qualifying gives no points; the pole bonus goes to the fastest.
  void scoreQualifying(std::size_t round, const RoundRace& race) {
    std::vector<const RoundPlayer*> timed;
    for (const RoundPlayer& player : race.players) {
      entry(player, round);
      if (player.bestLap) timed.push_back(&player);
    }
    std::stable_sort(timed.begin(), timed.end(),
                     [](const RoundPlayer* a, const RoundPlayer* b) { return *a->bestLap < *b->bestLap; });
    for (std::size_t k = 0; k < timed.size(); ++k) {
      DriverRound& result = entry(*timed[k], round);
      if (!result.position) result.position = static_cast<std::uint32_t>(k + 1);
    }
    if (timed.empty()) return;
    DriverRound& pole = entry(*timed.front(), round);
    pole.pole = true;
    // The pole bonus replaces, rather than adds to, the qualifying round's points, which are
    // otherwise zero.
    pole.points = rules_.pole;
  }

  void applyPenalties(SeasonTable& table) {
    for (const SeasonPenalty& penalty : rules_.penalties) {
      const std::string where = "penalty on line " + std::to_string(penalty.line) + " (" + penalty.file +
                                " " + penalty.userName + "): ";
      bool fileFound = false;
      for (std::size_t r = 0; r < rounds_.size(); ++r) {
        // File names are matched without case against every round, so each round with that name,
        // in any folder, gets the penalty or its own warning.
        if (lowered(rounds_[r].file) != lowered(penalty.file)) continue;
        fileFound = true;
        if (!rounds_[r].race) {
          table.warnings.push_back(where + "the round was left out");
          continue;
        }
        // Only drivers keyed by user name can be found; a player known by name alone always draws
        // the "did not take part" warning.
        const auto found = index_.find("u:" + lowered(penalty.userName));
        if (found == index_.end() || !drivers_[found->second].rounds[r].present) {
          table.warnings.push_back(where + penalty.userName + " did not take part in that round");
          continue;
        }
        DriverRound& result = drivers_[found->second].rounds[r];
        if (penalty.disqualified) {
          // Disqualification clears points and the fastest lap, pole and drop marks but keeps the
          // place and any point penalty already applied; later point penalties for that round are
          // then ignored.
          result = DriverRound{true, 0, result.position, true, result.penalty, false, false, false};
        } else if (!result.disqualified) {
          // Point penalties stack: -5 then -3 leave points and penalty both 8 lower, and the
          // non-zero penalty keeps the round from being dropped.
          result.points += penalty.points;
          result.penalty += penalty.points;
        }
      }
      if (!fileFound) table.warnings.push_back(where + "no round of the season has that file");
    }
  }

  // Rounds that may be dropped: races read, where the driver was neither
  // penalised nor disqualified. An absent driver's round is dropped first.
  void dropWorst(const std::vector<RoundSummary>& rounds, DriverStanding& driver) const {
    std::vector<std::size_t> candidates;
    for (std::size_t r = 0; r < rounds.size(); ++r) {
      const DriverRound& result = driver.rounds[r];
      if (rounds[r].leftOut || rounds[r].qualifying || result.disqualified || result.penalty != 0) continue;
      candidates.push_back(r);
    }
    // Lowest points first; on equal points a missed round goes before one taken part in, then
    // season order. With drop = 2 and race points 25, 0 (absent), 10, 0 (present), rounds 1 and 3
    // are dropped.
    std::stable_sort(candidates.begin(), candidates.end(), [&](std::size_t a, std::size_t b) {
      const DriverRound& x = driver.rounds[a];
      const DriverRound& y = driver.rounds[b];
      if (x.points != y.points) return x.points < y.points;
      return !x.present && y.present;
    });
    const std::size_t count = std::min(candidates.size(), static_cast<std::size_t>(rules_.drop));
    for (std::size_t i = 0; i < count; ++i) driver.rounds[candidates[i]].dropped = true;
  }

  void addUp(const std::vector<RoundSummary>& rounds, DriverStanding& driver) const {
    for (std::size_t r = 0; r < rounds.size(); ++r) {
      const DriverRound& result = driver.rounds[r];
      if (!result.present) continue;
      // Dropped rounds lose only their points; their wins, podiums and fastest laps still count.
      // The pole bonus always counts, as qualifying is never a drop candidate.
      if (!result.dropped) driver.points += result.points;
      if (rounds[r].qualifying || result.disqualified) continue;
      if (result.position && *result.position == 1) ++driver.wins;
      if (result.position && *result.position <= 3) ++driver.podiums;
      if (result.fastestLap) ++driver.fastestLaps;
    }
    // The user name is compared without case; a user listed under several teams ends with the last
    // one. Drivers known by name alone get no team.
    for (const SeasonTeam& team : rules_.teams) {
      if (!driver.userName.empty() && lowered(team.userName) == lowered(driver.userName))
        driver.team = team.team;
    }
  }

  // A counted race finish: not qualifying, not disqualified.
  static std::optional<std::uint32_t> racePlace(const std::vector<RoundSummary>& rounds,
                                                const DriverStanding& driver, std::size_t r) {
    const DriverRound& result = driver.rounds[r];
    if (rounds[r].qualifying || !result.present || result.disqualified) return std::nullopt;
    return result.position;
  }

  // Points; then more wins, more second places and so on; then the better
  // finish in the latest round where the two differ.
  static int compare(const std::vector<RoundSummary>& rounds, const DriverStanding& a,
                     const DriverStanding& b) {
    // Returns -1 when a goes ahead of b, 1 when b does, 0 when nothing separates them.
    if (a.points != b.points) return a.points > b.points ? -1 : 1;
    std::map<std::uint32_t, int> places;
    for (std::size_t r = 0; r < rounds.size(); ++r) {
      // The map holds a's places minus b's, in rising place order: a with 1 and 5 against b with 2
      // and 3 gives {1: +1, 2: -1, 3: -1, 5: +1}, so place 1 decides for a. Dropped rounds' places
      // count too.
      if (const auto place = racePlace(rounds, a, r)) ++places[*place];
      if (const auto place = racePlace(rounds, b, r)) --places[*place];
    }
    for (const auto& [place, difference] : places) {
      if (difference != 0) return difference > 0 ? -1 : 1;
    }
    for (std::size_t r = rounds.size(); r-- > 0;) {
      const auto x = racePlace(rounds, a, r);
      const auto y = racePlace(rounds, b, r);
      if (x == y) continue;
      // Walking back from the latest round, a driver with a counted place beats one without
      // (absent, disqualified or unplaced).
      if (!x || !y) return x ? -1 : 1;
      return *x < *y ? -1 : 1;
    }
    return 0;
  }

  void order(const std::vector<RoundSummary>& rounds) {
    std::stable_sort(drivers_.begin(), drivers_.end(), [&](const DriverStanding& a, const DriverStanding& b) {
      const int difference = compare(rounds, a, b);
      // The name only fixes the printed order of drivers level on everything; it does not split
      // their position.
      if (difference != 0) return difference < 0;
      return plainName(a.name) < plainName(b.name);
    });
    for (std::size_t i = 0; i < drivers_.size(); ++i) {
      // Level drivers share the earlier position and the next takes its own index, giving 1, 2, 2,
      // 4.
      const bool level = i > 0 && compare(rounds, drivers_[i - 1], drivers_[i]) == 0;
      drivers_[i].position = level ? drivers_[i - 1].position : static_cast<int>(i + 1);
    }
  }

  std::vector<TeamStanding> teams() const {
    std::vector<TeamStanding> list;
    for (const SeasonTeam& member : rules_.teams) {
      const auto known = std::find_if(list.begin(), list.end(),
                                      [&](const TeamStanding& team) { return team.team == member.team; });
      if (known == list.end()) list.push_back({0, member.team, 0});
    }
    for (TeamStanding& team : list) {
      for (const DriverStanding& driver : drivers_)
        team.points += driver.team == team.team ? driver.points : 0;
    }
    // Highest points first; equal totals keep [teams] order and share a position.
    std::stable_sort(list.begin(), list.end(),
                     [](const TeamStanding& a, const TeamStanding& b) { return a.points > b.points; });
    for (std::size_t i = 0; i < list.size(); ++i) {
      const bool level = i > 0 && list[i - 1].points == list[i].points;
      list[i].position = level ? list[i - 1].position : static_cast<int>(i + 1);
    }
    return list;
  }

  const SeasonRules& rules_;
  const std::vector<SeasonRound>& rounds_;
  std::vector<DriverStanding> drivers_;
  // Maps driverKey to an index into drivers_, valid only until order() sorts drivers_;
  // applyPenalties, its last user, runs before that.
  std::map<std::string, std::size_t> index_;
};

}  // namespace

RoundRace roundRaceOf(const RaceReport& report) {
  RoundRace race;
  if (report.info) {
    race.track = report.info->track;
    race.laps = report.info->laps;
  }
  race.qualifying = report.isQualifying();
  for (const ReportPlayer& player : report.players) {
    // A player has finished when the report holds a result for them; laps counts the laps
    // recorded, which classification compares with the winner's.
    race.players.push_back(RoundPlayer{player.name, player.userName, player.result.has_value(),
                                       player.overallPosition, player.bestLap, player.laps.size()});
  }
  return race;
}

SeasonTable rankSeason(const SeasonRules& rules, const std::vector<SeasonRound>& rounds) {
  // The temporary scorer lives until the full expression ends, so its references to rules and
  // rounds stay valid through table().
  return SeasonScorer(rules, rounds).table();
}
