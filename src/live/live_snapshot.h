// The live race as the page shows it: built by the network thread from the
// race model, names already decoded, then never changed, so any number of
// HTTP threads read it at once without a lock.
#pragma once

#include "race/race_model.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

enum class SessionKind : std::uint8_t { Race, Qualifying, Practice };
enum class DriverState : std::uint8_t { Racing, Pits, Finished, Left };

struct LiveRow {
  int position = 0;
  std::string name;      // UTF-8, colour codes gone
  std::string nameHtml;  // with the race report's colour classes, escaped
  std::string userName;  // UTF-8
  std::string car;
  int laps = 0;
  std::optional<std::int64_t> gapMs;
  std::optional<int> gapLaps;
  std::optional<std::int64_t> intervalMs;
  std::optional<int> intervalLaps;
  std::optional<std::int64_t> lastLapMs;
  std::optional<std::int64_t> bestLapMs;
  std::vector<std::int64_t> splitsMs;  // the lap being driven
  std::optional<int> pits;
  DriverState state = DriverState::Racing;

  bool operator==(const LiveRow& other) const;
};

struct LiveSession {
  std::string track;
  SessionKind kind = SessionKind::Practice;
  std::optional<int> laps;
  int lapsDone = 0;
  std::optional<int> minutesLeft;

  bool operator==(const LiveSession& other) const;
};

struct LiveSnapshot {
  bool linked = false;
  std::optional<LiveSession> session;  // none: no race on
  std::vector<LiveRow> order;
  std::optional<std::int64_t> bestLapMs;
  std::int64_t updatedMs = 0;  // Unix time of the change, ms

  // The same race shown; the time of the change does not count.
  bool sameRace(const LiveSnapshot& other) const;
};

// Minutes into a session, for the qualifying time left: the builder notes
// when it first saw the session.
struct SessionClock {
  std::optional<RaceInfo> seen;
  std::chrono::steady_clock::time_point since{};
};

// The snapshot of the race at `now`; the clock is brought up to date.
LiveSnapshot snapshotOf(const RaceStats& stats, bool linked, SessionClock& clock,
                        std::chrono::steady_clock::time_point now, std::int64_t unixMs);
