// The race journal: a tracker's journal rebuilds the model it was written
// from; a torn last record is dropped at every cut; damage is told apart from
// a journal without a race; a full disk is told once and healed once space
// returns; a saved or dropped race removes its journal; a race whose link was
// lost carries on into the next link when the host runs it still, and is
// written otherwise.
#include "config/shared_state.h"
#include "race/game_texts.h"
#include "race/interrupted_race.h"
#include "race/race_journal.h"
#include "race/race_tracker.h"
#include "support/file_size_limit.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Game texts are kept for checking and saves are counted. saveRace always reports success, and the
// other requests do nothing.
class QuietOutput : public RaceTrackerOutput {
 public:
  std::vector<std::string> texts;
  int saves = 0;
  void sendGameText(std::string_view text) override { texts.emplace_back(text); }
  void requestRaceState() override {}
  void requestHostName() override {}
  void setCarInformation(bool) override {}
  bool saveRace(std::list<PlayerStats>&, const std::optional<RaceInfo>&) override {
    ++saves;
    return true;
  }
};

// Builds a RaceTime whose third field is `value` and whose other fields are zero. The tests pass
// it as split, lap and best-lap times.
RaceTime seconds(std::uint8_t value) { return RaceTime{0, 0, value, 0}; }

// Each player joins with the same user and car. The start order is one below the id, so ids 1, 2
// and 3 start 0, 1 and 2.
void join(RaceTracker& tracker, std::uint8_t id, std::string_view name) {
  PlayerJoin join;
  join.playerId = id;
  join.playerName = name;
  join.userName = "user";
  join.carName = "XRT";
  join.startOrder = static_cast<std::uint8_t>(id - 1);
  tracker.playerJoins(join);
}

// Later rows differ from this setup only in the track, in 6 for the 5, or in 20 for the last
// field. Those differences are what make the host's race "another".
const RaceSetup kFiveLaps{"BL1", 5, 1, 2, 0};

// A race with the changes the journal must carry: splits with speeds from
// the next sample, laps, a pit reset and a rejoin, a leave, a driver change,
// results (the last change of each player, so every sampled speed rides on
// a record).
void driveRace(RaceTracker& tracker, bool results = true) {
  // Each car, on each lap, gets these calls in turn: a sample at node 10, a split, a sample at
  // node 50, a lap, and a sample at node 6 of the next lap. Each split and lap therefore has a
  // later sample to take its speed from. Car 2 on lap 1 is sampled at 103, 112 and 120. The 100
  // and 5 passed with every sample come back as the journal's node count and finish node.
  tracker.raceStarts(kFiveLaps);
  tracker.hostName("Host");
  join(tracker, 1, "Alpha");
  join(tracker, 2, "Bravo");
  join(tracker, 3, "Charlie");
  for (std::uint16_t lap = 1; lap <= 3; ++lap) {
    for (std::uint8_t id = 1; id <= 3; ++id) {
      tracker.carSample(CarSample{id, lap, 10, static_cast<std::uint16_t>(100 + id + lap)}, 100, 5);
      tracker.split(id, 1, seconds(static_cast<std::uint8_t>(20 + id)));
      tracker.carSample(CarSample{id, lap, 50, static_cast<std::uint16_t>(110 + id)}, 100, 5);
      tracker.lap(id, seconds(static_cast<std::uint8_t>(40 + id + lap)));
      tracker.carSample(CarSample{id, static_cast<std::uint16_t>(lap + 1), 6, 120}, 100, 5);
    }
  }
  // After three laps, player 2's driver changes and player 3 leaves. With `results` false the race
  // stops here, unfinished.
  tracker.driverChanges(2, "other");
  tracker.playerLeaves(3);
  if (!results) return;
  // Player 1 gets a result with the default position and player 2 gets position 1. Charlie, who
  // left, gets position 2 through the call that goes by name.
  RaceResult result;
  result.playerId = 1;
  result.totalTime = RaceTime{0, 2, 10, 0};
  result.bestLap = seconds(42);
  tracker.result(result);
  result.playerId = 2;
  result.position = 1;
  tracker.result(result);
  result.position = 2;
  tracker.resultOfPlayerWhoLeft("Charlie", result);
}

