// The points rules over made-up rounds: finishing points, fastest lap,
// classification, drops, countback, penalties, names and teams.
#include "season/season_table.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// place 0: no result; best 0: no lap time (hundredths otherwise).
struct Entry {
  const char* user;
  const char* name;
  unsigned place;
  // Completed laps; each one becomes a lap entry, numbered from 1.
  unsigned laps;
  unsigned best;
};

struct RoundSpec {
  const char* file;
  // makeRound turns a qualifying round into a session of 20 qualifying minutes and no laps; any
  // other round gets 10 laps.
  bool qualifying;
  std::vector<Entry> players;
};

// Marks a round in which the driver has no entry, a value that none of the cases scores.
constexpr int kAbsent = -1000;

struct Expected {
  const char* user;  // or the plain name of a player without one
  int position;
  int points;
  std::vector<int> rounds;  // kAbsent where the driver was not there
  // Indices of the rounds marked dropped, in round order.
  std::vector<std::size_t> dropped;
  int wins;
  int podiums;
  int fastestLaps;
};

struct Case {
  const char* title;
  // Edits the default rules before ranking.
  std::function<void(SeasonRules&)> rules;
  std::vector<RoundSpec> rounds;
  std::vector<Expected> drivers;  // in standings order
};

RaceTime timeOf(unsigned hundredths) {
  // Example: 9000 hundredths is 1 minute, 30 seconds and 0 hundredths.
  return RaceTime{0, static_cast<std::uint8_t>(hundredths / 6000),
                  static_cast<std::uint8_t>(hundredths / 100 % 60),
                  static_cast<std::uint8_t>(hundredths % 100)};
}

SeasonRound makeRound(const RoundSpec& spec) {
  RaceReport race;
  race.info =
      ReportRaceInfo{"BL1", "Host", "0.7F", spec.qualifying ? 0u : 10u, 0, 0, spec.qualifying ? 20u : 0u};
  std::vector<Entry> players = spec.players;
  // The stats file lists finishers in finishing order, the rest after them.
  std::stable_sort(players.begin(), players.end(), [](const Entry& a, const Entry& b) {
    return (a.place ? a.place : 999) < (b.place ? b.place : 999);
  });
  for (const Entry& entry : players) {
    ReportPlayer player;
    player.userName = entry.user;
    player.name = entry.name;
    // Only a finisher gets a result and an overall position.
    if (entry.place) {
      player.result = ReportResult{};
      player.overallPosition = entry.place;
    }
    // A best of 0 leaves the best lap unset.
    if (entry.best) player.bestLap = timeOf(entry.best);
    for (unsigned lap = 1; lap <= entry.laps; ++lap)
      player.laps.push_back(ReportLap{lap, entry.place, {}, 0, {}});
    race.players.push_back(player);
  }
  // Penalties are matched against the round's file name, which here is the spec's short name, such
  // as r1.
  return SeasonRound{spec.file, spec.file, roundRaceOf(race), "", ""};
}

// A driver without a user name is known by the plain name.
std::string keyOf(const DriverStanding& driver) {
  return driver.userName.empty() ? driver.name : driver.userName;
}

