// The live page's web server on cpp-httplib: limits, the routes and the
// event stream. Its own listening thread; one pool thread per connection.
#include "live/connection_pool.h"
#include "live/listen_options.h"
#include "live/live_feed.h"
#include "live/live_json.h"
#include "live/live_page.h"
#include "live/live_routes.h"
#include "live/live_timing.h"

#include <atomic>
#include <thread>

namespace {

// An idle keep-alive connection, or a request that stalls, is closed after this.
constexpr time_t kIdleSeconds = 5;
// Requests one keep-alive connection may carry: a page polling race.json
// keeps its connection rather than queueing for a new one at every turn.
constexpr std::size_t kRequestsPerConnection = 10000;
// A viewer that takes no event for this long is dropped.
constexpr time_t kWriteSeconds = 5;
// A comment keeps proxies from closing a quiet stream.
constexpr std::chrono::seconds kKeepAliveComment{15};
// Requests have no body worth reading.
constexpr std::size_t kMaxBody = 1024;

const char* statusText(int status) {
  switch (status) {
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 503:
      return "Service Unavailable";
    default:
      return "Error";
  }
}

// True for an IPv4 or IPv6 address written as numbers: starting the page
// never waits on a name lookup. (inet_pton comes with the library's socket
// headers on both platforms.)
bool isNumericAddress(const std::string& address) {
  unsigned char bytes[16];
  return inet_pton(AF_INET, address.c_str(), bytes) == 1 || inet_pton(AF_INET6, address.c_str(), bytes) == 1;
}

void answerStatus(httplib::Response& res, int status) {
  res.status = status;
  res.set_header("Cache-Control", "no-store");
  if (status == 405) res.set_header("Allow", "GET, HEAD");
  if (status == 503) res.set_header("Retry-After", "5");
  res.set_content(std::to_string(status) + " " + statusText(status) + "\n", "text/plain; charset=utf-8");
}

}  // namespace

struct LiveTiming::Server {
  LiveFeed feed;
  httplib::Server http;
  ConnectionPool* pool = nullptr;
  std::thread listener;
  std::atomic<bool> listenEnded{false};
  int port = 0;

  explicit Server(std::size_t maxConnections) {
    http.new_task_queue = [this, maxConnections] {
      pool = new ConnectionPool(maxConnections, kSpareThreads);
      return pool;
    };
    http.set_socket_options(setListenSocketOptions);
    // Each event is one small write that must go out at once, not wait for
    // the acknowledgement of the one before (connections take this from
    // the listening socket).
    http.set_tcp_nodelay(true);
    http.set_keep_alive_timeout(kIdleSeconds);
    http.set_keep_alive_max_count(kRequestsPerConnection);
    http.set_read_timeout(kIdleSeconds, 0);
    http.set_write_timeout(kWriteSeconds, 0);
    http.set_payload_max_length(kMaxBody);
    http.set_pre_routing_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return screen(req, res); });
    http.set_error_handler(
        [](const httplib::Request&, httplib::Response& res) { res.set_header("Cache-Control", "no-store"); });
    http.Get("/", [this](const httplib::Request&, httplib::Response& res) { page(res); });
    http.Get("/index.html", [this](const httplib::Request&, httplib::Response& res) { page(res); });
    http.Get("/race.json", [this](const httplib::Request&, httplib::Response& res) { raceJsonRoute(res); });
    http.Get("/health", [this](const httplib::Request&, httplib::Response& res) { health(res); });
    http.Get("/events", [this](const httplib::Request& req, httplib::Response& res) { events(req, res); });
  }

  httplib::Server::HandlerResponse screen(const httplib::Request& req, httplib::Response& res) {
    if (ConnectionPool::onSpareThread()) {
      answerStatus(res, 503);
      res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    }
    const RouteDecision decision = decideRoute(req.method, req.path);
    if (decision.status == 200) return httplib::Server::HandlerResponse::Unhandled;
    answerStatus(res, decision.status);
    return httplib::Server::HandlerResponse::Handled;
  }

  void page(httplib::Response& res) {
    feed.requestSeen();
    res.set_header("Cache-Control", "no-store");
    res.set_content(livePageHtml(), "text/html; charset=utf-8");
  }

  void raceJsonRoute(httplib::Response& res) {
    feed.requestSeen();
    res.set_header("Cache-Control", "no-store");
    res.set_content(raceJson(*feed.latest()), "application/json; charset=utf-8");
  }

  void health(httplib::Response& res) {
    const auto snapshot = feed.latest();
    res.status = snapshot->linked ? 200 : 503;
    res.set_header("Cache-Control", "no-store");
    res.set_content(healthJson(*snapshot), "application/json; charset=utf-8");
  }

  void events(const httplib::Request& req, httplib::Response& res);
};