// Players are compared pairwise in list order, so both sides must hold them in the same order. The
// ASSERTs on sizes stop the walk before it steps past the shorter list. Of a result, only the
// position is compared.
void expectSameRace(const RaceStats& expected, const RaceStats& actual) {
  ASSERT_EQ(expected.info.has_value(), actual.info.has_value());
  if (expected.info) {
    EXPECT_EQ(expected.info->track, actual.info->track);
    EXPECT_EQ(expected.info->laps, actual.info->laps);
    EXPECT_EQ(expected.info->weather, actual.info->weather);
    EXPECT_EQ(expected.info->wind, actual.info->wind);
    EXPECT_EQ(expected.info->host, actual.info->host);
  }
  ASSERT_EQ(expected.players.size(), actual.players.size());
  auto other = actual.players.begin();
  for (const PlayerStats& player : expected.players) {
    SCOPED_TRACE(player.name);
    EXPECT_EQ(player.id, other->id);
    EXPECT_EQ(player.name, other->name);
    EXPECT_EQ(player.userName, other->userName);
    EXPECT_EQ(player.carName, other->carName);
    EXPECT_EQ(player.startOrder, other->startOrder);
    EXPECT_EQ(player.bestSpeed, other->bestSpeed);
    EXPECT_EQ(player.firstLap, other->firstLap);
    EXPECT_EQ(player.bestLap, other->bestLap);
    ASSERT_EQ(player.result.has_value(), other->result.has_value());
    if (player.result) {
      EXPECT_EQ(player.result->position, other->result->position);
    }
    ASSERT_EQ(player.laps.size(), other->laps.size());
    for (std::size_t lap = 0; lap < player.laps.size(); ++lap) {
      SCOPED_TRACE(lap);
      EXPECT_EQ(player.laps[lap].time, other->laps[lap].time);
      EXPECT_EQ(player.laps[lap].speed, other->laps[lap].speed);
      EXPECT_EQ(player.laps[lap].position, other->laps[lap].position);
      ASSERT_EQ(player.laps[lap].splits.size(), other->laps[lap].splits.size());
      for (std::size_t split = 0; split < player.laps[lap].splits.size(); ++split) {
        EXPECT_EQ(player.laps[lap].splits[split].time, other->laps[lap].splits[split].time);
        EXPECT_EQ(player.laps[lap].splits[split].speed, other->laps[lap].splits[split].speed);
        EXPECT_EQ(player.laps[lap].splits[split].position, other->laps[lap].splits[split].position);
      }
    }
    ++other;
  }
}

class RaceJournalTest : public ::testing::Test {
 protected:
  // A race left unsettled by an earlier test is claimed and settled until none remains. The final
  // settle runs even when nothing was claimed.
  void SetUp() override {
    setSimulatorRunning(true);
    setRaceJournal(&journal);
    setInterruptedRaceWriter(nullptr);
    while (claimInterruptedRace()) interruptedRaceSettled();
    interruptedRaceSettled();
  }
  // The journal is uninstalled first. Leftover races are then drained the same way as in SetUp,
  // and the simulator is marked stopped last.
  void TearDown() override {
    setRaceJournal(nullptr);
    while (claimInterruptedRace()) interruptedRaceSettled();
    interruptedRaceSettled();
    setSimulatorRunning(false);
  }
  std::string journalBytes() const { return readFileBytes(journalPath); }

  ScratchFolder folder;
  // Members are built in declaration order. The folder comes first, the path uses the folder, and
  // the journal uses the path.
  fs::path journalPath = folder.path() / ".race-journal";
  RaceJournal journal{journalPath.string()};
  QuietOutput output;
};

// The replay must give status Whole, the tracker's own non-zero race id, the node count and finish
// node passed with each sample, and the same players and laps.
TEST_F(RaceJournalTest, ReplayRebuildsTheModelTheTrackerHolds) {
  RaceTracker tracker(output);
  driveRace(tracker);
  const JournalRead read = readJournal(journalBytes());
  EXPECT_EQ(JournalRead::Whole, read.status);
  EXPECT_EQ(tracker.raceId(), read.race.raceId);
  EXPECT_NE(0u, read.race.raceId);
  EXPECT_EQ(100, read.race.stats.nodeCount);
  EXPECT_EQ(5, read.race.stats.finishNode);
  expectSameRace(tracker.stats(), read.race.stats);
}