const Case kCases[] = {
    {"points by finishing place; places beyond the list and players without result score 0",
     [](SeasonRules& r) {
       // Only three places score. d in fourth gets 0, and e and f, who have no result, also get 0
       // and share fifth place, with e listed first.
       r.points = {10, 6, 4};
     },
     {{"r1",
       false,
       {{"a", "A", 1, 10, 0},
        {"b", "B", 2, 10, 0},
        {"c", "C", 3, 10, 0},
        {"d", "D", 4, 10, 0},
        {"f", "F", 0, 3, 0},
        {"e", "E", 0, 3, 0}}}},
     {{"a", 1, 10, {10}, {}, 1, 1, 0},
      {"b", 2, 6, {6}, {}, 0, 1, 0},
      {"c", 3, 4, {4}, {}, 0, 1, 0},
      {"d", 4, 0, {0}, {}, 0, 0, 0},
      {"e", 5, 0, {0}, {}, 0, 0, 0},
      {"f", 5, 0, {0}, {}, 0, 0, 0}}},
    {"fastest lap bonus only for a driver who scores; the lap itself is counted",
     [](SeasonRules& r) {
       r.points = {10, 6};
       // In r1, b's 8900 is the fastest lap and b scores, so b gets 6 + 1 = 7. In r2, b's 8800 is
       // fastest but b has no result, so there is no bonus, though both laps count in b's
       // fastestLaps of 2.
       r.fastestLap = 1;
     },
     {{"r1", false, {{"a", "A", 1, 10, 9000}, {"b", "B", 2, 10, 8900}}},
      {"r2", false, {{"a", "A", 1, 10, 9000}, {"b", "B", 0, 4, 8800}}}},
     {{"a", 1, 20, {10, 10}, {}, 2, 2, 0}, {"b", 2, 7, {7, 0}, {}, 0, 1, 2}}},
    {"classification: 75% of the winner's laps scores, less does not (place kept)",
     [](SeasonRules& r) {
       r.points = {10, 6, 4};
       r.classifiedPercent = 75;
       // 75% of a's 20 laps is 15. b with 15 laps scores second place, while c with 14 scores
       // nothing but keeps third and its podium. c's fastest lap of 8000 counts as a fastest lap
       // without the 5-point bonus.
       r.fastestLap = 5;
     },
     {{"r1", false, {{"a", "A", 1, 20, 9000}, {"b", "B", 2, 15, 0}, {"c", "C", 3, 14, 8000}}}},
     {{"a", 1, 10, {10}, {}, 1, 1, 0}, {"b", 2, 6, {6}, {}, 0, 1, 0}, {"c", 3, 0, {0}, {}, 0, 1, 1}}},
    {"drops: the worst rounds go, a missed round first; a penalised round stays",
     [](SeasonRules& r) {
       r.points = {10, 6, 4};
       r.drop = 1;
       // The penalty fields are file, user, disqualified, points and line. b's r2 win scores 10 -
       // 1 = 9 and is kept, while b's 4 in r3 is dropped. c's missing r2 is dropped ahead of any
       // scored round, and a drops the 6.
       r.penalties = {{"r2", "b", false, -1, 9}};
     },
     {{"r1", false, {{"a", "A", 1, 10, 0}, {"b", "B", 2, 10, 0}, {"c", "C", 3, 10, 0}}},
      {"r2", false, {{"b", "B", 1, 10, 0}, {"a", "A", 2, 10, 0}}},
      {"r3", false, {{"a", "A", 1, 10, 0}, {"c", "C", 2, 10, 0}, {"b", "B", 3, 10, 0}}}},
     {{"a", 1, 20, {10, 6, 10}, {1}, 2, 3, 0},
      {"b", 2, 15, {6, 9, 4}, {2}, 1, 3, 0},
      {"c", 3, 10, {4, kAbsent, 6}, {1}, 0, 2, 0}}},
    {"ties: more wins first, then the latest round",
     [](SeasonRules& r) {
       // x, b and a all have 10 points. x and b have one win each, and x won the latest round
       // while b had no result in it, so x leads; a has no win and is third.
       r.points = {10, 5, 5};
     },
     {{"r1", false, {{"a", "A", 2, 10, 0}, {"b", "B", 1, 10, 0}}},
      {"r2", false, {{"x", "X", 1, 10, 0}, {"a", "A", 2, 10, 0}, {"b", "B", 0, 1, 0}}}},
     {{"x", 1, 10, {kAbsent, 10}, {}, 1, 1, 0},
      {"b", 2, 10, {10, 0}, {}, 1, 1, 0},
      {"a", 3, 10, {5, 5}, {}, 0, 2, 0}}},
    {"ties: equal wins, then more second places",
     [](SeasonRules& r) {
       // All three have 22 points and one win; y has two second places, a has one and b has none.
       r.points = {10, 6, 6};
     },
     {{"r1", false, {{"a", "A", 1, 10, 0}, {"y", "Y", 2, 10, 0}, {"b", "B", 3, 10, 0}}},
      {"r2", false, {{"b", "B", 1, 10, 0}, {"y", "Y", 2, 10, 0}, {"a", "A", 3, 10, 0}}},
      {"r3", false, {{"y", "Y", 1, 10, 0}, {"a", "A", 2, 10, 0}, {"b", "B", 3, 10, 0}}}},
     {{"y", 1, 22, {6, 6, 10}, {}, 1, 3, 0},
      {"a", 2, 22, {10, 6, 6}, {}, 1, 3, 0},
      {"b", 3, 22, {6, 10, 6}, {}, 1, 3, 0}}},
    {"ties: equal places over the season, the better finish in the latest round",
     [](SeasonRules& r) {
       // Wins and second places are equal, so a's win in r2, the latest round, puts a ahead.
       r.points = {10, 6};
     },
     {{"r1", false, {{"b", "B", 1, 10, 0}, {"a", "A", 2, 10, 0}}},
      {"r2", false, {{"a", "A", 1, 10, 0}, {"b", "B", 2, 10, 0}}}},
     {{"a", 1, 16, {6, 10}, {}, 1, 2, 0}, {"b", 2, 16, {10, 6}, {}, 1, 2, 0}}},
    {"penalty points after the round; a disqualified driver scores nothing and nobody moves up",
     [](SeasonRules& r) {
       r.points = {10, 6, 4};
       r.fastestLap = 1;
       // User A matches a, and file R1 matches r1, regardless of case. a scores 10 - 5 = 5, b is
       // disqualified with 0, and c keeps third place's 4. b's 8000 lap gives no bonus and counts
       // for nobody, and b loses the podium.
       r.penalties = {{"r1", "A", false, -5, 3}, {"R1", "b", true, 0, 4}};
     },
     {{"r1", false, {{"a", "A", 1, 10, 9000}, {"b", "B", 2, 10, 8000}, {"c", "C", 3, 10, 0}}}},
     {{"a", 1, 5, {5}, {}, 1, 1, 0}, {"c", 2, 4, {4}, {}, 0, 1, 0}, {"b", 3, 0, {0}, {}, 0, 0, 0}}},
    {"a driver is the user name in any case",
     [](SeasonRules& r) {
       // Bob and bob are one driver, shown as bob. With equal wins and second places, c's win in
       // r2 puts c ahead.
       r.points = {10, 6};
     },
     {{"r1", false, {{"Bob", "^1Bobby", 1, 10, 0}, {"c", "C", 2, 10, 0}}},
      {"r2", false, {{"bob", "^4Rob", 2, 10, 0}, {"c", "C", 1, 10, 0}}}},
     {{"c", 1, 16, {6, 10}, {}, 1, 2, 0}, {"bob", 2, 16, {10, 6}, {}, 1, 2, 0}}},
    {"players without user name are kept apart by name",
     [](SeasonRules& r) {
       // ^1Ann and ^3Ann count as one driver, shown under the later name, while ^2Ben and Cy stay
       // separate.
       r.points = {10, 6, 4};
     },
     {{"r1", false, {{"", "^1Ann", 1, 10, 0}, {"", "^2Ben", 2, 10, 0}}},
      {"r2", false, {{"", "Cy", 1, 10, 0}, {"", "^3Ann", 2, 10, 0}}}},
     {{"^3Ann", 1, 16, {10, 6}, {}, 1, 2, 0},
      {"Cy", 2, 10, {kAbsent, 10}, {}, 1, 1, 0},
      {"^2Ben", 3, 6, {6, kAbsent}, {}, 0, 1, 0}}},
    {"a qualifying round gives the pole bonus only, and is never dropped",
     [](SeasonRules& r) {
       r.points = {10, 6};
       r.pole = 2;
       // Only the fastest qualifier, b at 9000, gets the 2-point pole. The qualifying round is
       // never dropped, so a drops the 6 in r2 instead of the 0 from qualifying, and c drops its
       // first missing round. Qualifying places add no wins or podiums.
       r.drop = 1;
     },
     {{"q1", true, {{"a", "A", 0, 5, 9100}, {"b", "B", 0, 5, 9000}, {"c", "C", 0, 1, 0}}},
      {"r1", false, {{"a", "A", 1, 10, 0}, {"b", "B", 2, 10, 0}}},
      {"r2", false, {{"b", "B", 1, 10, 0}, {"a", "A", 2, 10, 0}}}},
     {{"b", 1, 12, {2, 6, 10}, {1}, 1, 2, 0},
      {"a", 2, 10, {0, 10, 6}, {2}, 1, 2, 0},
      {"c", 3, 0, {0, kAbsent, kAbsent}, {1}, 0, 0, 0}}},
};

}  // namespace

