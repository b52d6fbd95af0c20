// Builds the stats document with the XML writer from the race model.
#include "output/stats_document.h"

#include "output/xml_writer.h"

#include <algorithm>
#include <charconv>
#include <functional>
#include <string_view>
#include <vector>

namespace {

// Written as BESTLAP when the player has no first lap with a time.
constexpr std::string_view kMissingBestLap = "00:00:00:00";

// The text of a time, as "%02u" prints each field (at least two digits), in a
// buffer of its own: a race's document holds thousands of times.
class TimeText {
 public:
  explicit TimeText(const RaceTime& time) { appendTime(time); }
  // The leading count of a total time, then the time.
  TimeText(std::uint16_t lead, const RaceTime& time) {
    appendField(lead);
    chars_[size_++] = ':';
    appendTime(time);
  }
  std::string_view view() const { return std::string_view(chars_, size_); }

 private:
  void appendTime(const RaceTime& time) {
    appendField(time.hours);
    chars_[size_++] = ':';
    appendField(time.minutes);
    chars_[size_++] = ':';
    appendField(time.seconds);
    chars_[size_++] = ':';
    appendField(time.hundredths);
  }
  // Values under 100 get exactly two digits (7 gives "07"). Larger ones take their natural width
  // through to_chars (125 gives "125"), and the returned end pointer sets the new size.
  void appendField(unsigned value) {
    if (value < 100) {
      chars_[size_++] = static_cast<char>('0' + value / 10);
      chars_[size_++] = static_cast<char>('0' + value % 10);
    } else {
      size_ =
          static_cast<std::size_t>(std::to_chars(chars_ + size_, chars_ + sizeof chars_, value).ptr - chars_);
    }
  }

  // "65535:255:255:255:255" at most.
  char chars_[24];
  std::size_t size_ = 0;
};

// Start tag, content marker, value, end tag. The TimeText overload writes its view, so no string
// is built.
template <typename Value>
void element(XmlWriter& writer, std::string_view name, const Value& value) {
  writer.write(startTag(name)).write(beginContent()).write(value).write(endTag());
}

void element(XmlWriter& writer, std::string_view name, const TimeText& time) {
  writer.write(startTag(name)).write(beginContent()).write(time.view()).write(endTag());
}

// Start and end tag with no content marker or value between them.
void emptyElement(XmlWriter& writer, std::string_view name) { writer.write(startTag(name)).write(endTag()); }

void writeLap(XmlWriter& writer, const PlayerStats& player, LapRecord& lap, std::size_t index,
              bool qualifying) {
  // Only the last recorded lap of a finished player outside qualifying shows the result position
  // as its LAPPOSITION.
  const bool finishingLap = index + 1 == player.laps.size() && player.result && !qualifying;
  // The closed-lap mark is not a time; the record keeps the 0 from now on.
  if (lap.time.minutes == kClosedLapMinutes) lap.time.minutes = 0;

  writer.write(startTag("LAP"));
  // Numbers count from the player's first lap: firstLap 3 with index 0 writes 3.
  element(writer, "LAPNUMBER", static_cast<std::uint32_t>(player.firstLap + index));
  element(writer, "LAPPOSITION", finishingLap ? player.result->position : lap.position);
  element(writer, "LAPTIME", TimeText(lap.time));
  element(writer, "LAPSPEED", lap.speed);
  writer.write(startTag("SPLITS"));
  for (const SplitRecord& split : lap.splits) {
    writer.write(startTag("SPLIT"));
    element(writer, "SPLITPOSITION", split.position);
    element(writer, "SPLITTIME", TimeText(split.time));
    element(writer, "SPLITSPEED", split.speed);
    writer.write(endTag());
  }
  writer.write(endTag("LAP"));
}

// racePosition comes from documentOrder. Without it the result position is written, and without a
// result OVERALLPOS is empty.
void writePlayer(XmlWriter& writer, PlayerStats& player, std::optional<unsigned> racePosition,
                 bool qualifying) {
  writer.write(startTag("PLAYER"));
  element(writer, "NAME", player.name);
  if (player.userName.empty()) {
    emptyElement(writer, "UNAME");
  } else {
    element(writer, "UNAME", player.userName);
  }
  if (player.startOrder == kRejoinedStartOrder) {
    element(writer, "STARTORDER", "Rejoined");
  } else {
    // The start order is kept from 0 and written from 1: 0 gives 1.
    element(writer, "STARTORDER", static_cast<std::uint32_t>(player.startOrder + 1));
  }
  element(writer, "LFSID", player.id);
  element(writer, "CARNAME", player.carName);

  if (player.result) {
    element(writer, "TOTALTIME", TimeText(player.result->totalTimeLead, player.result->totalTime));
  } else {
    emptyElement(writer, "TOTALTIME");
  }
  if (racePosition) {
    element(writer, "OVERALLPOS", static_cast<std::uint32_t>(*racePosition));
  } else if (player.result) {
    element(writer, "OVERALLPOS", player.result->position);
  } else {
    emptyElement(writer, "OVERALLPOS");
  }

  // The first lap decides whether a best lap exists, not the best lap itself.
  const bool hasBestLap = !player.laps.empty() && !player.laps.front().time.isZero();
  if (hasBestLap) {
    // The time written is bestLap itself, whatever the first lap held.
    element(writer, "BESTLAP", TimeText(player.bestLap));
  } else {
    element(writer, "BESTLAP", kMissingBestLap);
  }
  element(writer, "BESTSPEED", player.bestSpeed);
  // One count feeds both PLLAPCOUNT and the LAP loop, so the two always agree.
  const std::size_t laps = lapCount(player, qualifying);
  element(writer, "PLLAPCOUNT", static_cast<std::uint32_t>(laps));
  if (player.result) {
    element(writer, "PITCOUNT", player.result->pitStops);
    element(writer, "PENALTYFLAGS", player.result->penaltyFlags);
  } else {
    emptyElement(writer, "PITCOUNT");
    emptyElement(writer, "PENALTYFLAGS");
  }
  element(writer, "PLAYERFLAGS", player.flags);

  writer.write(startTag("LAPS"));
  // The lap goes by reference so writeLap can replace the closed-lap mark in the record itself.
  for (std::size_t j = 0; j < laps; ++j) writeLap(writer, player, player.laps[j], j, qualifying);
  writer.write(endTag("PLAYER"));
}

}  // namespace

