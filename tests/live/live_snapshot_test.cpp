// The live snapshot built from a race the real tracker holds: running order,
// gaps at the last common line, lapped cars, finishers, players who left,
// qualifying, and names as people read them.
#include "live/live_snapshot.h"

#include "race/race_tracker.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Discards every output, and saveRace reports success without keeping anything, so only the
// tracker's own state is observed.
class QuietOutput : public RaceTrackerOutput {
 public:
  void sendGameText(std::string_view) override {}
  void requestRaceState() override {}
  void requestHostName() override {}
  void setCarInformation(bool) override {}
  bool saveRace(std::list<PlayerStats>&, const std::optional<RaceInfo>&) override { return true; }
};

// Seconds past 59 carry into minutes: at(63, 50) is 0:01:03.50, and at(61) is 1 minute 1 second.
RaceTime at(int seconds, int hundredths = 0) {
  return RaceTime{0, static_cast<std::uint8_t>(seconds / 60), static_cast<std::uint8_t>(seconds % 60),
                  static_cast<std::uint8_t>(hundredths)};
}

class LiveSnapshotTest : public ::testing::Test {
 protected:
  void start(std::uint8_t laps, std::uint8_t qualifyMinutes = 0) {
    // The two zeros in RaceSetup are passed as they stand. A nonzero qualifyMinutes with 0 laps
    // makes a qualifying session, as the qualifying test shows.
    tracker.raceStarts(RaceSetup{"BL1", laps, 0, 0, qualifyMinutes});
  }
  void join(std::uint8_t id, std::string_view name, std::string_view user = "user") {
    PlayerJoin join;
    join.playerId = id;
    join.playerName = name;
    join.userName = user;
    join.carName = "XFG";
    tracker.playerJoins(join);
  }
  // A whole lap: the tracker opens a lap at its first split.
  void drive(std::uint8_t id, int seconds) {
    // The split comes at a third of the lap time: drive(1, 60) splits at 20 s and ends the lap at
    // 60 s.
    tracker.split(id, 1, at(seconds / 3));
    tracker.lap(id, at(seconds));
  }
  // Lap `lap` (1-based) and node place the car in the running order.
  void place(std::uint8_t id, std::uint16_t lap, std::uint16_t node) {
    // Only lap and node are varied by the tests. The other numbers stay the same in every call.
    tracker.carSample(CarSample{id, lap, node, 5000}, 600, 20);
  }
  // The update time is fixed at 1234, and the clock reading comes from now, which the tests move
  // forward to age the session.
  LiveSnapshot snapshot(bool linked = true) { return snapshotOf(tracker.stats(), linked, clock, now, 1234); }
  // Positions are 1-based, and at() throws when the snapshot has fewer rows.
  const LiveRow& row(const LiveSnapshot& s, std::size_t position) { return s.order.at(position - 1); }

  QuietOutput output;
  RaceTracker tracker{output};
  SessionClock clock;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
};

TEST_F(LiveSnapshotTest, NoRaceShowsNoSessionAndNoOrder) {
  const LiveSnapshot s = snapshot(false);
  EXPECT_FALSE(s.linked);
  EXPECT_FALSE(s.session.has_value());
  EXPECT_TRUE(s.order.empty());
  EXPECT_EQ(s.updatedMs, 1234);
}

