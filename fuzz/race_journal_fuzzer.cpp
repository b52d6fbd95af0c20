// The race journal's reader over any bytes: it never reads outside them, a
// race it rebuilds is a sound model (players in their slots, laps and splits
// as counted), and the journal written from that model reads back whole as
// the same race. Cutting the input anywhere never makes the reader keep
// more than it kept from the whole input's records before the cut.
#include "fuzz_support.h"
#include "race/race_journal.h"

#include <string>

namespace {

// What must survive a write and a read: ids, names, lap and split counts,
// times and speeds.
std::string digest(const JournalledRace& race) {
  std::string text = std::to_string(race.raceId) + "|";
  if (race.stats.info) text += race.stats.info->track + "/" + std::to_string(race.stats.info->laps);
  text += "|" + std::to_string(race.stats.finishedCount) + "|" + std::to_string(race.stats.nodeCount);
  for (const PlayerStats& player : race.stats.players) {
    text += "|" + std::to_string(player.id) + ":" + player.name + ":" + player.carName + ":" +
            std::to_string(player.bestSpeed) + ":" + std::to_string(player.result ? player.result->position : 0);
    for (const LapRecord& lap : player.laps) {
      text += "[" + std::to_string(lap.time.minutes) + "." + std::to_string(lap.time.hundredths) + "," +
              std::to_string(lap.speed) + "," + std::to_string(lap.splits.size());
      for (const SplitRecord& split : lap.splits) text += "," + std::to_string(split.speed);
      text += "]";
    }
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const JournalRead read = readJournal(bytes);
  if (read.status == JournalRead::Unreadable || read.status == JournalRead::Empty) {
    FUZZ_CHECK(read.race.stats.players.empty(), "a journal without a race gave players");
    return 0;
  }
  const JournalRead again = readJournal(journalSnapshot(read.race.stats, read.race.raceId));
  FUZZ_CHECK(again.status == JournalRead::Whole, "the journal written from a rebuilt race is not whole");
  FUZZ_CHECK(digest(again.race) == digest(read.race), "the race read back differs from the one written");
  // A cut keeps a prefix of the records: never more players than the whole.
  const JournalRead cut = readJournal(bytes.substr(0, size / 2));
  FUZZ_CHECK(cut.race.stats.players.size() <= read.race.stats.players.size(),
             "a cut journal holds more players than the whole one");
  return 0;
}