// These reuse TimeText, so standalone texts match the document's exactly.
std::string formatRaceTime(const RaceTime& time) { return std::string(TimeText(time).view()); }

std::string formatTotalTime(const ResultRecord& result) {
  return std::string(TimeText(result.totalTimeLead, result.totalTime).view());
}

std::size_t splitCount(const std::list<PlayerStats>& players) {
  std::size_t most = 0;
  std::size_t playersSeen = 0;
  for (const PlayerStats& player : players) {
    // The post-increment breaks on the eighth player, so at most 7 are looked at, each for at most
    // 3 laps.
    if (playersSeen++ == 7) break;
    const std::size_t laps = std::min<std::size_t>(player.laps.size(), 3);
    for (std::size_t j = 0; j < laps; ++j) most = std::max(most, player.laps[j].splits.size());
  }
  if (most != 0) return most;
  // Players who came and went before anyone reached a split fill the first
  // records; the race behind them still has its splits.
  for (const PlayerStats& player : players) {
    for (const LapRecord& lap : player.laps) most = std::max(most, lap.splits.size());
  }
  return most;
}

std::size_t lapCount(const PlayerStats& player, bool qualifying) {
  const std::size_t laps = player.laps.size();
  const bool runningLastLap = laps > 0 && player.laps.back().time.isZero();
  // Five laps with the fifth still at zero give 4 in a race with a result, and 5 in qualifying or
  // without a result.
  return runningLastLap && !qualifying && player.result ? laps - 1 : laps;
}

void assignQualifyingPositions(std::list<PlayerStats>& players) {
  std::vector<PlayerStats*> unplaced;
  for (PlayerStats& player : players) {
    // Only results still unplaced are numbered, and ordering uses RaceTime's operator<. A position
    // set earlier is kept and may repeat a new number.
    if (player.result && player.result->position == kUnplacedPosition) unplaced.push_back(&player);
  }
  // Equal times keep list order.
  std::stable_sort(unplaced.begin(), unplaced.end(),
                   [](const PlayerStats* a, const PlayerStats* b) { return a->bestLap < b->bestLap; });
  for (std::size_t i = 0; i < unplaced.size(); ++i)
    unplaced[i]->result->position = static_cast<std::uint8_t>(i + 1);
}

PlayerStats* playerAtPosition(std::list<PlayerStats>& players, unsigned position,
                              const PickedPlayers& picked) {
  for (PlayerStats& player : players) {
    // This first pass returns the holder of the position even if it is already in `picked`.
    if (player.result && player.result->position == position) return &player;
  }
  PlayerStats* pick = nullptr;
  std::size_t pickLaps = 0;
  std::size_t pickSplits = 0;
  for (PlayerStats& player : players) {
    if (player.result || std::find(picked.begin(), picked.end(), &player) != picked.end()) continue;
    const std::size_t laps = player.laps.size();
    const std::size_t splits = laps ? player.laps.back().splits.size() : 0;
    // The strict comparisons keep the earlier list entry on ties, matching the stable sort in
    // unfinishedByProgress.
    if (pick == nullptr || laps > pickLaps || (laps == pickLaps && splits > pickSplits)) {
      pick = &player;
      pickLaps = laps;
      pickSplits = splits;
    }
  }
  return pick;
}