namespace {

// One viewer of the event stream: counted while the stream is open.
struct Viewer {
  explicit Viewer(LiveFeed& feed) : feed(feed) { feed.viewerJoined(); }
  ~Viewer() { feed.viewerLeft(); }
  LiveFeed& feed;
  std::uint64_t sent = 0;
};

std::string eventText(const LiveEvent& event) {
  return "id: " + std::to_string(event.id) + "\nevent: race\ndata: " + *event.data + "\n\n";
}

}  // namespace

void LiveTiming::Server::events(const httplib::Request& req, httplib::Response& res) {
  res.set_header("Cache-Control", "no-store");
  res.set_header("X-Accel-Buffering", "no");
  if (req.method == "HEAD") {
    res.set_content("", "text/event-stream");
    return;
  }
  auto viewer = std::make_shared<Viewer>(feed);
  res.set_chunked_content_provider("text/event-stream", [this, viewer](std::size_t, httplib::DataSink& sink) {
    if (viewer->sent == 0) {
      // The state as it is now, at once; then every event after it.
      const LiveEvent first = feed.currentEvent();
      viewer->sent = first.id;
      const std::string text = "retry: 2000\n\n" + eventText(first);
      return sink.write(text.data(), text.size());
    }
    const auto event = feed.waitForEvent(
        viewer->sent, std::chrono::duration_cast<std::chrono::milliseconds>(kKeepAliveComment));
    if (feed.stopped()) return false;
    if (!event) return sink.write(":\n\n", 3);
    viewer->sent = event->id;
    const std::string text = eventText(*event);
    return sink.write(text.data(), text.size());
  });
}

LiveTiming::LiveTiming() = default;

LiveTiming::~LiveTiming() { stop(); }

bool LiveTiming::start(const std::string& address, std::uint16_t port, std::size_t maxConnections,
                       std::string& error) {
  stop();
  if (!isNumericAddress(address)) {
    error = "the live timing page cannot listen on \"" + address +
            "\": [live] address must be an IP address such as 127.0.0.1 or ::1; the program runs on without it";
    return false;
  }
  auto server = std::make_unique<Server>(maxConnections);
  if (port == 0) {
    server->port = server->http.bind_to_any_port(address);
  } else if (server->http.bind_to_port(address, port)) {
    server->port = port;
  }
  if (server->port <= 0) {
    error = "the live timing page cannot listen on " + address + ":" + std::to_string(port) +
            " (in use, or not an address of this computer); the program runs on without it";
    return false;
  }
  server->listener = std::thread([raw = server.get()] {
    raw->http.listen_after_bind();
    raw->listenEnded = true;
  });
  // The library's stop() closes the listening socket only once its loop
  // runs: a stop that came sooner would be missed and the join wait for ever.
  // (A loop that ended at once, on an accept error, needs no stop.)
  while (!server->http.is_running() && !server->listenEnded)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server_ = std::move(server);
  return true;
}

void LiveTiming::stop() {
  if (!server_) return;
  server_->feed.stop();
  server_->http.stop();
  if (server_->listener.joinable()) server_->listener.join();
  server_.reset();
}

std::uint16_t LiveTiming::port() const { return server_ ? static_cast<std::uint16_t>(server_->port) : 0; }

LiveFeed& LiveTiming::feed() { return server_->feed; }