TEST_F(LiveSnapshotTest, RunningOrderWithGapsAtTheLastCommonLine) {
  start(5);
  join(1, "Alice");
  join(2, "Bob");
  join(3, "Carol");
  // Lap 1 splits at 21, 22 and 23 s, then the laps end at 60, 61 and 63.5 s.
  for (std::uint8_t id : {1, 2, 3}) tracker.split(id, 1, at(20 + id));
  tracker.lap(1, at(60));
  tracker.lap(2, at(61));
  tracker.lap(3, at(63, 50));
  // Lap 2: Bob's first split is 0.5 s after Alice's; Carol has not reached it.
  tracker.split(1, 1, at(20));
  tracker.split(2, 1, at(19, 50));
  // Alice at node 300 leads Bob at 290 in lap 2, and Carol at node 100 is behind both.
  place(1, 2, 300);
  place(2, 2, 290);
  place(3, 2, 100);

  const LiveSnapshot s = snapshot();
  ASSERT_EQ(s.order.size(), 3u);
  ASSERT_TRUE(s.session);
  EXPECT_EQ(s.session->kind, SessionKind::Race);
  EXPECT_EQ(s.session->laps, 5);
  EXPECT_EQ(s.session->lapsDone, 1);
  EXPECT_EQ(row(s, 1).name, "Alice");
  EXPECT_FALSE(row(s, 1).gapMs);
  EXPECT_EQ(row(s, 2).name, "Bob");
  EXPECT_EQ(row(s, 2).gapMs, 500);  // 61 + 19.5 against 60 + 20
  EXPECT_EQ(row(s, 2).intervalMs, 500);
  EXPECT_EQ(row(s, 3).name, "Carol");
  EXPECT_EQ(row(s, 3).gapMs, 3500);  // at the lap line: 63.5 against 60
  // Carol's interval is to Bob at the lap line: 63.5 − 61 = 2.5 s.
  EXPECT_EQ(row(s, 3).intervalMs, 2500);
  // splitsMs holds only the current lap's splits: Alice's 20 s in lap 2.
  EXPECT_EQ(row(s, 1).splitsMs, std::vector<std::int64_t>{20000});
  EXPECT_TRUE(row(s, 3).splitsMs.empty());
  EXPECT_EQ(row(s, 1).lastLapMs, 60000);
  EXPECT_EQ(s.bestLapMs, 60000);
  EXPECT_EQ(row(s, 2).state, DriverState::Racing);
}

TEST_F(LiveSnapshotTest, ACarALapDownIsGivenInLaps) {
  start(5);
  join(1, "Alice");
  join(2, "Bob");
  // Alice completes three 60 s laps and Bob one 90 s lap. Placed in lap 4 against lap 2, Bob is
  // two laps down, so his gap is given as gapLaps with no gapMs.
  for (int lap = 0; lap < 3; ++lap) drive(1, 60);
  drive(2, 90);
  place(1, 4, 100);
  place(2, 2, 100);
  const LiveSnapshot s = snapshot();
  EXPECT_EQ(row(s, 2).name, "Bob");
  EXPECT_EQ(row(s, 2).gapLaps, 2);
  EXPECT_FALSE(row(s, 2).gapMs);
  EXPECT_EQ(row(s, 2).laps, 1);
  // lapsDone follows the leader's completed laps, not the slowest car's.
  EXPECT_EQ(s.session->lapsDone, 3);
}

TEST_F(LiveSnapshotTest, FinishersLeadAndPlayersWhoLeftComeLast) {
  start(1);
  join(1, "Alice");
  join(2, "Bob");
  join(3, "Carol");
  tracker.lap(1, at(60));
  tracker.lap(2, at(59));
  place(1, 2, 100);
  place(2, 2, 90);
  place(3, 1, 500);
  // Alice leaves although she was placed ahead. A player who left goes last with no gap, and Bob
  // with a result leads as a finisher.
  tracker.playerLeaves(1);
  RaceResult result;
  result.playerId = 2;
  result.totalTime = at(59);
  result.pitStops = 1;
  result.position = 0;
  tracker.result(result);

  const LiveSnapshot s = snapshot();
  ASSERT_EQ(s.order.size(), 3u);
  EXPECT_EQ(row(s, 1).name, "Bob");
  EXPECT_EQ(row(s, 1).state, DriverState::Finished);
  EXPECT_EQ(row(s, 1).pits, 1);
  EXPECT_EQ(row(s, 2).name, "Carol");
  EXPECT_EQ(row(s, 2).state, DriverState::Racing);
  EXPECT_EQ(row(s, 3).name, "Alice");
  EXPECT_EQ(row(s, 3).state, DriverState::Left);
  EXPECT_FALSE(row(s, 3).gapMs);
}

