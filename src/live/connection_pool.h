// The threads that carry the live page's connections, one each: at most
// maxConnections at once, made when needed; one idle for kIdleThreadLife
// ends, so the memory of a crowd that has gone is given back. A
// connection beyond them goes to a few spare threads that only answer
// 503. HTTP threads; the queue is the HTTP library's own hook.
#pragma once

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

constexpr std::size_t kSpareThreads = 4;
constexpr std::chrono::seconds kIdleThreadLife{10};

class ConnectionPool : public httplib::TaskQueue {
 public:
  ConnectionPool(std::size_t maxConnections, std::size_t spareThreads);
  ~ConnectionPool() override;

  void enqueue(std::function<void()> fn) override;
  void shutdown() override;

  // True on a thread that answers connections beyond the limit.
  static bool onSpareThread();
  std::size_t openConnections();

 private:
  struct Lane {
    std::size_t limit = 0;
    std::size_t threads = 0;
    std::size_t idle = 0;
    std::size_t running = 0;
    std::deque<std::function<void()>> tasks;
    bool spare = false;
  };
  void work(Lane& lane);

  std::mutex mutex_;
  std::condition_variable ready_;
  std::condition_variable threadEnded_;
  Lane connections_;
  Lane spares_;
  bool ending_ = false;
};
