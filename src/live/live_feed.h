// The live race between the network thread and the HTTP threads: the
// network thread publishes immutable snapshots (swapped atomically); a
// thread of its own turns them into events, at most four a second, each
// written once for every viewer. Threads: see each member.
#pragma once

#include "live/live_snapshot.h"
#include "race/race_watch.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// The shortest time between two events.
constexpr std::chrono::milliseconds kEventSpacing{250};
// Without viewers, the race is looked at no more often than this.
constexpr std::chrono::milliseconds kIdleSnapshotSpacing{250};
// A request for the page or race.json keeps snapshots eager this long.
constexpr std::chrono::seconds kRecentRequest{5};

struct LiveEvent {
  std::uint64_t id = 0;  // 0: none yet
  std::shared_ptr<const std::string> data;
};

class LiveFeed : public RaceWatch {
 public:
  LiveFeed();
  ~LiveFeed() override;
  LiveFeed(const LiveFeed&) = delete;
  LiveFeed& operator=(const LiveFeed&) = delete;

  // Network thread.
  void raceSeen(const RaceStats& stats, bool linked) override;
  void linkEnded() override;
  void raceFinishing(const RaceStats& stats) override;
  // Any thread: publishes a snapshot made elsewhere (tests, benchmarks).
  void publish(std::shared_ptr<const LiveSnapshot> snapshot);

  // HTTP threads.
  std::shared_ptr<const LiveSnapshot> latest() const;
  LiveEvent currentEvent();
  // Waits for an event newer than `after`; none when the time ran out or the
  // feed stops.
  std::optional<LiveEvent> waitForEvent(std::uint64_t after, std::chrono::milliseconds timeout);
  void viewerJoined() { ++viewers_; }
  void viewerLeft() { --viewers_; }
  int viewers() const { return viewers_.load(); }
  void requestSeen();

  // Wakes every waiter and ends the event thread; any thread, once.
  void stop();
  bool stopped() const { return stopped_.load(); }

 private:
  bool eager(std::chrono::steady_clock::time_point now) const;
  void eventLoop();

  std::shared_ptr<const LiveSnapshot> snapshot_;  // atomic_load/atomic_store only
  std::atomic<int> viewers_{0};
  std::atomic<std::int64_t> lastRequestNs_{INT64_MIN / 2};
  std::atomic<bool> stopped_{false};

  // Network thread only.
  SessionClock clock_;
  std::chrono::steady_clock::time_point lastBuild_{};
  bool lastLinked_ = false;

  std::mutex mutex_;
  std::condition_variable changed_;  // a snapshot waits for its event
  std::condition_variable events_;   // a new event is out
  bool pending_ = false;
  LiveEvent event_;
  std::thread thread_;
};