// The split's speed comes from the following sample, 9100 at node 50. The lap's speed comes from
// the first sample after the lap, 8800 at node 8. That fill grows the journal at once. Samples at
// nodes 9 to 19 change nothing already filled, so the size stays put.
TEST_F(RaceJournalTest, ASpeedTheNextSampleFillsInIsJournalledOnceWithoutWaitingForTheNextRecord) {
  RaceTracker tracker(output);
  tracker.raceStarts(kFiveLaps);
  join(tracker, 1, "Alpha");
  tracker.split(1, 1, seconds(20));
  tracker.carSample(CarSample{1, 1, 50, 9100}, 100, 5);
  tracker.lap(1, seconds(40));
  const std::size_t afterLap = journalBytes().size();
  tracker.carSample(CarSample{1, 2, 8, 8800}, 100, 5);
  const std::size_t afterFill = journalBytes().size();
  EXPECT_GT(afterFill, afterLap);
  for (std::uint16_t node = 9; node < 20; ++node) tracker.carSample(CarSample{1, 2, node, 9900}, 100, 5);
  EXPECT_EQ(afterFill, journalBytes().size());  // samples that fill nothing write nothing
  const JournalRead read = readJournal(journalBytes());
  const LapRecord& lap = read.race.stats.players.front().laps.front();
  EXPECT_EQ(8800, lap.speed);
  EXPECT_EQ(9100, lap.splits.front().speed);
}

// Pitting out of a lapped race clears player 1's laps. The rejoin under id 7 then adds one new
// lap. Only replaying both steps in their order leaves exactly that one lap.
TEST_F(RaceJournalTest, APitResetAndARejoinReplayAsTheyHappened) {
  RaceTracker tracker(output);
  tracker.raceStarts(kFiveLaps);
  join(tracker, 1, "Alpha");
  tracker.split(1, 1, seconds(20));
  tracker.lap(1, seconds(40));
  tracker.playerPits(1);  // out of a lapped race: laps gone
  join(tracker, 7, "Alpha");
  tracker.split(7, 1, seconds(21));
  const JournalRead read = readJournal(journalBytes());
  expectSameRace(tracker.stats(), read.race.stats);
  EXPECT_EQ(1u, read.race.stats.players.front().laps.size());
}

// driveRace ends with results, so the later split is ignored and only raceState adds a record.
// Every cut from the end of `whole` to one byte short of `longer` is tried. The exact cut reads
// Whole and every longer cut reads TornTail. All keep finishedCount 0 and the race as it was
// before; only the full bytes give 2.
TEST_F(RaceJournalTest, ACutInTheLastRecordKeepsEverythingBeforeIt) {
  RaceTracker tracker(output);
  driveRace(tracker);
  const std::string whole = journalBytes();
  tracker.split(1, 1, seconds(30));    // after a result: frozen, nothing written
  tracker.raceState(2, kFiveLaps);  // the last record: the finished count
  const std::string longer = journalBytes();
  ASSERT_GT(longer.size(), whole.size());
  const JournalRead before = readJournal(whole);
  for (std::size_t cut = whole.size(); cut < longer.size(); ++cut) {
    SCOPED_TRACE(cut);
    const JournalRead read = readJournal(longer.substr(0, cut));
    EXPECT_EQ(cut == whole.size() ? JournalRead::Whole : JournalRead::TornTail, read.status);
    EXPECT_EQ(before.race.raceId, read.race.raceId);
    EXPECT_EQ(0, read.race.stats.finishedCount);
    expectSameRace(before.race.stats, read.race.stats);
  }
  EXPECT_EQ(2, readJournal(longer).race.stats.finishedCount);
}

