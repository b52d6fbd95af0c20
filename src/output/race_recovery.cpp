// Taking up what a process that died left in the stats folder, and writing
// races that wait for a link in vain. GUI/main thread (start-up, tick, stop)
// or the network thread (a race the new link does not carry on).
#include "output/race_recovery.h"

#include "config/settings.h"
#include "config/shared_state.h"
#include "output/saved_races.h"
#include "output/stats_document.h"
#include "output/stats_file.h"
#include "system/clock.h"
#include "system/durable_file.h"
#include "system/file_system.h"
#include "system/log_file.h"

#include <cstdio>
#include <memory>

namespace {

constexpr const char* kJournalName = ".race-journal";

// A path beside `path` that nothing uses yet.
std::string asidePath(const std::string& path, const std::string& why) {
  std::string aside = path + "." + why + "-" + localDateText("yyMMdd") + localTimeText("HHmm");
  for (int number = 2; pathExists(aside); ++number) aside = path + "." + why + "-" + std::to_string(number);
  return aside;
}

void keepJournalAside(const std::string& journal, const std::string& why, const std::string& message) {
  const std::string aside = asidePath(journal, why);
  if (std::rename(journal.c_str(), aside.c_str()) == 0) {
    writeLog(message + "; it was kept as " + aside);
  } else {
    writeLog(message + "; it could not be moved aside and stays as " + journal);
  }
}

void takeUpLeftJournal(const std::string& journal) {
  std::string bytes;
  if (!readWholeFile(journal, bytes)) return;
  JournalRead read = readJournal(bytes);
  if (read.status == JournalRead::Unreadable) {
    keepJournalAside(journal, "unreadable", "The race journal " + journal + " could not be read");
    return;
  }
  if (read.race.stats.players.empty()) {
    removeFile(journal);
    return;
  }
  InterruptedRace race;
  race.race = std::move(read.race);
  race.fromEarlierRun = true;
  const LinkProtocol protocol = linkProtocol();
  if (protocol == LinkProtocol::BinaryTcp || protocol == LinkProtocol::BinaryUdp) {
    keepInterruptedRace(std::move(race));
  } else {
    writeInterruptedRaceFile(race);
  }
}

void requeueUploads(const std::string& statsFolder) {
  for (const std::string& path : waitingUploads(statsFolder)) setPendingStatsFile(path);
}

}  // namespace

std::string journalPathIn(const std::string& statsFolder) { return statsFolder + kJournalName; }

void startRaceRecording() {
  // Nothing is created at start: the folder comes with the first journal or file.
  const std::string folder = statsFolderName();
  // Made again at every call, so the journal follows the stats folder; no
  // tracker exists yet.
  static std::unique_ptr<RaceJournal> journal;
  journal = std::make_unique<RaceJournal>(journalPathIn(folder));
  setRaceJournal(journal.get());
  setInterruptedRaceWriter(writeInterruptedRaceFile);
  requeueUploads(folder);
  takeUpLeftJournal(journal->path());
}

void settleInterruptedRaceAfterTick() {
  if (std::optional<InterruptedRace> race = interruptedRaceAfterTick()) writeInterruptedRace(*race);
}

void settleInterruptedRaceNow() {
  if (std::optional<InterruptedRace> race = claimInterruptedRace()) writeInterruptedRace(*race);
}

void writeInterruptedRaceFile(InterruptedRace& race) {
  RaceJournal* journal = raceJournal();
  std::list<PlayerStats>& players = race.race.stats.players;
  const bool worthSaving = !players.empty() && splitCount(players) != 0;
  const std::optional<std::string> path = saveRaceStats(players, race.race.stats.info, race.race.raceId);
  if (path && race.fromEarlierRun) writeLog("Stats file " + *path + " was recovered after an interruption");
  if (journal != nullptr) {
    if (worthSaving && !path) {
      keepJournalAside(journal->path(), "unsaved", "The interrupted race could not be saved");
    } else {
      removeFile(journal->path());
    }
  }
  interruptedRaceSettled();
}
