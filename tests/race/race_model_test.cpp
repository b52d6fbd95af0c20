// Race model rules: player lookup and lifecycle, laps and splits, race info and
// the running-order table.
#include "race/race_model.h"

#include <gtest/gtest.h>

#include <vector>

#include <string>

namespace {

// Appends a car's row to the running order.
void fillRow(RaceStats& stats, std::uint8_t id, std::uint16_t lap, std::uint16_t node) {
  // PositionEntry is built in its field order of player id, node, lap, so the lap and node
  // arguments swap places here. The row is appended unsorted, which is enough because positionOf
  // ranks the rows whatever their order in the table.
  stats.positions.push_back(PositionEntry{id, node, lap});
}

// No laps and 20 qualifying minutes, which isQualifying reports as qualifying; the weather and
// wind arguments stay 0.
RaceStats qualifyingStats() {
  RaceStats stats;
  stats.setRaceInfo("BL1", 0, 0, 0, 20);
  return stats;
}

TEST(RaceModelSession, QualifyingAndLappedRace) {
  struct Case {
    bool hasInfo;
    std::uint8_t laps;
    std::uint8_t qualifyMinutes;
    bool qualifying;
    bool lapped;
  };
  // Qualifying needs race info with nonzero qualifying minutes, and a lapped race needs nonzero
  // laps with no qualifying minutes. So laps 5 with 10 minutes counts as qualifying only, and
  // without info neither holds.
  const Case cases[] = {
      {false, 0, 0, false, false}, {true, 0, 0, false, false}, {true, 5, 0, false, true},
      {true, 0, 10, true, false},  {true, 5, 10, true, false},
  };
  for (const Case& c : cases) {
    RaceStats stats;
    // The arguments are track, laps, weather, wind and qualifying minutes, in that order.
    if (c.hasInfo) stats.setRaceInfo("BL1", c.laps, 0, 0, c.qualifyMinutes);
    EXPECT_EQ(stats.isQualifying(), c.qualifying) << int(c.laps) << "/" << int(c.qualifyMinutes);
    EXPECT_EQ(stats.isLappedRace(), c.lapped) << int(c.laps) << "/" << int(c.qualifyMinutes);
  }
}

TEST(RaceModelPlayers, FirstPlayerEmptiesTheRunningOrderOutsideQualifyingOnly) {
  RaceStats race;
  fillRow(race, 9, 3, 100);
  fillRow(race, 8, 2, 50);
  // With no race info this is not qualifying, so adding to an empty player list drops both rows.
  race.addPlayer(1, "first");
  EXPECT_TRUE(race.positions.empty());

  fillRow(race, 9, 3, 100);
  race.addPlayer(2, "second");  // not the first player: the table stays
  EXPECT_EQ(race.positions[0].lap, 3);

  RaceStats qualifying = qualifyingStats();
  fillRow(qualifying, 9, 3, 100);
  // In qualifying, the first player leaves the running order as it was.
  qualifying.addPlayer(1, "first");
  EXPECT_EQ(qualifying.positions[0].playerId, 9);
  EXPECT_EQ(qualifying.positions[0].lap, 3);
}

TEST(RaceModelPlayers, NewRecordsStartEmptyAndAreAppended) {
  RaceStats stats;
  PlayerStats& first = stats.addPlayer(5, "Alice");
  PlayerStats& second = stats.addPlayer(6, "Bob");
  // Fifty more appends give a reallocating container every chance to move records; the references
  // taken above must still read Alice and id 6.
  for (int i = 0; i < 50; ++i) stats.addPlayer(static_cast<std::uint8_t>(100 + i), "other");
  // Records do not move when others are appended.
  EXPECT_EQ(first.name, "Alice");
  EXPECT_EQ(second.id, 6);
  EXPECT_EQ(&stats.players.front(), &first);
  // A new record starts with no best speed, no first lap, a zero best lap, no laps and no result.
  EXPECT_EQ(first.bestSpeed, 0);
  EXPECT_EQ(first.firstLap, 0);
  EXPECT_TRUE(first.bestLap.isZero());
  EXPECT_TRUE(first.laps.empty());
  EXPECT_FALSE(first.result.has_value());
}

TEST(RaceModelPlayers, TextsAreCutToTheirFieldWidthMinusOne) {
  RaceStats stats;
  PlayerStats& player = stats.addPlayer(1, std::string(40, 'n'));
  // The 40-character name keeps 23 characters; userName also keeps 23 and carName keeps 31.
  EXPECT_EQ(player.name, std::string(23, 'n'));
  player.setUserName(std::string(30, 'u'));
  player.setCarName(std::string(32, 'c'));
  EXPECT_EQ(player.userName, std::string(23, 'u'));
  EXPECT_EQ(player.carName, std::string(31, 'c'));
  // The view carries an embedded NUL after XF, and the copy stops there rather than taking all six
  // bytes.
  player.setCarName(std::string_view("XF\0GTI", 6));
  EXPECT_EQ(player.carName, "XF");

  stats.setRaceInfo("TOOLONG", 1, 0, 0, 0);
  // The track keeps 5 characters, the host 31 and the version 7.
  EXPECT_EQ(stats.info->track, "TOOLO");
  stats.info->setHost(std::string(40, 'h'));
  stats.info->setVersion("0.6U12345");
  EXPECT_EQ(stats.info->host, std::string(31, 'h'));
  EXPECT_EQ(stats.info->version, "0.6U123");
}

TEST(RaceModelPlayers, LookupByIdSkipsLeftPlayersButLookupByNameFindsThem) {
  RaceStats stats;
  PlayerStats& left = stats.addPlayer(3, "Racer");
  // resetPlayer sets the id to -1, which marks the record as one whose player has left.
  stats.resetPlayer(left);
  PlayerStats& other = stats.addPlayer(4, "racer");

  EXPECT_EQ(stats.findPlayer(3), nullptr);
  EXPECT_EQ(stats.findPlayer(255), nullptr);  // -1 never matches a player id
  EXPECT_EQ(stats.findPlayer(4), &other);
  EXPECT_EQ(stats.findPlayerByName("Racer"), &left);  // rejoin lookup, case-sensitive
  EXPECT_EQ(stats.findPlayerByName("racer"), &other);
  EXPECT_EQ(stats.findPlayerByName("RACER"), nullptr);
  EXPECT_EQ(stats.findPlayerByName("Race"), nullptr);
  // Only records whose player has left are searched here, so the same name on a record still
  // racing does not match.
  EXPECT_EQ(stats.findLeftPlayerByName("Racer"), &left);
  EXPECT_EQ(stats.findLeftPlayerByName("racer"), nullptr) << "its player is still in the race";
}

TEST(RaceModelPlayers, FirstMatchInListOrderWins) {
  RaceStats stats;
  PlayerStats& first = stats.addPlayer(7, "Twin");
  stats.addPlayer(7, "Twin");
  // With a duplicate id and name, both lookups return the earlier record in list order.
  EXPECT_EQ(stats.findPlayer(7), &first);
  EXPECT_EQ(stats.findPlayerByName("Twin"), &first);
}

TEST(RaceModelPlayers, ResetDropsLapsAndResultButKeepsTheRest) {
  RaceStats stats;
  PlayerStats& player = stats.addPlayer(3, "Racer");
  player.setUserName("user");
  player.setCarName("FXR");
  player.startOrder = 4;
  player.flags = 9;
  player.bestSpeed = 120;
  player.firstLap = 2;
  player.bestLap = RaceTime{0, 1, 2, 3};
  // Gives the player a lap with one split, so reset has laps to drop.
  stats.openSplit(player);
  player.result = ResultRecord{};

  // Only the id, the laps and the result change; names, start order, flags, best speed, first lap
  // and best lap all survive.
  stats.resetPlayer(player);
  EXPECT_EQ(player.id, -1);
  EXPECT_TRUE(player.laps.empty());
  EXPECT_FALSE(player.result.has_value());
  EXPECT_EQ(player.name, "Racer");
  EXPECT_EQ(player.userName, "user");
  EXPECT_EQ(player.carName, "FXR");
  EXPECT_EQ(player.startOrder, 4);
  EXPECT_EQ(player.flags, 9);
  EXPECT_EQ(player.bestSpeed, 120);
  EXPECT_EQ(player.firstLap, 2);
  EXPECT_EQ(player.bestLap, (RaceTime{0, 1, 2, 3}));
}

TEST(RaceModelPlayers, RemoveUnlinksOnlyThatPlayer) {
  RaceStats stats;
  stats.addPlayer(1, "a");
  PlayerStats& middle = stats.addPlayer(2, "b");
  stats.addPlayer(3, "c");
  // Removing by reference takes that record out of the list and leaves its neighbours in their
  // order.
  stats.removePlayer(middle);
  ASSERT_EQ(stats.players.size(), 2u);
  EXPECT_EQ(stats.players.front().name, "a");
  EXPECT_EQ(stats.players.back().name, "c");
}

TEST(RaceModelPlayers, ClearKeepsTheRunningOrderAndFinishedCount) {
  RaceStats stats;
  stats.setRaceInfo("BL1", 3, 0, 0, 0);
  stats.addPlayer(1, "a");
  stats.addPlayer(2, "b");
  fillRow(stats, 1, 2, 40);
  stats.finishedCount = 2;

  // clear empties the players and the race info, but the running order and the finished count stay
  // as they were.
  stats.clear();
  EXPECT_TRUE(stats.players.empty());
  EXPECT_FALSE(stats.info.has_value());
  EXPECT_EQ(stats.finishedCount, 2);
  EXPECT_EQ(stats.positions[0].playerId, 1);
  EXPECT_EQ(stats.positions[0].lap, 2);
  EXPECT_EQ(stats.positions[0].node, 40);
}

TEST(RaceModelLaps, OpenSplitOpensALapOnlyWhenTheNewestHasNoRunningLap) {
  RaceStats stats;
  PlayerStats& player = stats.addPlayer(1, "a");

  stats.openSplit(player);  // no lap yet
  ASSERT_EQ(player.laps.size(), 1u);
  SplitRecord& second = stats.openSplit(player);  // running lap: same lap
  EXPECT_EQ(player.laps.size(), 1u);
  // A second split on a lap whose time is still zero is appended to that lap instead of opening
  // another one.
  EXPECT_EQ(player.laps[0].splits.size(), 2u);
  EXPECT_EQ(second.speed, 0);

  player.laps.back().time = RaceTime{0, 1, 0, 0};  // lap completed
  // A nonzero lap time means the lap is done, so this split opens lap two.
  stats.openSplit(player);
  ASSERT_EQ(player.laps.size(), 2u);
  EXPECT_EQ(player.laps[1].splits.size(), 1u);

  stats.closeLap(player);  // closed without a time: the next split starts a lap
  stats.openSplit(player);
  // closeLap set the lap's time to kClosedLapMinutes minutes, so the split above opened a third
  // lap.
  EXPECT_EQ(player.laps.size(), 3u);
}

TEST(RaceModelLaps, ASplitNumberIsHeldOnceAndALapHoldsAtMostThreeSplits) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> numbers;
    std::vector<std::uint8_t> held;   // the numbers of the lap's splits afterwards, in order
    std::vector<std::uint8_t> order;  // which opening (1-based) each split came from
  };
  // Traced for the repeat case: the third opening finds number 1 already held, then empties and
  // reuses that split in its place, giving numbers 1, 2 from openings 3, 2. Number 0, or a number
  // past the track's splits such as 4 or 200, is unknown and never matches. Unknown splits
  // therefore pile up until the lap holds three. Once the lap is full, any further split replaces
  // the last one, which is why openings 1, 2 and 4 remain.
  const Case cases[] = {
      {"in order", {1, 2, 3}, {1, 2, 3}, {1, 2, 3}},
      {"a repeat replaces in place", {1, 2, 1}, {1, 2}, {3, 2}},
      {"unknown numbers add up to three", {0, 0, 0, 0}, {0, 0, 0}, {1, 2, 4}},
      {"a number past the track's splits is unknown", {4, 200}, {0, 0}, {1, 2}},
      {"a known number among unknown ones", {0, 0, 0, 2}, {0, 0, 2}, {1, 2, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RaceStats stats;
    PlayerStats& player = stats.addPlayer(1, "a");
    for (std::size_t i = 0; i < c.numbers.size(); ++i) {
      SplitRecord& split = stats.openSplit(player, c.numbers[i]);
      EXPECT_EQ(split.speed, 0) << "a split taken again starts empty";
      // The seconds field records which opening (1-based) wrote the split, so the order can be
      // read back below.
      split.time.seconds = static_cast<std::uint8_t>(i + 1);
      // A nonzero speed lets a reused split show that it was emptied when taken again.
      split.speed = 100;
    }
    ASSERT_EQ(player.laps.size(), 1u);
    std::vector<std::uint8_t> held, order;
    for (const SplitRecord& split : player.laps[0].splits) {
      held.push_back(split.number);
      order.push_back(split.time.seconds);
    }
    EXPECT_EQ(held, c.held);
    EXPECT_EQ(order, c.order);
  }
}

TEST(RaceModelLaps, CloseLapMarksOnlyARunningLapWithSplits) {
  RaceStats stats;
  PlayerStats& player = stats.addPlayer(1, "a");

  stats.closeLap(player);  // no lap: nothing
  EXPECT_TRUE(player.laps.empty());

  stats.openLap(player);
  stats.closeLap(player);  // no split: unchanged
  EXPECT_TRUE(player.laps.back().time.isZero());

  stats.openSplit(player);
  stats.closeLap(player);
  // A running lap with a split gets kClosedLapMinutes minutes, and nothing else, as its time.
  EXPECT_EQ(player.laps.back().time, (RaceTime{0, kClosedLapMinutes, 0, 0}));

  stats.openSplit(player);
  player.laps.back().time = RaceTime{0, 1, 5, 0};
  stats.closeLap(player);  // a timed lap keeps its time
  EXPECT_EQ(player.laps.back().time, (RaceTime{0, 1, 5, 0}));
}

TEST(RaceModelInfo, SetRaceInfoOverwritesAndEmptiesTheHostButKeepsTheVersion) {
  RaceStats stats;
  stats.setRaceInfo("BL1", 5, 1, 2, 0);
  ASSERT_TRUE(stats.info.has_value());
  // A fresh info starts with an empty host and an empty version.
  EXPECT_EQ(stats.info->host, "");
  EXPECT_EQ(stats.info->version, "");
  stats.info->setHost("host");
  stats.info->setVersion("0.6U");

  // A second call rewrites every field it takes and empties the host, but it leaves the version
  // set above.
  stats.setRaceInfo("AS3", 0, 3, 4, 15);
  EXPECT_EQ(stats.info->track, "AS3");
  EXPECT_EQ(stats.info->laps, 0);
  EXPECT_EQ(stats.info->weather, 3);
  EXPECT_EQ(stats.info->wind, 4);
  EXPECT_EQ(stats.info->qualifyMinutes, 15);
  EXPECT_EQ(stats.info->host, "");
  EXPECT_EQ(stats.info->version, "0.6U");
}

TEST(RaceModelRunningOrder, PositionsByLapThenNodeThenLowerId) {
  RaceStats stats;
  fillRow(stats, 3, 2, 100);
  fillRow(stats, 5, 2, 100);
  fillRow(stats, 1, 3, 10);
  // Car 1 leads on lap 3 despite its low node. Cars 3 and 5 tie on lap 2 at node 100, and the
  // lower id ranks first.
  EXPECT_EQ(stats.positionOf(1), 1);
  EXPECT_EQ(stats.positionOf(3), 2);
  EXPECT_EQ(stats.positionOf(5), 3);
  // An id with no row gives kNoPosition.
  EXPECT_EQ(stats.positionOf(7), kNoPosition);

  fillRow(stats, 9, 2, 101);
  // Node 101 on lap 2 puts car 9 ahead of both tied cars, pushing car 5 down to fourth.
  EXPECT_EQ(stats.positionOf(9), 2);
  EXPECT_EQ(stats.positionOf(5), 4);
}

TEST(RaceModelRunningOrder, RowsWithoutALapAreNotRanked) {
  RaceStats stats;
  fillRow(stats, 3, 2, 100);
  fillRow(stats, 8, 0, 300);  // sampled before its first lap began
  fillRow(stats, 4, 9, 100);
  // The lap-0 row at node 300 neither ranks nor takes a place from the cars on laps 9 and 2.
  EXPECT_EQ(stats.positionOf(4), 1);
  EXPECT_EQ(stats.positionOf(3), 2);
  EXPECT_EQ(stats.positionOf(8), kNoPosition);
}

TEST(RaceModelRunningOrder, UpdateUnwrapsNodesUpToTheFinishLine) {
  struct Case {
    const char* what;
    PositionEntry before;  // the car's row; lap 0 means it has none yet
    std::uint16_t lap;
    std::uint16_t node;
    PositionEntry after;
  };
  // Track of 500 nodes, finish line at node 20.
  const Case cases[] = {
      {"new car before the finish line", {0, 0, 0}, 1, 300, {7, 300, 1}},
      {"new car just past the finish node is unwrapped", {0, 0, 0}, 1, 20, {7, 520, 0}},
      {"higher lap beyond nodeCount keeps the stored lap", {7, 499, 3}, 4, 5, {7, 505, 3}},
      {"higher lap back below nodeCount takes the lap", {7, 505, 3}, 4, 21, {7, 21, 4}},
      {"lower lap is always taken", {7, 505, 3}, 2, 10, {7, 510, 2}},
      {"same lap is always taken", {7, 300, 3}, 3, 0, {7, 500, 3}},
  };
  for (const Case& c : cases) {
    RaceStats stats;
    // Lap 0 in before stands for no row, so the car is new to the table.
    if (c.before.lap != 0) stats.positions.push_back(c.before);
    // The arguments are id, lap, node, node count 500 and finish node 20. A node at or below the
    // finish node gets 500 added, so 20 becomes 520 and 5 becomes 505. A lap higher than the
    // stored one is taken only while the node stays below 500: car 7 on stored lap 3 reporting lap
    // 4 keeps lap 3 at node 5 and takes lap 4 at node 21. A new car counts as stored lap 0, so
    // node 20 on lap 1 leaves a lap-0 row. A lower or equal lap is taken as given.
    stats.updatePosition(7, c.lap, c.node, 500, 20);
    ASSERT_EQ(stats.positions.size(), 1u) << c.what;
    EXPECT_EQ(stats.positions[0].playerId, c.after.playerId) << c.what;
    EXPECT_EQ(stats.positions[0].node, c.after.node) << c.what;
    EXPECT_EQ(stats.positions[0].lap, c.after.lap) << c.what;
  }
}

TEST(RaceModelRunningOrder, UnwrappedNodeIsSixteenBit) {
  RaceStats stats;
  stats.updatePosition(1, 1, 0x8000, 0x9000, 0x8000);
  // Node 0x8000 is at the finish node, so 0x9000 is added; the sum 0x11000 leaves 0x1000 in the
  // 16-bit node field.
  EXPECT_EQ(stats.positions[0].node, static_cast<std::uint16_t>(0x8000 + 0x9000));
}

TEST(RaceModelRunningOrder, EachCarKeepsOneRowHoweverManyCarsRace) {
  RaceStats stats;
  // A full grid: car n is n nodes along lap 1, so the highest id leads.
  constexpr std::uint8_t kCars = 48;
  // Nodes 101 to 148 lie past finish node 20, so none is unwrapped and car 48 leads.
  for (std::uint8_t id = 1; id <= kCars; ++id)
    stats.updatePosition(id, 1, static_cast<std::uint16_t>(100 + id), 500, 20);
  stats.updatePosition(2, 1, 103, 500, 20);  // passes car 3 (ties go to the lower id)
  // Updating car 2 replaced its row, so the table still holds one row per car.
  ASSERT_EQ(stats.positions.size(), kCars);
  // Car 2 at node 103 ties car 3 and wins on the lower id, leaving 45 cars ahead of it, so it is
  // 46th. Car 10 at node 110 has cars 11 to 48 ahead, so it is 39th.
  EXPECT_EQ(stats.positionOf(2), kCars - 2);
  EXPECT_EQ(stats.positionOf(3), kCars - 1);
  EXPECT_EQ(stats.positionOf(1), kCars);
  EXPECT_EQ(stats.positionOf(kCars), 1);
  EXPECT_EQ(stats.positionOf(10), kCars - 9);
}

TEST(RaceModelRunningOrder, CarsThatLeaveMakeRoomAndThoseBehindMoveUp) {
  RaceStats stats;
  // 200 cars pass through a race of 40, 5 at a time leaving and new ids
  // joining: each car on track keeps its place.
  std::uint8_t next = 1;
  for (int round = 0; round < 40; ++round) {
    for (int i = 0; i < 5; ++i, ++next)
      stats.updatePosition(next, 1, static_cast<std::uint16_t>(30 + next), 500, 20);
    // Once a round has added ids up to next-1, ids next-41 to next-37 leave. In the first rounds
    // those ids are below 1 and are skipped, and from the eighth round on the table holds 36 cars
    // after each round.
    for (int gone = next - 41; gone < next - 36; ++gone) {
      if (gone >= 1) stats.removePosition(static_cast<std::uint8_t>(gone));
    }
  }
  // On track now: ids next-36 .. next-1, the newest leading.
  ASSERT_EQ(stats.positions.size(), 36u);
  // Node 30 plus id grows with the id, so the newest car leads and the oldest still on track is
  // 36th; a removed id gives kNoPosition.
  EXPECT_EQ(stats.positionOf(static_cast<std::uint8_t>(next - 1)), 1);
  EXPECT_EQ(stats.positionOf(static_cast<std::uint8_t>(next - 36)), 36);
  EXPECT_EQ(stats.positionOf(static_cast<std::uint8_t>(next - 37)), kNoPosition);
}

}  // namespace
