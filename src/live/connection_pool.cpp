// Two lanes of threads: the connections' own, up to the limit, and the
// spares, which answer the rest. A task waits in a lane's queue only until
// one of its threads is free; the lanes never wait on each other.
#include "live/connection_pool.h"

#include <thread>

namespace {
thread_local bool spareThread = false;
}  // namespace

ConnectionPool::ConnectionPool(std::size_t maxConnections, std::size_t spareThreads) {
  connections_.limit = maxConnections;
  spares_.limit = spareThreads;
  spares_.spare = true;
}

ConnectionPool::~ConnectionPool() { shutdown(); }

bool ConnectionPool::onSpareThread() { return spareThread; }

std::size_t ConnectionPool::openConnections() {
  std::lock_guard<std::mutex> lock(mutex_);
  return connections_.running + connections_.tasks.size();
}

void ConnectionPool::enqueue(std::function<void()> fn) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (ending_) return;
  Lane& lane = connections_.running + connections_.tasks.size() < connections_.limit ? connections_ : spares_;
  lane.tasks.push_back(std::move(fn));
  if (lane.idle < lane.tasks.size() && lane.threads < lane.limit) {
    ++lane.threads;
    // Detached: a thread that ends on its own cannot be joined by anyone
    // else; shutdown waits for the count instead.
    std::thread([this, &lane] { work(lane); }).detach();
  }
  ready_.notify_all();
}

void ConnectionPool::work(Lane& lane) {
  spareThread = lane.spare;
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    ++lane.idle;
    const bool woken = ready_.wait_for(lock, kIdleThreadLife, [&] { return ending_ || !lane.tasks.empty(); });
    --lane.idle;
    // Tasks still queued at the end are run, so their sockets are closed.
    if (!woken || lane.tasks.empty()) {
      --lane.threads;
      threadEnded_.notify_all();
      return;
    }
    std::function<void()> task = std::move(lane.tasks.front());
    lane.tasks.pop_front();
    ++lane.running;
    lock.unlock();
    task();
    lock.lock();
    --lane.running;
  }
}

void ConnectionPool::shutdown() {
  std::unique_lock<std::mutex> lock(mutex_);
  ending_ = true;
  ready_.notify_all();
  threadEnded_.wait(lock, [&] { return connections_.threads == 0 && spares_.threads == 0; });
}