TEST_F(LiveSnapshotTest, QualifyingIsOrderedByBestLapAndCountsItsMinutesDown) {
  start(0, 20);
  join(1, "Alice");
  join(2, "Bob");
  join(3, "Carol");
  // Bob's laps are 61 s and then 64 s. The order goes by best lap, so Bob leads Alice (62 s) by
  // 1000 ms, while his last lap shows 64 s.
  drive(1, 62);
  drive(2, 61);
  drive(2, 64);
  LiveSnapshot s = snapshot();
  EXPECT_EQ(s.session->kind, SessionKind::Qualifying);
  EXPECT_EQ(s.session->minutesLeft, 20);
  EXPECT_FALSE(s.session->laps);
  EXPECT_EQ(row(s, 1).name, "Bob");
  EXPECT_EQ(row(s, 1).bestLapMs, 61000);
  EXPECT_EQ(row(s, 1).lastLapMs, 64000);
  EXPECT_EQ(row(s, 2).name, "Alice");
  EXPECT_EQ(row(s, 2).gapMs, 1000);
  EXPECT_EQ(row(s, 3).name, "Carol");
  // Carol has no lap, so she comes last with no best lap.
  EXPECT_FALSE(row(s, 3).bestLapMs);
  EXPECT_EQ(s.bestLapMs, 61000);

  // After 7 min 30 s of a 20-minute session, 12.5 minutes remain and show as 13. An hour later the
  // count stops at 0 rather than going below it.
  now += std::chrono::minutes(7) + std::chrono::seconds(30);
  s = snapshot();
  EXPECT_EQ(s.session->minutesLeft, 13);
  now += std::chrono::hours(1);
  EXPECT_EQ(snapshot().session->minutesLeft, 0);
}

// With neither laps nor minutes the session is practice, and both values are empty.
TEST_F(LiveSnapshotTest, PracticeWithoutLapsOrMinutes) {
  start(0, 0);
  join(1, "Alice");
  const LiveSnapshot s = snapshot();
  EXPECT_EQ(s.session->kind, SessionKind::Practice);
  EXPECT_FALSE(s.session->laps);
  EXPECT_FALSE(s.session->minutesLeft);
}

TEST_F(LiveSnapshotTest, NamesAreDecodedAsPeopleReadThem) {
  start(3);
  // As the expected values show, the ^-codes are removed, ^d becomes a backslash, Latin-1 bytes
  // are re-encoded as UTF-8 (E9 becomes C3 A9, C5 becomes C3 85), and ^1 gives the c1 span in
  // nameHtml.
  join(1, "^1Red^7\xE9t\xE9^d", "\xC5sa");
  const LiveSnapshot s = snapshot();
  EXPECT_EQ(row(s, 1).name, "Red\xC3\xA9t\xC3\xA9\\");
  EXPECT_EQ(row(s, 1).userName, "\xC3\x85sa");
  EXPECT_NE(row(s, 1).nameHtml.find("<span class=\"c1\">Red</span>"), std::string::npos)
      << row(s, 1).nameHtml;
}

TEST_F(LiveSnapshotTest, TheSameRaceIsTheSameWhateverTheTime) {
  start(3);
  join(1, "Alice");
  const LiveSnapshot first = snapshot();
  now += std::chrono::seconds(1);
  // A different update time (9999 against 1234) and a clock one second later still make the same
  // race. A new lap or a change of link does not.
  LiveSnapshot second = snapshotOf(tracker.stats(), true, clock, now, 9999);
  EXPECT_TRUE(first.sameRace(second));
  tracker.lap(1, at(60));
  EXPECT_FALSE(first.sameRace(snapshot()));
  EXPECT_FALSE(first.sameRace(snapshot(false)));
}

}  // namespace