// Flipping bit 0x40 of any one byte of the last record reads as TornTail. That record's
// finishedCount of 2 is lost, and all three players stay.
TEST_F(RaceJournalTest, ADamagedByteInTheLastRecordDropsOnlyThatRecord) {
  RaceTracker tracker(output);
  driveRace(tracker);
  const std::size_t earlier = journalBytes().size();
  tracker.raceState(2, kFiveLaps);
  const std::string bytes = journalBytes();
  for (std::size_t at = earlier; at < bytes.size(); ++at) {
    SCOPED_TRACE(at);
    std::string damaged = bytes;
    damaged[at] = static_cast<char>(damaged[at] ^ 0x40);
    const JournalRead read = readJournal(damaged);
    EXPECT_EQ(JournalRead::TornTail, read.status);
    EXPECT_EQ(0, read.race.stats.finishedCount);
    EXPECT_EQ(3u, read.race.stats.players.size());
  }
}

// The bytes hold a journal whose race has started but has no players. Up to eight bytes, including
// none, read as Empty. Twelve bytes, a cut first record, read as Unreadable rather than TornTail,
// as do plain text and a journal whose first five bytes are swapped. No row yields any players.
TEST_F(RaceJournalTest, WhatIsNotAJournalIsToldFromAJournalWithoutARace) {
  RaceTracker tracker(output);
  tracker.raceStarts(kFiveLaps);
  const std::string bytes = journalBytes();
  struct Case {
    const char* what;
    std::string bytes;
    JournalRead::Status status;
  } cases[] = {
      {"nothing", "", JournalRead::Empty},
      {"the header cut", bytes.substr(0, 5), JournalRead::Empty},
      {"the header only", bytes.substr(0, 8), JournalRead::Empty},
      {"the first record cut", bytes.substr(0, 12), JournalRead::Unreadable},
      {"text", "these are not the bytes of a journal", JournalRead::Unreadable},
      {"another version", "TBRJ\x02" + bytes.substr(5), JournalRead::Unreadable},
      {"a race without players", bytes, JournalRead::Whole},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    const JournalRead read = readJournal(each.bytes);
    EXPECT_EQ(each.status, read.status);
    EXPECT_TRUE(read.race.stats.players.empty());
  }
}

// Each ending removes the journal file. A tracker not deactivated then starts a new race with
// Delta, which must get another race id and only Delta. linkEnds closes that race before the next
// row.
TEST_F(RaceJournalTest, ASavedOrDroppedRaceRemovesItsJournalAndTheNextRaceIsAnother) {
  struct Case {
    const char* what;
    void (*end)(RaceTracker&);
  } cases[] = {
      {"race end", [](RaceTracker& t) { t.raceEnds(); }},
      {"vote to restart", [](RaceTracker& t) { t.voteAction(3); }},
      {"!delete", [](RaceTracker& t) { t.chatLine("!delete"); }},
      {"!deactivate", [](RaceTracker& t) { t.chatLine("!deactivate"); }},
      {"link end", [](RaceTracker& t) { t.linkEnds(); }},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    RaceTracker tracker(output);
    driveRace(tracker);
    const std::uint64_t firstRace = tracker.raceId();
    ASSERT_TRUE(fs::exists(journalPath));
    each.end(tracker);
    EXPECT_FALSE(fs::exists(journalPath));
    if (tracker.deactivated()) continue;
    tracker.raceStarts(kFiveLaps);
    join(tracker, 4, "Delta");
    const JournalRead read = readJournal(journalBytes());
    EXPECT_NE(firstRace, read.race.raceId);
    ASSERT_EQ(1u, read.race.stats.players.size());
    EXPECT_EQ("Delta", read.race.stats.players.front().name);
    tracker.linkEnds();
  }
}

// The folder in the journal's path does not exist yet. The first records create it, and no game
// text is sent. The fixture's journal is put back so the shared pointer no longer names `late`
// once it goes out of scope.
TEST_F(RaceJournalTest, TheStatsFolderIsMadeWithTheFirstRecord) {
  const fs::path inFolder = folder.path() / "xmlstats" / ".race-journal";
  RaceJournal late(inFolder.string());
  setRaceJournal(&late);
  RaceTracker tracker(output);
  tracker.raceStarts(kFiveLaps);
  join(tracker, 1, "Alpha");
  EXPECT_EQ(JournalRead::Whole, readJournal(readFileBytes(inFolder)).status);
  EXPECT_TRUE(output.texts.empty());
  tracker.linkEnds();
  setRaceJournal(&journal);
}

