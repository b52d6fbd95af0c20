// How the simulator's packets change the race held by the read socket:
// joins and rejoins, car samples, splits, laps, results, pits, leaves, race
// state, host and version.
#include "race/game_texts.h"
#include "support/tracker_fixture.h"

#include <gmock/gmock.h>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Shared split and lap times; the tests only compare them back or against other times, so only
// their order against those times matters.
const RaceTime kSplit1 = raceTime(0, 0, 31, 50);
const RaceTime kLap1 = raceTime(0, 1, 2, 3);

TEST_F(TrackerTest, AJoiningPlayerIsRecordedWithTheFieldsOfTheirPacket) {
  startSession(5, 0);
  Joining ann{12, "Ann", "ann_online", "FZR", 0x0208, 4};
  // The second argument is the request id, which comes back in the ACK reply: 98 here, 99 for the
  // next packet.
  feed(nplPacket(ann, 98));
  EXPECT_THAT(replies(), ElementsAre(requestReply("ACK", 98)));
  ASSERT_EQ(race().players.size(), 1u);
  // The record is a reference into the player list and is read again after the second join, which
  // keeps the list at one entry.
  const PlayerStats& record = race().players.front();
  EXPECT_EQ(record.id, 12);
  EXPECT_EQ(record.name, "Ann");
  EXPECT_EQ(record.userName, "ann_online");
  EXPECT_EQ(record.carName, "FZR");
  EXPECT_EQ(record.flags, 0x0208);
  EXPECT_EQ(record.startOrder, 4);

  // The same id again: only the car changes.
  Joining again{12, "Other", "other_user", "XRG", 0x0001, 9};
  feed(nplPacket(again, 99));
  ASSERT_EQ(race().players.size(), 1u);
  EXPECT_EQ(record.name, "Ann");
  EXPECT_EQ(record.userName, "ann_online");
  EXPECT_EQ(record.carName, "XRG");
  EXPECT_EQ(record.flags, 0x0208);
  EXPECT_EQ(record.startOrder, 4);
}

// The name is cut to 23 characters, while the car keeps all 31 it was sent with and a 23-character
// user name comes through whole.
TEST_F(TrackerTest, AJoiningPlayersTextsAreCutToTheirRecordFields) {
  startSession(5, 0);
  const std::string longName(31, 'n');
  const std::string longCar(31, 'c');
  feed(nplPacket(Joining{3, longName, std::string(23, 'u'), longCar, 0, 0}, 1));
  ASSERT_EQ(race().players.size(), 1u);
  EXPECT_EQ(race().players.front().name, std::string(23, 'n'));
  EXPECT_EQ(race().players.front().carName, longCar);
  EXPECT_EQ(race().players.front().userName, std::string(23, 'u'));

  // The same long name under a new id is the same driver.
  feed(pllPacket(3, 2));
  // The record holds 23 n's while this packet carries 31, yet no second record appears: the
  // incoming name is matched in its cut form, and only the id moves to 8.
  feed(nplPacket(Joining{8, longName, "u", "XRT", 0, 0}, 3));
  ASSERT_EQ(race().players.size(), 1u);
  EXPECT_EQ(race().players.front().id, 8);
}

// Each case has Ann join with start order 2, split, lap and leave, then rejoin under id 9 with
// start order 6. A race or practice rejoin drops her laps and gives start order 255. A qualifying
// rejoin keeps her one lap and the old start order 2. In every case the car, user and flags come
// from the new packet.
TEST_F(TrackerTest, ARejoiningPlayerStartsAfreshInARaceButKeepsQualifyingLaps) {
  struct Case {
    const char* session;
    std::uint8_t laps;
    std::uint8_t qualifyMinutes;
    std::size_t lapsKept;
    std::uint8_t startOrder;
  };
  const Case cases[] = {
      {"race", 5, 0, 0, 255},
      {"practice", 0, 0, 0, 255},
      {"qualifying", 0, 20, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.session);
    // A fresh read socket per case, so no players or laps carry over from the case before.
    tracker = std::make_unique<lfsReadSocket>(handler);
    ASSERT_TRUE(tracker->OpenServerLink("127.0.0.1", simulatorPort));
    startSession(c.laps, c.qualifyMinutes);
    join(3, "Ann", 2);
    feed(splitPacket(3, kSplit1, 4));
    feed(lapPacket(3, kLap1, 5));
    feed(pllPacket(3, 6));
    // Leaving marks the record with id -1 but keeps it, which is what lets the rejoin below find
    // it by name.
    ASSERT_EQ(race().players.front().id, -1);

    feed(nplPacket(Joining{9, "Ann", "ann2", "RB4", 0x10, 6}, 7));
    EXPECT_THAT(replies(), ::testing::Contains(requestReply("ACK", 7)));
    ASSERT_EQ(race().players.size(), 1u);
    const PlayerStats& record = race().players.front();
    EXPECT_EQ(record.id, 9);
    EXPECT_EQ(record.laps.size(), c.lapsKept);
    EXPECT_EQ(record.startOrder, c.startOrder);
    EXPECT_EQ(record.carName, "RB4");
    EXPECT_EQ(record.userName, "ann2");
    EXPECT_EQ(record.flags, 0x10);
  }
}

