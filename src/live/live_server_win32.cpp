// The Windows build has no web server for the live page yet: starting it
// says so, the feed still takes the race, and the program runs on.
#include "live/live_feed.h"
#include "live/live_timing.h"

struct LiveTiming::Server {
  LiveFeed feed;
};

LiveTiming::LiveTiming() = default;

LiveTiming::~LiveTiming() { stop(); }

bool LiveTiming::start(const std::string& address, std::uint16_t port, std::string& error) {
  error = "the live timing page (" + address + ":" + std::to_string(port) +
          ") is not available in the Windows program yet; it runs on without it";
  return false;
}

void LiveTiming::stop() { server_.reset(); }

std::uint16_t LiveTiming::port() const { return 0; }

LiveFeed& LiveTiming::feed() {
  if (!server_) server_ = std::make_unique<Server>();
  return server_->feed;
}
