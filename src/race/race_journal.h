// The race journal: every change the tracker makes to the race model
// (joins, leaves, pits, laps, splits, results, the race information) goes
// to a file beside the stats files as it happens, so a race outlives the
// process. Records are the model's own: a player's record carries the
// player as he now stands with his newest laps, the info record the whole
// race information; replaying them rebuilds the model that would have been
// saved. Each record has its own checksum: a record torn by a power cut is
// dropped and everything before it counts.
//
// Car samples write nothing: the speeds they fill in ride on the player's
// next record (his next split, lap, pit or result), which also repeats the
// lap before, so the speed taken just after a lap line is kept too.
//
// The writer runs on the network thread; reading is for start-up.
#pragma once

#include "race/race_model.h"

#include "system/durable_file.h"

#include <cstdint>
#include <string>

// The race a journal holds.
struct JournalledRace {
  std::uint64_t raceId = 0;
  RaceStats stats;
};

struct JournalRead {
  enum Status {
    Empty,       // no journal, or one without a race
    Whole,       // every record read
    TornTail,    // the last record was incomplete or damaged and was dropped
    Unreadable,  // not a journal at all
  };
  Status status = Empty;
  JournalledRace race;
};

// Rebuilds the race from a journal's bytes.
JournalRead readJournal(const std::string& bytes);

// The journal's bytes for the whole model: what a fresh journal starts with.
std::string journalSnapshot(const RaceStats& stats, std::uint64_t raceId);
// One player's record: the player as he stands, with his laps from
// firstLap on (the newest two for a change, all for a snapshot).
std::string journalPlayerRecord(const RaceStats& stats, const PlayerStats& player, std::size_t firstLap);
std::string journalInfoRecord(const RaceStats& stats);

// The writer of one journal file. A file the writer has not started itself
// (a race that waits for the next link, or one read at start-up) is left
// alone until that race is settled: the tracker then writes the whole model
// afresh and carries on appending.
class RaceJournal {
 public:
  explicit RaceJournal(std::string path) : path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  // A change of one player; flushed to the disk when `flush`. False when
  // the journal could not be written (the race goes on in memory).
  bool playerChanged(const RaceStats& stats, std::uint64_t raceId, const PlayerStats& player, bool flush);
  bool infoChanged(const RaceStats& stats, std::uint64_t raceId, bool flush);
  // Writes the whole model as the journal's new content.
  bool rewrite(const RaceStats& stats, std::uint64_t raceId);
  // The race is saved or dropped: the journal is removed.
  void raceClosed();
  // The file stays as it is and is no longer written: its race waits for
  // the next link (or for the start-up after a crash).
  void release();

 private:
  bool append(const RaceStats& stats, std::uint64_t raceId, const std::string& record, bool flush);

  std::string path_;
  DurableFile file_;
  // The race the open file belongs to; 0 while none is open.
  std::uint64_t openRace_ = 0;
};

// The program's journal, used by every tracker from then on; none (the
// default) records nothing. Set at start-up before the first network
// thread; the journal must outlive every tracker.
void setRaceJournal(RaceJournal* journal);
RaceJournal* raceJournal();