// A Car is {id, lap, node, speed}, as the running-order checks further down read back lap and
// node.
TEST_F(TrackerTest, CarSamplesGiveSpeedsFirstLapAndRunningOrder) {
  startSession(5, 0);
  join(3, "Ann");
  join(7, "Bob", 1);
  // Bob's entry ends the list with a zero lap byte: Ann's after it is not read.
  feed(mciPacket(500, 10, 2, {Car{7, 0, 100, 0}, Car{3, 1, 200, 90}}));
  EXPECT_EQ(player(3)->bestSpeed, 0);
  EXPECT_EQ(player(3)->firstLap, 0);

  // Lap 259 sits in 11 bits: the top three in the node word.
  feed(mciPacket(500, 10, 2, {Car{7, 259, 100, 0}, Car{3, 1, 200, 90}, Car{42, 1, 300, 500}}));
  // Bob is on lap 259 at speed 0, so his first lap stays 0. Ann on lap 1 at speed 90 gets first
  // lap 1 and best speed 90.
  EXPECT_EQ(player(7)->firstLap, 0) << "standing still does not start the first lap";
  EXPECT_EQ(player(3)->firstLap, 1);
  EXPECT_EQ(player(3)->bestSpeed, 90);
  // Bob on lap 259 leads Ann on lap 1 even though her node, 200, is past his 100, so the lap is
  // compared before the node.
  EXPECT_EQ(race().positionOf(3), 2);
  EXPECT_EQ(race().positionOf(7), 1);
  EXPECT_EQ(race().positionOf(42), 255) << "unknown players get no row";

  // Once Bob moves (speed 140), his current lap 259 becomes his first lap.
  feed(mciPacket(500, 10, 2, {Car{7, 259, 120, 140}, Car{3, 2, 250, 60}}));
  EXPECT_EQ(player(7)->firstLap, 259);
  EXPECT_EQ(player(7)->bestSpeed, 140);
  EXPECT_EQ(player(3)->bestSpeed, 90) << "only a higher speed counts";
  EXPECT_EQ(player(3)->firstLap, 1);
  // Car samples are never acknowledged.
  EXPECT_THAT(replies(), IsEmpty());
}

TEST_F(TrackerTest, SplitsTakeRunningPositionsAndTheNextSamplesSpeed) {
  startSession(5, 0);
  join(3, "Ann");
  join(7, "Bob", 1);
  // Both are on lap 1; Ann's node 300 is ahead of Bob's 200, so Bob's split below gets position 2.
  feed(mciPacket(500, 10, 2, {Car{3, 1, 300, 100}, Car{7, 1, 200, 100}}));
  feed(splitPacket(7, kSplit1, 4));
  EXPECT_THAT(replies(), ElementsAre(requestReply("ACK", 4)));
  ASSERT_EQ(player(7)->laps.size(), 1u);
  ASSERT_EQ(player(7)->laps[0].splits.size(), 1u);
  const SplitRecord& split = player(7)->laps[0].splits[0];
  EXPECT_EQ(split.time, kSplit1);
  EXPECT_EQ(split.position, 2);
  // The split's speed starts at 0 and is filled by the next car sample that names Bob, here 123,
  // and never again.
  EXPECT_EQ(split.speed, 0);

  feed(mciPacket(500, 10, 2, {Car{7, 1, 210, 123}}));
  EXPECT_EQ(player(7)->laps[0].splits[0].speed, 123);
  feed(mciPacket(500, 10, 2, {Car{7, 1, 220, 150}}));
  EXPECT_EQ(player(7)->laps[0].splits[0].speed, 123) << "filled once only";
}