TEST(SeasonTableTest, PointsRules) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.title);
    SeasonRules rules;
    c.rules(rules);
    std::vector<SeasonRound> rounds;
    for (const RoundSpec& spec : c.rounds) rounds.push_back(makeRound(spec));
    // Rounds are ranked in the given order, so the last spec is the latest round for tie-breaks.
    const SeasonTable table = rankSeason(rules, rounds);
    ASSERT_EQ(table.drivers.size(), c.drivers.size());
    for (std::size_t i = 0; i < c.drivers.size(); ++i) {
      const Expected& want = c.drivers[i];
      const DriverStanding& got = table.drivers[i];
      SCOPED_TRACE(want.user);
      EXPECT_EQ(keyOf(got), want.user);
      EXPECT_EQ(got.position, want.position);
      EXPECT_EQ(got.points, want.points);
      ASSERT_EQ(got.rounds.size(), want.rounds.size());
      std::vector<std::size_t> dropped;
      for (std::size_t r = 0; r < got.rounds.size(); ++r) {
        // A round without the driver is compared as kAbsent, whatever its points field holds.
        EXPECT_EQ(got.rounds[r].present ? got.rounds[r].points : kAbsent, want.rounds[r]) << "round " << r;
        if (got.rounds[r].dropped) dropped.push_back(r);
      }
      EXPECT_EQ(dropped, want.dropped);
      EXPECT_EQ(got.wins, want.wins);
      EXPECT_EQ(got.podiums, want.podiums);
      EXPECT_EQ(got.fastestLaps, want.fastestLaps);
    }
  }
}

