// Snapshots in, events out. The mutex guards the pending flag and the event
// only; nothing is written to a socket while it is held.
#include "live/live_feed.h"

#include "live/live_json.h"

namespace {

std::int64_t unixMsNow() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::int64_t steadyNs(std::chrono::steady_clock::time_point at) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

}  // namespace

LiveFeed::LiveFeed() {
  auto empty = std::make_shared<LiveSnapshot>();
  empty->updatedMs = unixMsNow();
  snapshot_ = empty;
  event_ = {1, std::make_shared<const std::string>(raceJson(*empty))};
  thread_ = std::thread(&LiveFeed::eventLoop, this);
}

LiveFeed::~LiveFeed() {
  stop();
  if (thread_.joinable()) thread_.join();
}

bool LiveFeed::eager(std::chrono::steady_clock::time_point now) const {
  if (viewers_.load(std::memory_order_relaxed) > 0) return true;
  return steadyNs(now) - lastRequestNs_.load(std::memory_order_relaxed) <
         std::chrono::duration_cast<std::chrono::nanoseconds>(kRecentRequest).count();
}

void LiveFeed::raceSeen(const RaceStats& stats, bool linked) {
  const auto now = std::chrono::steady_clock::now();
  if (linked == lastLinked_ && !eager(now) && now - lastBuild_ < kIdleSnapshotSpacing) return;
  lastBuild_ = now;
  lastLinked_ = linked;
  auto snapshot = std::make_shared<LiveSnapshot>(snapshotOf(stats, linked, clock_, now, unixMsNow()));
  const auto current = latest();
  // A race that has ended is cleared from the model at once; viewers keep
  // seeing its last state until the next race starts.
  if (!snapshot->session && snapshot->order.empty() && current && current->session) {
    snapshot->session = current->session;
    snapshot->order = current->order;
    snapshot->bestLapMs = current->bestLapMs;
  }
  if (current && current->sameRace(*snapshot)) return;
  publish(std::move(snapshot));
}

void LiveFeed::raceFinishing(const RaceStats& stats) {
  // The final state is built whatever the spacing: it stays shown until the
  // next race.
  lastBuild_ = {};
  raceSeen(stats, true);
}

void LiveFeed::linkEnded() {
  lastLinked_ = false;
  clock_ = SessionClock{};
  auto snapshot = std::make_shared<LiveSnapshot>();
  snapshot->updatedMs = unixMsNow();
  publish(std::move(snapshot));
}

void LiveFeed::publish(std::shared_ptr<const LiveSnapshot> snapshot) {
  std::atomic_store(&snapshot_, std::move(snapshot));
  {
    std::lock_guard<std::mutex> lock(mutex_);
    pending_ = true;
  }
  changed_.notify_one();
}

std::shared_ptr<const LiveSnapshot> LiveFeed::latest() const { return std::atomic_load(&snapshot_); }

LiveEvent LiveFeed::currentEvent() {
  std::lock_guard<std::mutex> lock(mutex_);
  return event_;
}

std::optional<LiveEvent> LiveFeed::waitForEvent(std::uint64_t after, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  const bool fresh = events_.wait_for(lock, timeout, [&] { return stopped_.load() || event_.id > after; });
  if (!fresh || stopped_.load()) return std::nullopt;
  return event_;
}

void LiveFeed::requestSeen() {
  lastRequestNs_.store(steadyNs(std::chrono::steady_clock::now()), std::memory_order_relaxed);
}

void LiveFeed::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }
  changed_.notify_all();
  events_.notify_all();
}

void LiveFeed::eventLoop() {
  auto lastEvent = std::chrono::steady_clock::now() - kEventSpacing;
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stopped_) {
    changed_.wait(lock, [&] { return stopped_.load() || pending_; });
    // Changes that come within the spacing are folded into one event.
    changed_.wait_until(lock, lastEvent + kEventSpacing, [&] { return stopped_.load(); });
    if (stopped_) break;
    pending_ = false;
    lock.unlock();
    auto data = std::make_shared<const std::string>(raceJson(*latest()));
    lock.lock();
    event_ = {event_.id + 1, std::move(data)};
    lastEvent = std::chrono::steady_clock::now();
    events_.notify_all();
  }
}