// The third character of "SP" names the split (1 to 3): a host that repeats a
// split replaces it, so a lap never holds more splits than a track has.
TEST_F(TrackerTest, ASplitNumberTheLapHasAlreadyReplacesItsSplit) {
  // Each split i is sent at second i+1, so the numbers read back show which splits survived. For
  // "121", the third split (second 3) replaces split 1, giving {3, 2}. For "xxxxx", the fourth and
  // fifth unnumbered splits each replace the third, giving {1, 2, 5}.
  struct Case {
    const char* what;
    std::string numbers;                // the third character of each SP, in order
    std::vector<std::uint8_t> seconds;  // the lap's split times afterwards
  };
  std::string flood;
  // The numbers cycle 1, 2, 3. The last three splits are numbered 1, 2, 3 at i = 11997 to 11999,
  // i.e. seconds 11998 to 12000. 11998 - 46*256 = 222, which gives {222, 223, 224}.
  for (int i = 0; i < 12000; ++i) flood += static_cast<char>('1' + i % 3);
  const Case cases[] = {
      {"one of each", "123", {1, 2, 3}},
      {"a repeat of the first", "121", {3, 2}},
      {"a repeat of the last", "1233", {1, 2, 4}},
      // The last three of 12,000 splits, at 11,998 to 12,000 s (mod 256).
      {"12,000 splits in one lap", flood, {222, 223, 224}},
      {"numbers the protocol does not have", "x0", {1, 2}},
      {"more unnumbered splits than a track has", "xxxxx", {1, 2, 5}},
  };
  startSession(5, 0);
  // Request ids keep counting across cases, so no packet repeats an earlier one byte for byte.
  std::uint16_t ack = 10;
  std::uint8_t id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new id and name per case, so each case starts on a player without laps.
    join(id, "Ann" + std::to_string(id));
    for (std::size_t i = 0; i < c.numbers.size(); ++i) {
      // The seconds field is one byte, so the time wraps at 256.
      const auto second = static_cast<std::uint8_t>((i + 1) % 256);
      feed(splitPacket(id, raceTime(0, 0, second, 0), ack++, c.numbers[i]));
      if (i % 100 == 99) replies();  // the acknowledgements, before the stand-in's buffer fills
    }
    // Drains what is left of the acknowledgements before the splits are read back.
    replies();
    ASSERT_NE(player(id), nullptr);
    ASSERT_EQ(player(id)->laps.size(), 1u);
    std::vector<std::uint8_t> seconds;
    for (const SplitRecord& split : player(id)->laps[0].splits) seconds.push_back(split.time.seconds);
    EXPECT_EQ(seconds, c.seconds);
    ++id;
  }
}

// Guests who join and leave before anyone reaches a split fill the first
// records; the race after them is still saved.
TEST_F(TrackerTest, ARaceIsSavedWhenItsSplitsComeAfterSevenPlayersWithout) {
  // Three laps and no qualifying: a lapped race.
  startSession(3, 0);
  std::uint16_t ack = 10;
  for (std::uint8_t id = 1; id <= 7; ++id) {
    join(id, "guest" + std::to_string(id));
    feed(pllPacket(id, ack++));
  }
  join(20, "Ann");
  // Ann's split comes after seven players who left without one and whose records stay in the list.
  feed(splitPacket(20, kSplit1, ack++));
  replies();
  feed(renPacket(ack++));
  // The end of the race first echoes the saved-stats text, then acknowledges the request.
  EXPECT_THAT(replies(), ElementsAre(echoReply(kStatsSavedText), requestReply("ACK", ack - 1)));
  EXPECT_EQ(savedFiles().size(), 1u);
}

