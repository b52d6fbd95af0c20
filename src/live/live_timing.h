// Live timing: a small web server that shows the race while it runs (a
// page, race.json, an event stream and a health check), fed by the network
// thread through the race watch. Start and stop from the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class LiveFeed;

// Open connections served at once unless the settings say otherwise; the
// next ones are answered 503 at once.
constexpr std::size_t kDefaultLiveConnections = 256;

class LiveTiming {
 public:
  LiveTiming();
  ~LiveTiming();
  LiveTiming(const LiveTiming&) = delete;
  LiveTiming& operator=(const LiveTiming&) = delete;

  // Listens on address:port (port 0: any free port) and serves at most
  // maxConnections at once from threads of its own; false with the reason
  // when it cannot.
  bool start(const std::string& address, std::uint16_t port, std::size_t maxConnections, std::string& error);
  // Closes every connection and waits for the server's threads.
  void stop();
  // The port listened on, once started.
  std::uint16_t port() const;
  // What the network thread reports to.
  LiveFeed& feed();

 private:
  struct Server;
  std::unique_ptr<Server> server_;
};
