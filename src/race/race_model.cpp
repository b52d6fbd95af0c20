// Operations on the race model: player lookup and lifecycle, laps and splits,
// race info and the running-order table.
#include "race/race_model.h"

#include <algorithm>

std::string fieldText(std::string_view text, std::size_t width) {
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos) text = text.substr(0, nul);
  const std::size_t keep = width == 0 ? 0 : width - 1;
  return std::string(text.substr(0, keep));
}

bool isQualifying(const std::optional<RaceInfo>& info) {
  return info.has_value() && info->qualifyMinutes != 0;
}

bool isLappedRace(const std::optional<RaceInfo>& info) {
  return info.has_value() && info->qualifyMinutes == 0 && info->laps != 0;
}

PlayerStats* RaceStats::findPlayer(std::uint8_t id) {
  for (PlayerStats& player : players) {
    if (player.id == id) return &player;
  }
  return nullptr;
}

PlayerStats* RaceStats::findPlayerByName(std::string_view name) {
  for (PlayerStats& player : players) {
    if (player.name == name) return &player;
  }
  return nullptr;
}

PlayerStats* RaceStats::findLeftPlayerByName(std::string_view name) {
  for (PlayerStats& player : players) {
    if (player.id == -1 && player.name == name) return &player;
  }
  return nullptr;
}

PlayerStats& RaceStats::addPlayer(std::uint8_t id, std::string_view name) {
  // A new race starts with its first player, except in qualifying, where the
  // running order is not used.
  if (players.empty() && !isQualifying()) positions.clear();
  PlayerStats& player = players.emplace_back();
  player.id = id;
  player.setName(name);
  return player;
}

void RaceStats::resetPlayer(PlayerStats& player) {
  player.laps.clear();
  player.result.reset();
  player.id = -1;
}

void RaceStats::removePlayer(PlayerStats& player) {
  resetPlayer(player);
  for (auto it = players.begin(); it != players.end(); ++it) {
    if (&*it == &player) {
      players.erase(it);
      return;
    }
  }
}

void RaceStats::clear() {
  while (!players.empty()) removePlayer(players.front());
  info.reset();
}

LapRecord& RaceStats::openLap(PlayerStats& player) { return player.laps.emplace_back(); }

SplitRecord& RaceStats::openSplit(PlayerStats& player, std::uint8_t number) {
  LapRecord* lap = player.lastLap();
  if (lap == nullptr || !lap->time.isZero()) lap = &openLap(player);
  if (number > kSplitsPerLap) number = 0;
  SplitRecord* split = nullptr;
  if (number != 0) {
    for (SplitRecord& held : lap->splits) {
      if (held.number == number) split = &held;
    }
  }
  if (split == nullptr) {
    split = lap->splits.size() < kSplitsPerLap ? &lap->splits.emplace_back() : &lap->splits.back();
  }
  *split = SplitRecord{};
  split->number = number;
  return *split;
}

void RaceStats::closeLap(PlayerStats& player) {
  LapRecord* lap = player.lastLap();
  if (lap != nullptr && !lap->splits.empty() && lap->time.isZero()) lap->time.minutes = kClosedLapMinutes;
}

void RaceStats::setRaceInfo(std::string_view track, std::uint8_t laps, std::uint8_t weather,
                            std::uint8_t wind, std::uint8_t qualifyMinutes) {
  if (!info) info.emplace();
  info->laps = laps;
  info->qualifyMinutes = qualifyMinutes;
  info->track = fieldText(track, kTrackWidth);
  info->weather = weather;
  info->wind = wind;
  info->host.clear();
}

void RaceStats::updatePosition(std::uint8_t id, std::uint16_t lap, std::uint16_t node,
                               std::uint16_t nodeCount, std::uint16_t finishNode) {
  // Nodes up to the finish line count as the end of the lap, so the node grows
  // steadily through one lap.
  if (node <= finishNode) node = static_cast<std::uint16_t>(node + nodeCount);
  auto row = std::find_if(positions.begin(), positions.end(),
                          [id](const PositionEntry& entry) { return entry.playerId == id; });
  if (row == positions.end()) {
    if (positions.capacity() < kPositionRowsReserved) positions.reserve(kPositionRowsReserved);
    // A new row starts at lap 0, and takes the lap by the rule below.
    row = positions.insert(positions.end(), PositionEntry{id, 0, 0});
  }
  if (lap <= row->lap || node <= nodeCount) row->lap = lap;
  row->node = node;
}

void RaceStats::removePosition(std::uint8_t id) {
  positions.erase(std::remove_if(positions.begin(), positions.end(),
                                 [id](const PositionEntry& entry) { return entry.playerId == id; }),
                  positions.end());
}

std::uint8_t RaceStats::positionOf(std::uint8_t id) const {
  const auto own = std::find_if(positions.begin(), positions.end(),
                                [id](const PositionEntry& entry) { return entry.playerId == id; });
  if (own == positions.end() || own->lap == 0) return kNoPosition;
  // Ahead: more laps, then further along the lap, then the lower id.
  const auto ahead = [&own](const PositionEntry& other) {
    if (other.lap == 0 || other.playerId == own->playerId) return false;
    if (other.lap != own->lap) return other.lap > own->lap;
    if (other.node != own->node) return other.node > own->node;
    return other.playerId < own->playerId;
  };
  const auto count = std::count_if(positions.begin(), positions.end(), ahead);
  // Ids are bytes, so at most 255 cars are ahead; the last place stays below
  // kNoPosition.
  return static_cast<std::uint8_t>(count < kNoPosition - 1 ? count + 1 : kNoPosition - 1);
}