TEST_F(TrackerTest, LapsTakeTimePositionAndBestLapInARace) {
  startSession(5, 0);
  join(3, "Ann");
  join(7, "Bob", 1);
  // Ann is on lap 2 and Bob on lap 1, so Ann's lap below takes position 1 although her node is
  // lower.
  feed(mciPacket(500, 10, 2, {Car{3, 2, 20, 100}, Car{7, 1, 400, 100}}));
  feed(lapPacket(3, raceTime(0, 1, 5, 0), 8));
  EXPECT_THAT(replies(), ElementsAre(requestReply("ACK", 8)));
  ASSERT_EQ(player(3)->laps.size(), 1u) << "a lap is opened for a player without one";
  EXPECT_EQ(player(3)->laps[0].time, raceTime(0, 1, 5, 0));
  // The lap starts at speed 1; the speed read on the next sample replaces it.
  EXPECT_EQ(player(3)->laps[0].speed, 1) << "the next sample supplies the speed";
  EXPECT_EQ(player(3)->laps[0].position, 1);
  EXPECT_EQ(player(3)->bestLap, raceTime(0, 1, 5, 0));

  feed(mciPacket(500, 10, 2, {Car{3, 2, 30, 133}}));
  EXPECT_EQ(player(3)->laps[0].speed, 133);

  struct Step {
    RaceTime lapTime;
    RaceTime bestLap;
  };
  // After the first lap of 1:05.00, a slower 1:06.00 leaves the best at 1:05.00, and a faster
  // 1:04.99 takes it.
  const Step steps[] = {
      {raceTime(0, 1, 6, 0), raceTime(0, 1, 5, 0)},    // slower: best stays
      {raceTime(0, 1, 4, 99), raceTime(0, 1, 4, 99)},  // faster: new best
  };
  std::size_t laps = 1;
  std::uint16_t ack = 9;  // each packet its own: the same bytes again would be a repeat
  for (const Step& step : steps) {
    feed(splitPacket(3, kSplit1, ack++));  // the split after a completed lap opens the next
    feed(lapPacket(3, step.lapTime, ack++));
    ++laps;
    ASSERT_EQ(player(3)->laps.size(), laps);
    EXPECT_EQ(player(3)->laps.back().time, step.lapTime);
    EXPECT_EQ(player(3)->bestLap, step.bestLap);
  }
}

TEST_F(TrackerTest, InQualifyingSplitsHaveNoPositionAndLapsTakeTheirsFromResults) {
  // No laps and 20 qualifying minutes: a qualifying session.
  startSession(0, 20);
  join(3, "Ann");
  join(7, "Bob", 1);
  const auto rowsBefore = race().positions;
  feed(mciPacket(500, 10, 2, {Car{3, 1, 300, 100}, Car{7, 1, 200, 100}}));
  EXPECT_EQ(race().positions.size(), rowsBefore.size()) << "no running order in qualifying";
  EXPECT_EQ(race().positionOf(3), 255);

  feed(splitPacket(3, kSplit1, 4));
  feed(lapPacket(3, raceTime(0, 1, 30, 0), 5));
  ASSERT_EQ(player(3)->laps.size(), 1u);
  // In qualifying the split's and the lap's positions stay 0 and the best lap stays empty until a
  // result arrives.
  EXPECT_EQ(player(3)->laps[0].splits[0].position, 0);
  EXPECT_EQ(player(3)->laps[0].position, 0);
  EXPECT_EQ(player(3)->bestLap, RaceTime{}) << "qualifying best laps come from results";

  // A Finishing is {id, total time, best lap, position byte, total-time lead, pit stops, penalty
  // flags}, as the race test below reads back.
  Finishing first{3, raceTime(0, 1, 30, 0), raceTime(0, 1, 30, 0), 1, 0, 0, 0};
  feed(resPacket(first, 6));
  EXPECT_THAT(replies(), ::testing::Contains(requestReply("ACK", 6)));
  ASSERT_TRUE(player(3)->result.has_value());
  // In qualifying the result's own position stays 255. The position byte plus one goes to the last
  // lap instead: 1 + 1 = 2.
  EXPECT_EQ(player(3)->result->position, 255);
  EXPECT_EQ(player(3)->laps.back().position, 2);
  EXPECT_EQ(player(3)->bestLap, raceTime(0, 1, 30, 0));

  // An improvement: the lap position and best lap follow, the result stays.
  feed(splitPacket(3, kSplit1, 7));
  feed(lapPacket(3, raceTime(0, 1, 29, 0), 8));
  // This result's total time of 3:00 is ignored, because the first result is kept. Its position
  // byte 0 still gives the new lap position 0 + 1 = 1, and its best lap 1:29 replaces 1:30.
  Finishing better{3, raceTime(0, 3, 0, 0), raceTime(0, 1, 29, 0), 0, 0, 0, 0};
  feed(resPacket(better, 9));
  ASSERT_EQ(player(3)->laps.size(), 2u);
  EXPECT_EQ(player(3)->laps.back().position, 1);
  EXPECT_EQ(player(3)->bestLap, raceTime(0, 1, 29, 0));
  EXPECT_EQ(player(3)->result->totalTime, raceTime(0, 1, 30, 0));

  // A result for a qualifier without laps opens one to carry the position.
  Finishing bob{7, raceTime(0, 2, 0, 0), raceTime(0, 1, 40, 0), 2, 0, 0, 0};
  // Bob has no laps; his position byte 2 opens one lap with position 2 + 1 = 3.
  feed(resPacket(bob, 10));
  ASSERT_EQ(player(7)->laps.size(), 1u);
  EXPECT_EQ(player(7)->laps[0].position, 3);
}

