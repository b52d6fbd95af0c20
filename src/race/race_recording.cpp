// The tracker's side of the race journal: each change of the model goes to
// the journal as it is made, a race interrupted by a lost link waits for
// the next one, and the next link's handshake decides whether it carries
// on. Network thread only.
#include "config/shared_state.h"
#include "race/game_texts.h"
#include "race/interrupted_race.h"
#include "race/race_tracker.h"

#include <algorithm>
#include <chrono>
#include <random>

namespace {

std::uint64_t newRaceId() {
  std::random_device device;
  const auto now = static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  const std::uint64_t id = (static_cast<std::uint64_t>(device()) << 32 ^ device()) ^ now;
  return id == 0 ? 1 : id;
}

using Joins = std::vector<std::pair<std::uint8_t, std::string>>;

// The host's players of the race's ids have the race's names, and at
// least one of the race's players is there.
bool samePlayers(const RaceStats& race, const Joins& host) {
  bool anyMatch = false;
  for (const auto& [id, name] : host) {
    for (const PlayerStats& before : race.players) {
      if (before.id != id) continue;
      if (before.name != name) return false;
      anyMatch = true;
    }
  }
  return anyMatch;
}

bool sameRace(const RaceStats& race, const Joins& host, const RaceSetup& setup) {
  if (!race.info) return false;
  const RaceInfo& info = *race.info;
  return info.track == fieldText(setup.track, kTrackWidth) && info.laps == setup.laps &&
         info.qualifyMinutes == setup.qualifyMinutes && samePlayers(race, host);
}

}  // namespace

void RaceTracker::recordPlayer(const PlayerStats& player, bool flush) {
  if (raceId_ == 0) raceId_ = newRaceId();
  RaceJournal* journal = raceJournal();
  if (journal == nullptr || interruptedRaceUnsettled()) return;
  if (!journal->playerChanged(stats_, raceId_, player, flush)) recordingFailed();
}

void RaceTracker::recordInfo(bool flush) {
  if (raceId_ == 0) raceId_ = newRaceId();
  RaceJournal* journal = raceJournal();
  if (journal == nullptr || interruptedRaceUnsettled()) return;
  if (!journal->infoChanged(stats_, raceId_, flush)) recordingFailed();
}

void RaceTracker::recordingFailed() {
  if (recordingFailureTold_) return;
  recordingFailureTold_ = true;
  output_.sendGameText(kRecordingFailedText);
}

void RaceTracker::closeRecord() {
  raceId_ = 0;
  recordingFailureTold_ = false;
  RaceJournal* journal = raceJournal();
  // A journal that holds a race still waiting for a link is that race's.
  if (journal != nullptr && !interruptedRaceUnsettled()) journal->raceClosed();
}

void RaceTracker::linkLost() {
  RaceJournal* journal = raceJournal();
  const bool waitsAlready = interruptedRaceUnsettled() && !takenUp_;
  if (journal == nullptr || stats_.players.empty() || !simulatorRunning() || waitsAlready) {
    if (takenUp_) {
      // What the link added to the race taken up is written with it.
      takenUp_.reset();
      interruptedRaceSettled();
    }
    linkEnds();
    return;
  }
  journal->release();
  InterruptedRace waiting;
  waiting.race.raceId = raceId_;
  waiting.race.stats = stats_;
  waiting.fromEarlierRun = takenUp_ && takenUp_->fromEarlierRun;
  takenUp_.reset();
  keepInterruptedRace(std::move(waiting));
  stats_.clear();
  raceId_ = 0;
  recordingFailureTold_ = false;
}

void RaceTracker::handshakeBegins() {
  if (takenUp_) return;
  std::optional<InterruptedRace> waiting = claimInterruptedRace();
  if (!waiting) return;
  const auto positions = stats_.positions;
  stats_ = waiting->race.stats;
  stats_.positions = positions;
  raceId_ = waiting->race.raceId;
  takenUp_ = std::move(waiting);
  handshakeJoins_.clear();
}

void RaceTracker::hostState(bool racing, const RaceSetup& setup) {
  if (!takenUp_) return;
  if (racing && sameRace(takenUp_->race.stats, handshakeJoins_, setup)) {
    carryOn();
    return;
  }
  leaveTakenUpRace();
  // The host's own race, asked for afresh, starts its own journal.
  stats_.clear();
  raceId_ = 0;
  output_.requestRaceState();
}

void RaceTracker::leaveTakenUpRace() {
  InterruptedRace race = std::move(*takenUp_);
  takenUp_.reset();
  writeInterruptedRace(race);
}

void RaceTracker::carryOn() {
  takenUp_.reset();
  // Who left while the link was down has left.
  for (PlayerStats& player : stats_.players) {
    const bool there = std::any_of(handshakeJoins_.begin(), handshakeJoins_.end(),
                                   [&](const auto& join) { return join.first == player.id; });
    if (!there) player.id = -1;
  }
  interruptedRaceSettled();
  RaceJournal* journal = raceJournal();
  if (journal != nullptr && !journal->rewrite(stats_, raceId_)) recordingFailed();
}
