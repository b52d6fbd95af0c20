// Nothing saved is lost afterwards: another race's file of the same name is
// kept (a free name beside it), a race saved again replaces its own file,
// the upload queue outlives the process, and a journal left by a process
// that died is taken up at start-up (written and logged as recovered, or
// moved aside when it cannot be read).
#include "config/settings.h"
#include "config/shared_state.h"
#include "output/race_recovery.h"
#include "output/saved_races.h"
#include "output/stats_file.h"
#include "race/interrupted_race.h"
#include "race/race_journal.h"
#include "system/clock.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

// Every player has id 3 and one 0:31 split per lap; lap i takes 1:0i, so the laps differ and a
// different lap count gives different file contents.
std::list<PlayerStats> playerWithLaps(const std::string& name, std::size_t laps) {
  PlayerStats player;
  player.id = 3;
  player.name = name;
  player.carName = "XRT";
  for (std::size_t i = 0; i < laps; ++i) {
    LapRecord& lap = player.laps.emplace_back();
    lap.time = RaceTime{0, 1, static_cast<std::uint8_t>(i), 0};
    lap.splits.push_back(SplitRecord{RaceTime{0, 0, 31, 0}, 120, 1});
  }
  return {player};
}

// Only track and lap count are set; with outputname "[TRACK]_[TIME].xml" the track puts "BL1_" at
// the start of each file name.
std::optional<RaceInfo> race() {
  RaceInfo info;
  info.track = "BL1";
  info.laps = 5;
  return info;
}

// Empties the queue of stats files waiting for upload, so no test inherits or leaves queued paths.
void drainPendingFiles() {
  while (takePendingStatsFile()) {
  }
}

class SavedRaces : public ::testing::Test {
 protected:
  void SetUp() override {
    setFixedLocalTime(LocalTime{2006, 11, 21, 12, 6, 46});
    drainPendingFiles();
    // An empty insimversion is the case the first StartUp test handles as the text protocol; "9"
    // is used for binary InSim.
    useSettings("");
  }
  void useSettings(const std::string& insimversion) {
    Settings settings;
    settings.outputpath = output.path().string();
    // At the fixed 12:06:46, [TIME] gives "1206", so every save within that minute asks for
    // "BL1_1206.xml".
    settings.outputname = "[TRACK]_[TIME].xml";
    settings.insimversion = insimversion;
    replaceSettings(settings);
  }
  void TearDown() override {
    setFixedLocalTime(std::nullopt);
    replaceSettings(Settings());
    drainPendingFiles();
    // Clears the journal and the interrupted-race writer, then settles every claimable interrupted
    // race, so none carries into the next test.
    setRaceJournal(nullptr);
    setInterruptedRaceWriter(nullptr);
    while (claimInterruptedRace()) interruptedRaceSettled();
  }
  // Full path of a name inside the output folder, in the form statsFilePathFor and the upload
  // queue return.
  std::string inOutput(const std::string& name) const { return (output.path() / name).string(); }

  ScratchFolder output;
};

TEST_F(SavedRaces, AnotherRacesFileKeepsItsNameAndTheSameRaceReplacesItsOwn) {
  const std::string taken = inOutput("BL1.xml");
  // A file on disk with no race remembered for it.
  writeFileBytes(taken, "a file no race is known for");
  // race2.xml belongs to race 2 and race2-2.xml to race 7, so a third race must move on to
  // race2-3.xml.
  rememberStatsFileRace(inOutput("race2.xml"), 2);
  writeFileBytes(inOutput("race2.xml"), "x");
  writeFileBytes(inOutput("race2-2.xml"), "x");
  rememberStatsFileRace(inOutput("race2-2.xml"), 7);
  // A name without an extension, so the free-name suffix goes at its end.
  writeFileBytes(inOutput("noext"), "x");
  const struct {
    std::string path;
    std::uint64_t raceId;
    std::string expected;
  } cases[] = {
      {inOutput("free.xml"), 5, inOutput("free.xml")},
      {taken, 5, inOutput("BL1-2.xml")},
      {taken, 0, taken},  // a race not known replaces, as saves always did
      {inOutput("race2.xml"), 2, inOutput("race2.xml")},
      {inOutput("race2.xml"), 7, inOutput("race2-2.xml")},
      {inOutput("race2.xml"), 9, inOutput("race2-3.xml")},
      {inOutput("noext"), 9, inOutput("noext-2")},
      {output.withSeparator(), 9, output.withSeparator()},  // no name: nothing to free
  };
  // A path that is free, or already holds the same race, comes back unchanged; a path held by
  // another race gets the first free "-N" before the extension, counting from 2; race id 0 always
  // takes the path as asked.
  for (const auto& each : cases) {
    SCOPED_TRACE(each.path + " " + std::to_string(each.raceId));
    EXPECT_EQ(each.expected, statsFilePathFor(each.path, each.raceId));
  }
}

TEST_F(SavedRaces, TwoRacesSavedUnderOneNameInOneMinuteAreBothKept) {
  std::list<PlayerStats> first = playerWithLaps("First", 2);
  std::list<PlayerStats> second = playerWithLaps("Second", 3);
  // The third argument is the race id; 11 and 12 differ, so the second race cannot take the first
  // race's name.
  ASSERT_TRUE(writeStats(first, race(), 11));
  ASSERT_TRUE(writeStats(second, race(), 12));
  std::list<PlayerStats> firstAgain = playerWithLaps("First", 4);
  // Race 11 again at the same minute: its own BL1_1206.xml is overwritten, not a third file.
  ASSERT_TRUE(writeStats(firstAgain, race(), 11));  // saved again: its own file
  EXPECT_NE(std::string::npos, readFileBytes(inOutput("BL1_1206.xml")).find("First"));
  EXPECT_NE(std::string::npos, readFileBytes(inOutput("BL1_1206-2.xml")).find("Second"));
  EXPECT_FALSE(fs::exists(inOutput("BL1_1206-3.xml")));
  // The queue holds files in save order and only once each; saving race 11 again added no entry.
  EXPECT_EQ(inOutput("BL1_1206.xml"), takePendingStatsFile());
  EXPECT_EQ(inOutput("BL1_1206-2.xml"), takePendingStatsFile());
  EXPECT_FALSE(takePendingStatsFile());
}