TEST_F(TrackerTest, AResultFreezesAPlayerOfALappedRaceExceptForAPendingLapSpeed) {
  startSession(3, 0);
  join(3, "Ann");
  // One car at speed 100, then 110 at the split, so the best speed is 110 before the result
  // arrives.
  feed(mciPacket(500, 10, 1, {Car{3, 3, 400, 100}}));
  feed(splitPacket(3, kSplit1, 4));
  feed(mciPacket(500, 10, 1, {Car{3, 3, 420, 110}}));
  feed(lapPacket(3, kLap1, 5));
  Finishing done{3, raceTime(0, 3, 10, 0), raceTime(0, 1, 1, 0), 0, 1, 1, 4};
  feed(resPacket(done, 6));
  EXPECT_THAT(replies(), ElementsAre(requestReply("ACK", 4), requestReply("ACK", 5), requestReply("ACK", 6)));

  ASSERT_TRUE(player(3)->result.has_value());
  const ResultRecord& result = *player(3)->result;
  EXPECT_EQ(result.totalTime, raceTime(0, 3, 10, 0));
  EXPECT_EQ(result.totalTimeLead, 1);
  EXPECT_EQ(result.pitStops, 1);
  EXPECT_EQ(result.penaltyFlags, 4);
  // In a race the result takes the position byte plus one: 0 + 1 = 1. Its best lap, 1:01.00,
  // replaces kLap1's.
  EXPECT_EQ(result.position, 1);
  EXPECT_EQ(player(3)->bestLap, raceTime(0, 1, 1, 0));

  // The pending lap speed is still filled; nothing else changes.
  feed(mciPacket(500, 10, 1, {Car{3, 4, 30, 250}}));
  const PlayerStats& ann = *player(3);
  EXPECT_EQ(ann.laps.back().speed, 250);
  // Once the result is in, 250 goes only to the pending lap speed; the best speed keeps 110.
  EXPECT_EQ(ann.bestSpeed, 110);
  ASSERT_FALSE(race().positions.empty());
  EXPECT_EQ(race().positions[0].lap, 4) << "the running order still moves";
  EXPECT_EQ(race().positions[0].node, 30);

  // After the result, the split, lap and result below are still acknowledged, but the checks show
  // laps, speeds, best lap and result all unchanged.
  feed(splitPacket(3, kSplit1, 7));
  feed(lapPacket(3, raceTime(0, 0, 59, 0), 8));
  Finishing later{3, raceTime(0, 9, 0, 0), raceTime(0, 0, 50, 0), 5, 0, 0, 0};
  feed(resPacket(later, 9));
  feed(mciPacket(500, 10, 1, {Car{3, 4, 60, 300}}));
  EXPECT_THAT(replies(), ElementsAre(requestReply("ACK", 7), requestReply("ACK", 8), requestReply("ACK", 9)));
  EXPECT_EQ(ann.laps.size(), 1u);
  EXPECT_EQ(ann.laps.back().time, kLap1);
  EXPECT_EQ(ann.laps.back().splits.size(), 1u);
  EXPECT_EQ(ann.laps.back().speed, 250);
  EXPECT_EQ(ann.bestSpeed, 110);
  EXPECT_EQ(ann.bestLap, raceTime(0, 1, 1, 0));
  EXPECT_EQ(ann.result->totalTime, raceTime(0, 3, 10, 0));
  EXPECT_EQ(ann.result->position, 1);
}

