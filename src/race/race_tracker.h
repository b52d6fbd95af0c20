// The race tracker: holds the race model and makes every decision about it,
// whatever protocol the simulator speaks. A protocol adapter turns packets
// into the calls below and carries out what the tracker asks for through its
// RaceTrackerOutput. Network thread only.
#pragma once

#include "race/interrupted_race.h"
#include "race/race_journal.h"
#include "race/race_model.h"
#include "race/race_time.h"

#include <cstdint>
#include <list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// What the tracker asks of the link. Implemented by the protocol adapter
// that owns the tracker.
class RaceTrackerOutput {
 public:
  virtual ~RaceTrackerOutput() = default;
  // Shows the text in the game's chat.
  virtual void sendGameText(std::string_view text) = 0;
  // After a race end: the players still on track and the race state are to
  // be asked for again, so they carry over into the next race.
  virtual void requestRaceState() = 0;
  // The host's name is to be asked for.
  virtual void requestHostName() = 0;
  // Car information on (tracking) or off (deactivated).
  virtual void setCarInformation(bool on) = 0;
  // Writes the stats file; true when it was written.
  virtual bool saveRace(std::list<PlayerStats>& players, const std::optional<RaceInfo>& info) = 0;
};

struct PlayerJoin {
  std::uint8_t playerId = 0;
  std::string_view playerName;
  std::string_view userName;
  std::string_view carName;
  std::uint16_t flags = 0;
  std::uint8_t startOrder = 0;  // 0 = first
};

struct CarSample {
  std::uint8_t playerId = 0;
  std::uint16_t lap = 0;
  std::uint16_t node = 0;
  std::uint16_t speed = 0;
};

struct RaceResult {
  std::uint8_t playerId = 0;
  RaceTime totalTime;
  std::uint16_t totalTimeLead = 0;
  RaceTime bestLap;
  std::uint8_t pitStops = 0;
  std::uint8_t penaltyFlags = 0;
  std::uint8_t position = 0;  // 0 = first
};

struct RaceSetup {
  std::string_view track;
  std::uint8_t laps = 0;
  std::uint8_t weather = 0;
  std::uint8_t wind = 0;
  std::uint8_t qualifyMinutes = 0;
};

class RaceTracker {
 public:
  // The output must outlive the tracker.
  explicit RaceTracker(RaceTrackerOutput& output) : output_(output) {}
  RaceTracker(const RaceTracker&) = delete;
  RaceTracker& operator=(const RaceTracker&) = delete;

  // Tells the game how the uploads since the last announcement went; true
  // when there was something to tell.
  bool announceUploadOutcome();

  void playerJoins(const PlayerJoin& join);
  // One car's sample; the track's node count and finish node place it in
  // the running order.
  void carSample(const CarSample& car, std::uint16_t nodeCount, std::uint16_t finishNode);
  // Split `number` (1 to 3; 0 when the protocol does not say) of the running lap.
  void split(std::uint8_t playerId, std::uint8_t number, const RaceTime& time);
  void lap(std::uint8_t playerId, const RaceTime& time);
  void result(const RaceResult& result);
  // The result of a player who has left the race (the protocol gives no id
  // any more): the record of that name whose player has left takes it.
  void resultOfPlayerWhoLeft(std::string_view playerName, const RaceResult& result);
  // The player's place on the grid (0 = first), known after the join.
  void startPlace(std::uint8_t playerId, std::uint8_t place);
  // Another user now drives the player's car.
  void driverChanges(std::uint8_t playerId, std::string_view userName);
  void playerPits(std::uint8_t playerId);
  void playerLeaves(std::uint8_t playerId);
  // The car is out of the race but its record stays: it leaves the running order.
  void carRetires(std::uint8_t playerId);
  // A race or qualifying session starts.
  void raceStarts(const RaceSetup& setup);
  // The simulator's state: a race joined while running takes its setup from it.
  void raceState(std::uint8_t finishedCount, const RaceSetup& setup);
  void hostName(std::string_view name);
  void simulatorVersion(std::string_view version);
  // The race is over: it is saved, the game told, the model cleared.
  void raceEnds();
  // A vote's action: 2 (end race), 3 (restart) and above end the race.
  void voteAction(std::int32_t action);
  // A chat line; exactly one of the commands acts, anything else is ignored.
  void chatLine(std::string_view line);
  // The link is gone: a race with players is written one last time, untold.
  void linkEnds();
  // The link is gone while the program runs on and the host may still run
  // the race: with a journal, the race waits for the next link (see
  // interrupted_race.h); otherwise, or when the program stops, linkEnds().
  void linkLost();
  // A new link's handshake begins (the host answered): a race waiting for a
  // link is taken up at once, so nothing the host sends meanwhile is lost,
  // and hostState() decides whether it really carries on.
  void handshakeBegins();
  // The host's state, as the handshake shows it: racing or not, and the
  // race's setup. The race taken up carries on when the host still runs it
  // (same track, laps and session, players of its ids under the same names
  // among those the handshake joined); otherwise it is written as it was
  // and the host's race is asked for afresh.
  void hostState(bool racing, const RaceSetup& setup);

  // Tells the race from any other, for the journal and for saving: a race
  // saved again replaces its own file, never another race's. 0 before the
  // race's first change.
  std::uint64_t raceId() const { return raceId_; }

  const RaceStats& stats() const { return stats_; }
  bool deactivated() const { return deactivated_; }

 private:
  // Players whose result is in and who race a lapped race change no more.
  bool frozen(const PlayerStats& player) const;
  void takeResult(PlayerStats& player, const RaceResult& result);
  // Saves the race if it has players; true when a stats file was written.
  bool saveRace();

  // The journal (race_recording.cpp): each change as it is made; flushed
  // to the disk when `flush`.
  void recordPlayer(const PlayerStats& player, bool flush);
  void recordInfo(bool flush);
  // The race is saved or dropped: its journal goes, the next race has its own.
  void closeRecord();
  void recordingFailed();
  void carryOn();
  void leaveTakenUpRace();

  void chatLineWhileDeactivated(std::string_view line);
  void saveCommand();
  void deactivateCommand();
  void deleteCommand();
  void activateCommand();

  RaceTrackerOutput& output_;
  RaceStats stats_;
  bool deactivated_ = false;
  std::uint64_t raceId_ = 0;
  // The game hears once per race that the journal could not be written.
  bool recordingFailureTold_ = false;
  // Between handshakeBegins() and hostState(): the race taken up as it was,
  // and the players the handshake joined (id, name).
  std::optional<InterruptedRace> takenUp_;
  std::vector<std::pair<std::uint8_t, std::string>> handshakeJoins_;
};