namespace {

std::size_t lastLapSplits(const PlayerStats& player) {
  return player.laps.empty() ? 0 : player.laps.back().splits.size();
}

// The unfinished players in the order playerAtPosition picks them: most laps,
// then most splits in the last lap, then list order.
std::vector<PlayerStats*> unfinishedByProgress(std::list<PlayerStats>& players) {
  std::vector<PlayerStats*> unfinished;
  for (PlayerStats& player : players) {
    if (!player.result) unfinished.push_back(&player);
  }
  // Sorting descends by laps, then by splits in the last lap. Stability leaves list order for full
  // ties.
  std::stable_sort(unfinished.begin(), unfinished.end(), [](const PlayerStats* a, const PlayerStats* b) {
    if (a->laps.size() != b->laps.size()) return a->laps.size() > b->laps.size();
    return lastLapSplits(*a) > lastLapSplits(*b);
  });
  return unfinished;
}

}  // namespace

std::vector<PlacedPlayer> documentOrder(std::list<PlayerStats>& players, bool qualifying) {
  std::vector<PlacedPlayer> order;
  order.reserve(players.size());
  if (qualifying) {
    for (PlayerStats& player : players) order.push_back({&player, std::nullopt});
    return order;
  }
  // The same picks as playerAtPosition for 1, 2, 3 ..., made in one pass
  // each: a race of many records is saved in n log n steps.
  const std::size_t count = players.size();
  // Positions 0 or above the player count are ignored, and a duplicate position keeps only its
  // first holder.
  std::vector<PlayerStats*> holders(count + 1, nullptr);  // the first holder of each result position
  for (PlayerStats& player : players) {
    if (!player.result) continue;
    const std::size_t position = player.result->position;
    if (position >= 1 && position <= count && holders[position] == nullptr) holders[position] = &player;
  }
  const std::vector<PlayerStats*> unfinished = unfinishedByProgress(players);
  std::size_t nextUnfinished = 0;
  std::vector<const PlayerStats*> picked;
  // With A and B both holding position 1 and C unfinished: 1 gives A, 2 gives C, and 3 finds
  // nobody. B is then added without a position.
  for (std::size_t i = 1; i <= count; ++i) {
    PlayerStats* player = holders[i];
    if (player == nullptr && nextUnfinished < unfinished.size()) player = unfinished[nextUnfinished++];
    if (player == nullptr) continue;  // no player for this position
    order.push_back({player, static_cast<unsigned>(i)});
    picked.push_back(player);
  }
  // Result positions with gaps or duplicates leave finished players without
  // a place above; they are still part of the race.
  std::sort(picked.begin(), picked.end(), std::less<>());
  for (PlayerStats& player : players) {
    if (!std::binary_search(picked.begin(), picked.end(), &player, std::less<>()))
      order.push_back({&player, std::nullopt});
  }
  return order;
}

void restoreAfterBuild(std::list<PlayerStats>& players, bool qualifying) {
  // Race positions are never touched. Qualifying positions are cleared so the next save numbers
  // them afresh.
  if (!qualifying) return;
  for (PlayerStats& player : players) {
    if (player.result) player.result->position = kUnplacedPosition;
  }
}

void writeStatsDocument(std::ostream& out, std::list<PlayerStats>& players,
                        const std::optional<RaceInfo>& info) {
  const bool qualifying = isQualifying(info);
  {
    XmlWriter writer(out);
    writer.write(declaration());
    writer.write(startTag("TRBKSTATS")).write(attribute("output")).write("1.0");
    writer.write(attribute("program")).write("1.33b");
    if (info) {
      element(writer, "HOST", info->host);
      element(writer, "LFSVERSION", info->version);
    }
    writer.write(startTag("TRACK"));
    if (info) {
      // Numbering needs race info and comes before documentOrder and writePlayer, whose OVERALLPOS
      // falls back to these positions.
      if (qualifying) assignQualifyingPositions(players);
      element(writer, "TRACKNAME", info->track);
      element(writer, "TOTALLAPS", info->laps);
      element(writer, "WEATHER", info->weather);
      element(writer, "WIND", info->wind);
      element(writer, "QUALMINS", info->qualifyMinutes);
    }
    element(writer, "PLAYERCOUNT", static_cast<std::uint32_t>(players.size()));
    // The split count looks at the list in its own order, not the document's order.
    element(writer, "SPLITCOUNT", static_cast<std::uint32_t>(splitCount(players)));
    writer.write(endTag());
    writer.write(startTag("PLAYERS"));

    for (const PlacedPlayer& placed : documentOrder(players, qualifying)) {
      writePlayer(writer, *placed.player, placed.position, qualifying);
    }
    writer.write(endTag("TRBKSTATS"));
  }
  restoreAfterBuild(players, qualifying);
}