namespace {
SeasonTable twoRoundsOfBob(const SeasonRules& rules, std::vector<SeasonRound>* kept = nullptr) {
  std::vector<SeasonRound> rounds{makeRound({"r1", false, {{"Bob", "^1Bobby", 1, 10, 0}}}),
                                  makeRound({"r2", false, {{"bob", "^4Rob", 1, 10, 0}}})};
  // Copies the rounds out before ranking, so a caller can change them and rank again.
  if (kept) *kept = rounds;
  return rankSeason(rules, rounds);
}
}  // namespace

TEST(SeasonTableTest, NameShownIsTheLatestRoundsAndTeamsAddUpTheirDrivers) {
  SeasonRules rules;
  rules.points = {10};
  // BOB matches the user name regardless of case. A team with no driver is still listed, last with
  // 0 points.
  rules.teams = {{"BOB", "Red Racing"}, {"nobody", "Blue"}};
  const SeasonTable table = twoRoundsOfBob(rules);
  ASSERT_EQ(table.drivers.size(), 1u);
  // The name shown comes from the latest round.
  EXPECT_EQ(table.drivers[0].name, "^4Rob");
  EXPECT_EQ(table.drivers[0].team, "Red Racing");
  ASSERT_EQ(table.teams.size(), 2u);
  EXPECT_EQ(table.teams[0].team, "Red Racing");
  // Two wins at 10 points each.
  EXPECT_EQ(table.teams[0].points, 20);
  EXPECT_EQ(table.teams[0].position, 1);
  EXPECT_EQ(table.teams[1].team, "Blue");
  EXPECT_EQ(table.teams[1].points, 0);
  EXPECT_EQ(table.teams[1].position, 2);
}

TEST(SeasonTableTest, PenaltiesThatMatchNothingAreWarnedAbout) {
  SeasonRules rules;
  // The default points apply, since only penalties are set. The three penalties name an unknown
  // file, a user absent from r1, and round r2, which is left out below.
  rules.penalties = {{"r9.xml", "bob", false, -5, 7}, {"r1", "carl", true, 0, 8}, {"r2", "bob", true, 0, 9}};
  std::vector<SeasonRound> rounds;
  twoRoundsOfBob(rules, &rounds);
  // Without its race, the round is left out with the given reason.
  rounds[1].race.reset();
  rounds[1].leftOutReason = "broken";
  const SeasonTable table = rankSeason(rules, rounds);
  ASSERT_EQ(table.warnings.size(), 3u);
  EXPECT_NE(table.warnings[0].find("line 7"), std::string::npos);
  EXPECT_NE(table.warnings[0].find("no round"), std::string::npos);
  EXPECT_NE(table.warnings[1].find("carl did not take part"), std::string::npos);
  EXPECT_NE(table.warnings[2].find("left out"), std::string::npos);
  EXPECT_TRUE(table.rounds[1].leftOut);
  // Only r1 counts, and Bob's win there scores 25 under the default points.
  EXPECT_EQ(table.drivers[0].points, 25);
}
