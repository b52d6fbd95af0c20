// The race journal's writer: appends each change to the open file, writes
// the whole model afresh for a new race or after a failed write, and removes
// or lets go of the file when the race is saved or waits for a link. Network
// thread only.
#include "race/race_journal.h"

#include "system/file_system.h"

#include <atomic>

bool RaceJournal::append(const RaceStats& stats, std::uint64_t raceId, const std::string& recordBytes,
                         bool flush) {
  // A new race, or a file left behind by a failed write: the whole model
  // goes into a fresh file, so no damaged record ever sits before good ones.
  if (openRace_ != raceId || !file_.isOpen()) return rewrite(stats, raceId);
  if (file_.append(recordBytes.data(), recordBytes.size()) && (!flush || file_.flush())) return true;
  file_.close();
  return false;
}

bool RaceJournal::playerChanged(const RaceStats& stats, std::uint64_t raceId, const PlayerStats& player,
                                bool flush) {
  const std::size_t firstLap = player.laps.size() > 2 ? player.laps.size() - 2 : 0;
  return append(stats, raceId, journalPlayerRecord(stats, player, firstLap), flush);
}

bool RaceJournal::infoChanged(const RaceStats& stats, std::uint64_t raceId, bool flush) {
  return append(stats, raceId, journalInfoRecord(stats), flush);
}

bool RaceJournal::rewrite(const RaceStats& stats, std::uint64_t raceId) {
  file_.close();
  openRace_ = 0;
  const std::string bytes = journalSnapshot(stats, raceId);
  if (!writeDurableFile(path_, bytes)) {
    // The stats folder is made with the first file that goes into it.
    const std::string::size_type separator = path_.find_last_of("/\\");
    if (separator == std::string::npos || !makeDirectory(path_.substr(0, separator + 1)) ||
        !writeDurableFile(path_, bytes))
      return false;
  }
  if (!file_.openForAppend(path_)) return false;
  openRace_ = raceId;
  return true;
}

void RaceJournal::raceClosed() {
  release();
  removeFile(path_);
}

void RaceJournal::release() {
  file_.close();
  openRace_ = 0;
}

namespace {
std::atomic<RaceJournal*> programJournal{nullptr};
}  // namespace

void setRaceJournal(RaceJournal* journal) { programJournal = journal; }

RaceJournal* raceJournal() { return programJournal.load(); }