// "!save" calls saveRace once. The race keeps its id and its journal.
TEST_F(RaceJournalTest, SaveCommandKeepsTheRaceAndItsJournal) {
  RaceTracker tracker(output);
  driveRace(tracker);
  const std::uint64_t race = tracker.raceId();
  tracker.chatLine("!save");
  EXPECT_EQ(1, output.saves);
  EXPECT_EQ(race, tracker.raceId());
  EXPECT_EQ(race, readJournal(journalBytes()).race.raceId);
}

// The file may grow only 20 bytes past its current size, so the four laps' writes fail. The
// failure text is still sent exactly once, and the tracker keeps all four laps. The test is
// skipped where no such limit can be set.
TEST_F(RaceJournalTest, AFullDiskIsToldOnceAndTheJournalHealsWhenSpaceReturns) {
  RaceTracker tracker(output);
  tracker.raceStarts(kFiveLaps);
  join(tracker, 1, "Alpha");
  const std::size_t size = journalBytes().size();
  {
    FileSizeLimit full(size + 20);
    if (!full.active()) GTEST_SKIP() << "no file size limit on this platform";
    for (std::uint8_t lap = 1; lap <= 4; ++lap) {
      tracker.split(1, 1, seconds(20));
      tracker.lap(1, seconds(static_cast<std::uint8_t>(40 + lap)));
    }
  }
  const std::string told(kRecordingFailedText);
  EXPECT_EQ(1, std::count(output.texts.begin(), output.texts.end(), told));
  EXPECT_EQ(4u, tracker.stats().players.front().laps.size());
  // Space is back: the next change writes the whole race afresh.
  tracker.split(1, 1, seconds(21));
  const JournalRead read = readJournal(journalBytes());
  EXPECT_EQ(JournalRead::Whole, read.status);
  expectSameRace(tracker.stats(), read.race.stats);
}

// The new link's handshake: the host's players, its race, then its state.
void handshake(RaceTracker& tracker, const RaceSetup& setup, bool racing,
               const std::vector<std::pair<std::uint8_t, std::string>>& players) {
  // The new link's replay arrives in this order: handshakeBegins, the host's players, its race
  // start if racing, a race state with 0 finished, then the host's state.
  tracker.handshakeBegins();
  for (const auto& [id, name] : players) join(tracker, id, name);
  if (racing) tracker.raceStarts(setup);
  tracker.raceState(0, setup);
  tracker.hostState(racing, setup);
}

// Copies of each race handed to captureWrite are kept here. A plain function keeps nothing of its
// own, so the list is global and each row clears it.
std::vector<InterruptedRace> written;
void captureWrite(InterruptedRace& race) { written.push_back(race); }

// The first tracker loses its link mid-race after Bravo leaves. Nothing is saved, the tracker is
// emptied, and the race waits unsettled. The second link's pre-handshake sample and split are
// held. The same setup with Alpha under id 1 then takes the race up under the same id. Alpha gets
// a fourth lap from the 25-second split, and Echo joins as a fourth player. One more split must
// replay to the same race, and raceEnds saves it once.
TEST_F(RaceJournalTest, ALostLinkCarriesOnWhenTheHostRunsTheSameRace) {
  RaceTracker first(output);
  driveRace(first, false);
  first.playerLeaves(2);  // gone before the link drops
  const RaceStats before = first.stats();
  const std::uint64_t race = first.raceId();
  first.linkLost();
  EXPECT_EQ(0, output.saves);
  EXPECT_TRUE(first.stats().players.empty());
  EXPECT_TRUE(interruptedRaceUnsettled());
  // The journal is the waiting race's: the new link writes nothing to it
  // before the handshake settles the race.
  const std::string kept = journalBytes();
  RaceTracker second(output);
  second.handshakeBegins();
  join(second, 1, "Alpha");
  EXPECT_EQ(kept, journalBytes());
  // What the host sends before its state is in the race taken up; its car
  // samples are placed with the track's nodes the race knew.
  second.carSample(CarSample{1, 4, 30, 9000}, 0, 0);
  second.split(1, 1, seconds(25));
  handshake(second, kFiveLaps, true, {{1, "Alpha"}, {9, "Echo"}});
  EXPECT_FALSE(interruptedRaceUnsettled());
  EXPECT_EQ(race, second.raceId());
  ASSERT_EQ(4u, second.stats().players.size());
  EXPECT_EQ(4u, second.stats().players.front().laps.size());
  EXPECT_EQ("Echo", second.stats().players.back().name);
  EXPECT_EQ(seconds(25), second.stats().players.front().laps.back().splits.front().time);
  EXPECT_EQ(1, second.stats().players.front().laps.back().splits.front().position);
  EXPECT_EQ(-1, std::next(second.stats().players.begin(), 2)->id);  // Charlie left meanwhile
  second.split(1, 2, seconds(33));
  const JournalRead read = readJournal(journalBytes());
  EXPECT_EQ(race, read.race.raceId);
  expectSameRace(second.stats(), read.race.stats);
  second.raceEnds();
  EXPECT_EQ(1, output.saves);
}

