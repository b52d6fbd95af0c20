// Building the live snapshot from the race model: the running order, gaps
// from the lines both cars have crossed, lap and split times in ms.
// Network thread (and tests); keeps no state of its own.
#include "live/live_snapshot.h"

#include "output/report_text.h"

#include <algorithm>
#include <array>
#include <vector>
#include <tuple>
#include <utility>

namespace {

// 1000 sorts after every split number, so within a lap the lap line comes after its splits in
// (lap, line) order, as long as a lap has fewer than 1000 splits.
constexpr int kLapLine = 1000;  // after every split of the lap

// A line a car has crossed: lap (0-based), split (1-based) or kLapLine, and
// the race time at it from the start, when every lap before is timed.
struct Crossing {
  int lap = 0;
  int line = 0;
  std::optional<std::int64_t> raceMs;
};

// Times come in hundredths, so every ms value is a multiple of 10.
std::int64_t msOf(const RaceTime& time) { return hundredthsOf(time) * 10; }

// A lap whose minutes equal kClosedLapMinutes counts as closed but not timed: it adds to the lap
// count but not to lap times or race times.
bool timed(const LapRecord& lap) { return !lap.time.isZero() && lap.time.minutes != kClosedLapMinutes; }
bool closed(const LapRecord& lap) { return !lap.time.isZero(); }

// Emits each split, then the lap line of each closed lap, stopping after the first open lap's
// splits. lapStart is the race time at the lap's start. Once a lap is untimed it empties, and
// every later crossing has no raceMs. E.g. laps of 60000 and 61000 ms and a split at 20000 ms into
// lap 2 give 141000.
std::vector<Crossing> crossingsOf(const PlayerStats& player) {
  std::vector<Crossing> crossings;
  std::optional<std::int64_t> lapStart = 0;
  for (std::size_t lap = 0; lap < player.laps.size(); ++lap) {
    const LapRecord& record = player.laps[lap];
    for (std::size_t split = 0; split < record.splits.size(); ++split) {
      std::optional<std::int64_t> at;
      // A zero split time keeps the crossing in the list, just without a time.
      if (lapStart && !record.splits[split].time.isZero()) at = *lapStart + msOf(record.splits[split].time);
      crossings.push_back({static_cast<int>(lap), static_cast<int>(split + 1), at});
    }
    if (!closed(record)) break;
    if (timed(record) && lapStart) {
      lapStart = *lapStart + msOf(record.time);
    } else {
      lapStart.reset();
    }
    crossings.push_back({static_cast<int>(lap), kLapLine, lapStart});
  }
  return crossings;
}

// Crossings come in order of lap, then line: a binary search finds one.
const Crossing* find(const std::vector<Crossing>& crossings, int lap, int line) {
  // lower_bound is valid because crossingsOf emits crossings in increasing (lap, line) order.
  const auto at = std::lower_bound(
      crossings.begin(), crossings.end(), std::make_pair(lap, line),
      [](const Crossing& c, const std::pair<int, int>& key) { return std::make_pair(c.lap, c.line) < key; });
  if (at == crossings.end() || at->lap != lap || at->line != line) return nullptr;
  return &*at;
}

// How far `behind` is from `ahead`: whole laps when `ahead` has crossed the
// same line a lap or more later, else the time between them at that line.
void gapBetween(const std::vector<Crossing>& ahead, const std::vector<Crossing>& behind,
                std::optional<std::int64_t>& ms, std::optional<int>& laps) {
  if (behind.empty()) return;
  const Crossing& last = behind.back();
  int lapped = 0;
  while (find(ahead, last.lap + lapped + 1, last.line) != nullptr) ++lapped;
  if (lapped > 0) {
    laps = lapped;
    return;
  }
  const Crossing* same = find(ahead, last.lap, last.line);
  // A time gap is set only when both cars have a race time at that same line; otherwise both
  // outputs stay empty.
  if (same != nullptr && same->raceMs && last.raceMs) ms = *last.raceMs - *same->raceMs;
}

struct Entry {
  const PlayerStats* player = nullptr;
  LiveRow row;
  std::vector<Crossing> crossings;
  int group = 0;          // 0 finished, 1 on track, 2 left
  std::int64_t rank = 0;  // within the group, smaller first
};

// laps counts closed laps up to the first open one; last and best come only from timed laps.
// Splits show only while the last lap is still open, so they empty once it closes.
LiveRow rowOf(const PlayerStats& player) {
  LiveRow row;
  row.name = plainName(player.name);
  row.nameHtml = colouredName(player.name);
  row.userName = plainName(player.userName);
  row.car = plainName(player.carName);
  for (const LapRecord& lap : player.laps) {
    if (!closed(lap)) break;
    ++row.laps;
    if (!timed(lap)) continue;
    row.lastLapMs = msOf(lap.time);
    if (!row.bestLapMs || msOf(lap.time) < *row.bestLapMs) row.bestLapMs = msOf(lap.time);
  }
  if (const LapRecord* lap = player.lastLap(); lap != nullptr && !closed(*lap)) {
    for (const SplitRecord& split : lap->splits) row.splitsMs.push_back(msOf(split.time));
  }
  // A result wins over a negative id: a finished player never shows as Left. Otherwise state keeps
  // its default.
  if (player.result) {
    row.pits = player.result->pitStops;
    row.state = DriverState::Finished;
  } else if (player.id < 0) {
    row.state = DriverState::Left;
  }
  return row;
}

// Running positions (1-based) by player id, from one sort of the table;
// kNoPosition for a player without a row.
std::array<std::uint8_t, 256> runningPositions(const RaceStats& stats) {
  // Rows without a lap yet are not ranked, wherever they stand.
  std::vector<PositionEntry> order;
  // Rows still on lap 0 get no position; their players keep kNoPosition.
  order.reserve(stats.positions.size());
  for (const PositionEntry& row : stats.positions) {
    if (row.lap != 0) order.push_back(row);
  }
  // The same order as RaceStats::positionOf gives.
  std::sort(order.begin(), order.end(), [](const PositionEntry& a, const PositionEntry& b) {
    if (a.lap != b.lap) return a.lap > b.lap;
    if (a.node != b.node) return a.node > b.node;
    return a.playerId < b.playerId;
  });
  std::array<std::uint8_t, 256> positions;
  positions.fill(kNoPosition);
  // Ranks are capped one below kNoPosition, so no real position equals the marker.
  const std::size_t ranked = std::min<std::size_t>(order.size(), kNoPosition - 1);
  for (std::size_t i = 0; i < ranked; ++i) positions[order[i].playerId] = static_cast<std::uint8_t>(i + 1);
  return positions;
}

// Left players come last, with more laps first. In a race, finishers sort by result position. Cars
// on track sort by running position ×10000 minus laps, e.g. position 3 on lap 12 gives 29988, and
// unranked players fall after all ranked ones. Outside a race the order is by best lap, and
// players without one go last.
Entry entryOf(const std::array<std::uint8_t, 256>& positions, const PlayerStats& player, bool racing) {
  Entry entry;
  entry.player = &player;
  entry.row = rowOf(player);
  entry.crossings = crossingsOf(player);
  if (entry.row.state == DriverState::Left) {
    entry.group = 2;
    entry.rank = -entry.row.laps;
  } else if (racing && player.result) {
    entry.group = 0;
    entry.rank = player.result->position;
  } else if (racing) {
    entry.group = 1;
    entry.rank = positions[static_cast<std::uint8_t>(player.id)] * 10000LL - entry.row.laps;
  } else {
    entry.group = 1;
    entry.rank = entry.row.bestLapMs.value_or(INT64_MAX / 2);
  }
  return entry;
}

// Qualifying minutes take precedence over a lap count.
SessionKind kindOf(const RaceInfo& info) {
  if (info.qualifyMinutes > 0) return SessionKind::Qualifying;
  if (info.laps > 0) return SessionKind::Race;
  return SessionKind::Practice;
}

// The clock restarts whenever track, laps or qualifying minutes change. minutesLeft is the set
// minutes minus the whole minutes since then, never below 0; e.g. 20 set and 7.5 elapsed gives 13.
LiveSession sessionOf(const RaceInfo& info, SessionClock& clock, std::chrono::steady_clock::time_point now) {
  const bool same = clock.seen && clock.seen->track == info.track && clock.seen->laps == info.laps &&
                    clock.seen->qualifyMinutes == info.qualifyMinutes;
  if (!same) {
    clock.seen = info;
    clock.since = now;
  }
  LiveSession session;
  session.track = plainName(info.track);
  session.kind = kindOf(info);
  if (info.laps > 0) session.laps = info.laps;
  if (session.kind == SessionKind::Qualifying) {
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(now - clock.since).count();
    session.minutesLeft = std::max<int>(0, info.qualifyMinutes - static_cast<int>(minutes));
  }
  return session;
}

// The first entry never gets a gap, and Left entries are skipped. In a race, gaps are measured
// against the leader and against the entry directly ahead, both from crossings.
void fillGaps(std::vector<Entry>& entries, bool racing) {
  for (std::size_t i = 1; i < entries.size(); ++i) {
    LiveRow& row = entries[i].row;
    if (!racing || entries[i].group == 2) continue;
    gapBetween(entries.front().crossings, entries[i].crossings, row.gapMs, row.gapLaps);
    gapBetween(entries[i - 1].crossings, entries[i].crossings, row.intervalMs, row.intervalLaps);
  }
  if (racing) return;
  // Without a race the gaps are between best laps.
  for (std::size_t i = 1; i < entries.size(); ++i) {
    const auto& best = entries[i].row.bestLapMs;
    if (!best || entries[i].group == 2) continue;
    if (entries.front().row.bestLapMs) entries[i].row.gapMs = *best - *entries.front().row.bestLapMs;
    if (entries[i - 1].row.bestLapMs) entries[i].row.intervalMs = *best - *entries[i - 1].row.bestLapMs;
  }
}

}  // namespace