TEST_F(SavedRaces, FilesWaitingForTheirUploadOutliveTheProcess) {
  std::list<PlayerStats> first = playerWithLaps("First", 2);
  std::list<PlayerStats> second = playerWithLaps("Second", 2);
  ASSERT_TRUE(writeStats(first, race(), 21));
  // Moving the clock a minute gives the second race BL1_1207.xml.
  setFixedLocalTime(LocalTime{2006, 11, 21, 12, 7, 0});
  ASSERT_TRUE(writeStats(second, race(), 22));
  // Saving race 22 again before its upload still leaves one waiting entry.
  ASSERT_TRUE(writeStats(second, race(), 22));  // saved again before its upload
  // The waiting list is read back by folder, as a new process would read it.
  const std::string folder = output.withSeparator();
  EXPECT_EQ((std::vector<std::string>{inOutput("BL1_1206.xml"), inOutput("BL1_1207.xml")}),
            waitingUploads(folder));
  forgetWaitingUpload(inOutput("BL1_1206.xml"));
  EXPECT_EQ(std::vector<std::string>{inOutput("BL1_1207.xml")}, waitingUploads(folder));
  // A waiting file that is gone from disk is no longer listed.
  fs::remove(inOutput("BL1_1207.xml"));
  EXPECT_TRUE(waitingUploads(folder).empty());
}

class StartUp : public SavedRaces {
 protected:
  void SetUp() override {
    SavedRaces::SetUp();
    // The journal lives in the output folder, at the path journalPathIn gives for it.
    journalPath = journalPathIn(output.withSeparator());
  }
  void leaveJournal(const std::list<PlayerStats>& players) {
    RaceStats stats;
    stats.players = players;
    stats.info = race();
    // Race id 77 is recorded in the snapshot; the file is what a process that died mid-race would
    // have left.
    writeFileBytes(journalPath, journalSnapshot(stats, 77));
  }
  // The log goes to log.txt in logFolder, the folder made current.
  std::string log() const { return readFileBytes(logFolder.path() / "log.txt"); }

  ScratchFolder logFolder{ScratchFolder::MakeCurrent};
  std::string journalPath;
};

TEST_F(StartUp, AJournalLeftOverTheTextProtocolIsWrittenAtOnceAndLoggedAsRecovered) {
  leaveJournal(playerWithLaps("Left", 3));
  startRaceRecording();
  const std::string file = inOutput("BL1_1206.xml");
  EXPECT_EQ(file, takePendingStatsFile());
  EXPECT_NE(std::string::npos, readFileBytes(file).find("Left"));
  EXPECT_NE(std::string::npos, log().find("Stats file " + file + " was recovered after an interruption"));
  // Once written, the journal is deleted and no interrupted race is left waiting.
  EXPECT_FALSE(fs::exists(journalPath));
  EXPECT_FALSE(interruptedRaceUnsettled());
}

TEST_F(StartUp, AJournalLeftOverBinaryInSimWaitsForTheFirstLink) {
  useSettings("9");
  leaveJournal(playerWithLaps("Left", 3));
  startRaceRecording();
  EXPECT_FALSE(takePendingStatsFile());
  EXPECT_TRUE(interruptedRaceUnsettled());
  EXPECT_TRUE(fs::exists(journalPath));
  // The first tick after start-up still waits for a link; only the second writes the race.
  settleInterruptedRaceAfterTick();
  EXPECT_FALSE(takePendingStatsFile());
  settleInterruptedRaceAfterTick();  // no link claimed it: written
  EXPECT_EQ(inOutput("BL1_1206.xml"), takePendingStatsFile());
  EXPECT_FALSE(fs::exists(journalPath));
  EXPECT_NE(std::string::npos, log().find("was recovered after an interruption"));
}

TEST_F(StartUp, AJournalThatCannotBeReadIsMovedAsideAndLogged) {
  writeFileBytes(journalPath, "not a journal at all");
  startRaceRecording();
  EXPECT_FALSE(fs::exists(journalPath));
  std::size_t aside = 0;
  for (const auto& entry : fs::directory_iterator(output.path())) {
    // The moved file keeps the prefix ".race-journal.unreadable-" and its bytes unchanged.
    if (entry.path().filename().string().rfind(".race-journal.unreadable-", 0) == 0) {
      ++aside;
      EXPECT_EQ("not a journal at all", readFileBytes(entry.path()));
    }
  }
  EXPECT_EQ(1u, aside);
  EXPECT_NE(std::string::npos, log().find("could not be read"));
  // An unreadable journal queues nothing for upload.
  EXPECT_FALSE(takePendingStatsFile());
}

TEST_F(StartUp, UploadsLeftByAStoppedProcessAreQueuedAgain) {
  std::list<PlayerStats> players = playerWithLaps("Waiting", 2);
  ASSERT_TRUE(writeStats(players, race(), 31));
  // Empties the in-memory queue only; the on-disk waiting list still names the file, and start-up
  // reads it back.
  drainPendingFiles();  // the process dies before its upload
  startRaceRecording();
  EXPECT_EQ(inOutput("BL1_1206.xml"), takePendingStatsFile());
  // The file is queued again exactly once.
  EXPECT_FALSE(takePendingStatsFile());
}

}  // namespace