// Each row differs from the driven race in one way. Every one makes the waiting race be written
// exactly once through captureWrite, with its id, three players and three laps, not marked as from
// an earlier run. The second tracker then starts empty, and a join opens a new race with a new id
// in the journal.
TEST_F(RaceJournalTest, ALostLinkIsWrittenWhenTheHostRunsAnotherRace) {
  setInterruptedRaceWriter(captureWrite);
  struct Case {
    const char* what;
    RaceSetup setup;
    bool racing;
    std::vector<std::pair<std::uint8_t, std::string>> players;
  } cases[] = {
      {"no race", kFiveLaps, false, {{1, "Alpha"}}},
      {"another track", RaceSetup{"AS3", 5, 1, 2, 0}, true, {{1, "Alpha"}}},
      {"other laps", RaceSetup{"BL1", 6, 1, 2, 0}, true, {{1, "Alpha"}}},
      {"qualifying", RaceSetup{"BL1", 5, 1, 2, 20}, true, {{1, "Alpha"}}},
      {"another player under the id", kFiveLaps, true, {{1, "Zulu"}}},
      {"no player of the race", kFiveLaps, true, {{9, "Echo"}}},
  };
  for (const Case& each : cases) {
    SCOPED_TRACE(each.what);
    written.clear();
    RaceTracker first(output);
    driveRace(first);
    const std::uint64_t race = first.raceId();
    first.linkLost();
    RaceTracker second(output);
    handshake(second, each.setup, each.racing, each.players);
    ASSERT_EQ(1u, written.size());
    EXPECT_EQ(race, written.front().race.raceId);
    EXPECT_FALSE(written.front().fromEarlierRun);
    EXPECT_EQ(3u, written.front().race.stats.players.size());
    EXPECT_EQ(3u, written.front().race.stats.players.front().laps.size());
    EXPECT_FALSE(interruptedRaceUnsettled());
    // The host's race is asked for again and recorded as a race of its own.
    EXPECT_TRUE(second.stats().players.empty());
    join(second, 1, each.players.front().second);
    EXPECT_NE(race, second.raceId());
    EXPECT_EQ(second.raceId(), readJournal(journalBytes()).race.raceId);
    second.linkEnds();
  }
}

// Right after the link is lost, the first call returns nothing and the second hands over the race.
// A third call returns nothing, although the race stays unsettled.
TEST_F(RaceJournalTest, AWaitingRaceIsHandedOverAtTheTickAfterNext) {
  RaceTracker tracker(output);
  driveRace(tracker);
  tracker.linkLost();
  EXPECT_FALSE(interruptedRaceAfterTick());
  const std::optional<InterruptedRace> race = interruptedRaceAfterTick();
  ASSERT_TRUE(race);
  EXPECT_EQ(3u, race->race.stats.players.size());
  EXPECT_TRUE(interruptedRaceUnsettled());  // claimed, not yet written
  EXPECT_FALSE(interruptedRaceAfterTick());
}

// With the simulator stopped, a lost link is saved at once through saveRace. Nothing is left
// waiting, and the journal is removed.
TEST_F(RaceJournalTest, ALinkLostWhenTheProgramStopsIsWrittenAtOnce) {
  RaceTracker tracker(output);
  driveRace(tracker);
  setSimulatorRunning(false);
  tracker.linkLost();
  EXPECT_EQ(1, output.saves);
  EXPECT_FALSE(interruptedRaceUnsettled());
  EXPECT_FALSE(fs::exists(journalPath));
}

}  // namespace