// Without race info, the session clock is reset. With no players either, the snapshot has no
// session and an empty order.
LiveSnapshot snapshotOf(const RaceStats& stats, bool linked, SessionClock& clock,
                        std::chrono::steady_clock::time_point now, std::int64_t unixMs) {
  LiveSnapshot snapshot;
  snapshot.linked = linked;
  snapshot.updatedMs = unixMs;
  if (!stats.info) {
    clock.seen.reset();
    if (stats.players.empty()) return snapshot;
  } else {
    snapshot.session = sessionOf(*stats.info, clock, now);
  }
  // A race needs info with laps > 0 and must not be qualifying; anything else is ordered and
  // gapped by best lap.
  const bool racing = !stats.isQualifying() && stats.info && stats.info->laps > 0;
  const auto positions = runningPositions(stats);
  std::vector<Entry> entries;
  entries.reserve(stats.players.size());
  for (const PlayerStats& player : stats.players) entries.push_back(entryOf(positions, player, racing));
  // stable_sort keeps the players' table order among entries with equal group and rank.
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return std::tie(a.group, a.rank) < std::tie(b.group, b.rank);
  });
  fillGaps(entries, racing);
  // Positions are assigned after sorting. bestLapMs is the smallest best lap of any row, and
  // lapsDone is the most laps any row has.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    entries[i].row.position = static_cast<int>(i + 1);
    const auto& best = entries[i].row.bestLapMs;
    if (best && (!snapshot.bestLapMs || *best < *snapshot.bestLapMs)) snapshot.bestLapMs = best;
    if (snapshot.session)
      snapshot.session->lapsDone = std::max(snapshot.session->lapsDone, entries[i].row.laps);
    snapshot.order.push_back(std::move(entries[i].row));
  }
  return snapshot;
}

// Compares every field of the row.
bool LiveRow::operator==(const LiveRow& o) const {
  return std::tie(position, name, nameHtml, userName, car, laps, gapMs, gapLaps, intervalMs, intervalLaps,
                  lastLapMs, bestLapMs, splitsMs, pits, state) ==
         std::tie(o.position, o.name, o.nameHtml, o.userName, o.car, o.laps, o.gapMs, o.gapLaps, o.intervalMs,
                  o.intervalLaps, o.lastLapMs, o.bestLapMs, o.splitsMs, o.pits, o.state);
}

bool LiveSession::operator==(const LiveSession& o) const {
  return std::tie(track, kind, laps, lapsDone, minutesLeft) ==
         std::tie(o.track, o.kind, o.laps, o.lapsDone, o.minutesLeft);
}

// updatedMs is left out, so two snapshots taken at different times with the same content compare
// as the same race.
bool LiveSnapshot::sameRace(const LiveSnapshot& o) const {
  return linked == o.linked && session == o.session && order == o.order && bestLapMs == o.bestLapMs;
}