TEST_F(TrackerTest, OutsideALappedRaceAResultDoesNotFreezeThePlayer) {
  // No laps and no qualifying minutes: practice, where a result does not stop later splits and
  // samples.
  startSession(0, 0);  // practice
  join(3, "Ann");
  feed(resPacket(Finishing{3, raceTime(0, 3, 0, 0), raceTime(0, 1, 0, 0), 0, 0, 0, 0}, 4));
  feed(splitPacket(3, kSplit1, 5));
  feed(mciPacket(500, 10, 1, {Car{3, 2, 30, 77}}));
  EXPECT_EQ(player(3)->laps.size(), 1u);
  EXPECT_EQ(player(3)->bestSpeed, 77);
}

TEST_F(TrackerTest, APlayerWhoPitsInALappedRaceIsOutUntilSomeoneHasFinished) {
  struct Case {
    const char* name;
    // The count of finished players, which the tracker keeps from the STA packet.
    std::uint8_t finishedCount;  // from an STA packet before the pit stop
    bool lapsKept;
  };
  const Case cases[] = {{"nobody finished", 0, false}, {"someone finished", 1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    tracker = std::make_unique<lfsReadSocket>(handler);
    ASSERT_TRUE(tracker->OpenServerLink("127.0.0.1", simulatorPort));
    startSession(5, 0);
    join(3, "Ann");
    feed(splitPacket(3, kSplit1, 4));
    feed(staPacket(c.finishedCount, 0, 5, "BL1"));
    EXPECT_EQ(race().finishedCount, c.finishedCount);
    feed(plpPacket(3, 5));
    EXPECT_THAT(replies(), ElementsAre(requestReply("ACK", 4), requestReply("ACK", 5)));
    // Looked up by name, because a player who is put out loses the id 3.
    const PlayerStats* ann = playerNamed("Ann");
    ASSERT_NE(ann, nullptr);
    // With nobody finished, the pit stop drops Ann's lap and sets her id to -1. Once someone has
    // finished, she keeps both.
    EXPECT_EQ(ann->laps.size(), c.lapsKept ? 1u : 0u);
    EXPECT_EQ(ann->id, c.lapsKept ? 3 : -1);
  }
}

TEST_F(TrackerTest, APitStopOutsideALappedRaceClosesTheRunningLap) {
  startSession(0, 0);
  join(3, "Ann");
  feed(splitPacket(3, kSplit1, 4));
  feed(plpPacket(3, 5));
  ASSERT_EQ(player(3)->laps.size(), 1u);
  // Outside a lapped race the pit stop closes the running lap, whose time then carries minutes
  // 0xFE.
  EXPECT_EQ(player(3)->laps[0].time.minutes, 0xFE);
  feed(splitPacket(3, kSplit1, 6));
  EXPECT_EQ(player(3)->laps.size(), 2u) << "the next split starts a new lap";
}

TEST_F(TrackerTest, APlayerWhoLeavesKeepsTheRecordButNoLongerMatches) {
  startSession(5, 0);
  join(3, "Ann");
  feed(splitPacket(3, kSplit1, 4));
  feed(pllPacket(3, 5));
  // After the leave, id 3 matches nothing. This split is acknowledged but adds nothing, and the
  // sample after it leaves the best speed at 0.
  feed(splitPacket(3, kSplit1, 6));
  feed(mciPacket(500, 10, 1, {Car{3, 1, 30, 99}}));
  EXPECT_THAT(replies(), ElementsAre(requestReply("ACK", 4), requestReply("ACK", 5), requestReply("ACK", 6)));
  ASSERT_EQ(race().players.size(), 1u);
  const PlayerStats& ann = race().players.front();
  EXPECT_EQ(ann.id, -1);
  EXPECT_EQ(ann.laps.size(), 1u);
  EXPECT_EQ(ann.laps[0].splits.size(), 1u);
  EXPECT_EQ(ann.bestSpeed, 0);
}

TEST_F(TrackerTest, PacketsForUnknownPlayersAreAcknowledgedAndChangeNothing) {
  startSession(5, 0);
  join(3, "Ann");
  // Every packet names id 9, which never joined.
  const std::string packets[] = {
      splitPacket(9, kSplit1, 1),
      lapPacket(9, kLap1, 2),
      resPacket(Finishing{9, {}, {}, 0, 0, 0, 0}, 3),
      plpPacket(9, 4),
      pllPacket(9, 5),
  };
  for (const std::string& packet : packets) feed(packet);
  feed(mciPacket(500, 10, 1, {Car{9, 1, 30, 99}}));
  EXPECT_THAT(replies(), ElementsAre(requestReply("ACK", 1), requestReply("ACK", 2), requestReply("ACK", 3),
                                     requestReply("ACK", 4), requestReply("ACK", 5)));
  ASSERT_EQ(race().players.size(), 1u);
  EXPECT_EQ(player(3)->laps.size(), 0u);
  EXPECT_FALSE(player(3)->result.has_value());
  // The car sample for id 9 gets no row in the running order either.
  EXPECT_EQ(race().positionOf(9), 255);
}

TEST_F(TrackerTest, RaceStartDescribesTheSession) {
  linkUp();
  // Arguments as the checks read them: laps 12, qualifying minutes 0, track, request id 18,
  // weather 2, wind 1.
  feed(rstPacket(12, 0, "AS3R", 18, 2, 1));
  ASSERT_TRUE(race().info.has_value());
  EXPECT_EQ(race().info->track, "AS3R");
  EXPECT_EQ(race().info->laps, 12);
  EXPECT_EQ(race().info->qualifyMinutes, 0);
  EXPECT_EQ(race().info->weather, 2);
  EXPECT_EQ(race().info->wind, 1);

  feed(ismPacket("Sunday League"));
  feed(verPacket("0.5Z28"));
  EXPECT_EQ(race().info->host, "Sunday League");
  EXPECT_EQ(race().info->version, "0.5Z28");

  // A second race start replaces the session fields and clears the host, but keeps the version.
  feed(rstPacket(0, 15, "FE1", 19));
  EXPECT_EQ(race().info->qualifyMinutes, 15);
  EXPECT_EQ(race().info->track, "FE1");
  EXPECT_EQ(race().info->host, "") << "a new session waits for its host";
  EXPECT_EQ(race().info->version, "0.5Z28");
  EXPECT_THAT(replies(), ElementsAre(requestReply("ACK", 18), requestReply("ACK", 19)));
}

TEST_F(TrackerTest, HostAndVersionWithoutARaceAreDropped) {
  linkUp();
  feed(ismPacket("Sunday League"));
  feed(verPacket("0.5Z28"));
  EXPECT_FALSE(race().info.has_value());
  EXPECT_THAT(replies(), IsEmpty());
}

TEST_F(TrackerTest, StateDescribesARaceThatHasPlayersButNoRaceInfo) {
  linkUp();
  // Arguments as the checks below read them: finished count, qualifying minutes, laps, track,
  // weather, wind.
  feed(staPacket(0, 0, 7, "KY2", 1, 2));
  EXPECT_FALSE(race().info.has_value()) << "no players yet";
  EXPECT_THAT(replies(), IsEmpty());

  join(3, "Ann");
  feed(staPacket(2, 0, 7, "KY2", 1, 2));
  // With a player present, the state fills in the race info and requests the host with an ISM
  // request of id 0.
  EXPECT_THAT(replies(), ElementsAre(requestReply("ISM", 0)));
  ASSERT_TRUE(race().info.has_value());
  EXPECT_EQ(race().info->track, "KY2");
  EXPECT_EQ(race().info->laps, 7);
  EXPECT_EQ(race().info->weather, 1);
  EXPECT_EQ(race().info->wind, 2);
  EXPECT_EQ(race().finishedCount, 2);

  // With race info present only the finished count is taken.
  feed(staPacket(0, 30, 0, "SO1"));
  EXPECT_THAT(replies(), IsEmpty());
  EXPECT_EQ(race().info->track, "KY2");
  EXPECT_EQ(race().finishedCount, 0);
}

TEST_F(TrackerTest, StateIsTakenOnlyOnceLinked) {
  // No linkUp() here, so the race state below arrives before the link is up.
  feed(rtpPacket());  // link state 2
  // Drains whatever the RTP packet sent, so that the check below sees only the state packet's
  // replies.
  replies();
  feed(staPacket(3, 0, 7, "KY2"));
  EXPECT_EQ(race().finishedCount, 0);
  EXPECT_THAT(replies(), IsEmpty());
}

}  // namespace
