// The live web server on 127.0.0.1 with raw sockets: status codes for good
// and bad requests, /health following the link, the event stream and its
// coalescing, the connection limit, idle connections, a port in use, stop.
#include "live/live_feed.h"
#include "live/live_timing.h"

#include "http_probe.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

std::shared_ptr<const LiveSnapshot> snapshotWith(bool linked, int laps) {
  auto snapshot = std::make_shared<LiveSnapshot>();
  snapshot->linked = linked;
  snapshot->session = LiveSession{"BL1", SessionKind::Race, 5, laps, std::nullopt};
  LiveRow row;
  row.position = 1;
  row.name = "Alice";
  row.laps = laps;
  snapshot->order.push_back(row);
  return snapshot;
}

std::string get(const std::string& path) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// The ids of the events in a stream's text, in order.
std::vector<int> eventIds(const std::string& text) {
  std::vector<int> ids;
  const std::regex idLine("\nid: ([0-9]+)\n");
  for (std::sregex_iterator it(text.begin(), text.end(), idLine), end; it != end; ++it) {
    ids.push_back(std::stoi((*it)[1]));
  }
  return ids;
}

class LiveServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(live.start("127.0.0.1", 0, kDefaultLiveConnections, error)) << error;
    port = live.port();
  }
  // An event stream that has had its first event.
  std::unique_ptr<HttpProbe> openStream() {
    auto probe = std::make_unique<HttpProbe>(port);
    probe->send("GET /events HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_TRUE(probe->readUntil("\n\n", 3s)) << probe->received();
    EXPECT_TRUE(probe->readUntil("event: race\ndata: ", 3s)) << probe->received();
    return probe;
  }

  LiveTiming live;
  std::uint16_t port = 0;
};

struct RequestCase {
  const char* label;
  std::string request;
  int status;
  const char* bodyHas;  // "" for an empty body
};

TEST_F(LiveServerTest, AnswersEachRequestWithTheRightStatus) {
  const std::string longPath(9000, 'a');
  const std::string longHeader(12000, 'b');
  std::string manyHeaders;
  for (int i = 0; i < 150; ++i) manyHeaders += "X-" + std::to_string(i) + ": v\r\n";
  std::string bigHeaders;
  for (int i = 0; i < 10; ++i) bigHeaders += "X-" + std::to_string(i) + ": " + std::string(8000, 'c') + "\r\n";
  const RequestCase cases[] = {
      {"page", get("/"), 200, "new EventSource(\"events\")"},
      {"race.json", get("/race.json"), 200, "{\"link\":\"down\",\"session\":null"},
      {"head has no body", "HEAD /race.json HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 200, ""},
      {"health while unlinked", get("/health"), 503, "\"link\":\"down\""},
      {"unknown path", get("/secret"), 404, "404"},
      {"query ignored by the route", get("/race.json?x=1"), 200, "\"order\":[]"},
      {"post", "POST /race.json HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", 405,
       "405"},
      {"delete", "DELETE / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", 405, "405"},
      {"http/1.0", "GET /race.json HTTP/1.0\r\n\r\n", 200, "\"link\""},
      {"garbage", "GARBAGE\r\n\r\n", 400, ""},
      {"no version", "GET /\r\n\r\n", 400, ""},
      {"request line too long", get("/" + longPath), 414, ""},
      {"header too long", "GET / HTTP/1.1\r\nX-Big: " + longHeader + "\r\nConnection: close\r\n\r\n", 400,
       ""},
      {"too many header lines", "GET / HTTP/1.1\r\n" + manyHeaders + "\r\n", 400, ""},
      {"headers too large together", "GET / HTTP/1.1\r\n" + bigHeaders + "\r\n", 400, ""},
      {"announced body is not waited for",
       "GET /health HTTP/1.1\r\nHost: x\r\nContent-Length: 100000000\r\nConnection: close\r\n\r\n", 503,
       "\"link\""},
  };
  for (const RequestCase& c : cases) {
    // The answer comes at once; a connection the request left unusable is
    // closed later, when it has been idle long enough.
    HttpProbe probe(port);
    const auto asked = std::chrono::steady_clock::now();
    probe.send(c.request);
    ASSERT_TRUE(probe.readUntil("\r\n\r\n", 1s)) << c.label;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << c.label;
    EXPECT_EQ(probe.status(), c.status) << c.label << ":\n" << probe.received().substr(0, 300);
    if (std::string(c.bodyHas).empty()) {
      probe.readFor(100ms);
      EXPECT_EQ(bodyOf(probe.received()).size(), 0u) << c.label;
    } else {
      EXPECT_TRUE(probe.readUntil(c.bodyHas, 1s)) << c.label << ":\n" << probe.received().substr(0, 300);
    }
  }
  const std::string post = fetch(port, "PUT / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_NE(post.find("Allow: GET, HEAD\r\n"), std::string::npos) << post;
  // Whatever came before, the server still answers.
  EXPECT_EQ(statusOf(fetch(port, get("/race.json"))), 200);
}

TEST_F(LiveServerTest, HealthFollowsTheLink) {
  live.feed().publish(snapshotWith(true, 1));
  std::string answer = fetch(port, get("/health"));
  EXPECT_EQ(statusOf(answer), 200) << answer;
  EXPECT_NE(answer.find("\"link\":\"up\""), std::string::npos);
  live.feed().publish(snapshotWith(false, 1));
  EXPECT_EQ(statusOf(fetch(port, get("/health"))), 503);
}

TEST_F(LiveServerTest, EventsStartWithTheStateAndFollowEachChange) {
  auto stream = openStream();
  EXPECT_NE(stream->received().find("Content-Type: text/event-stream"), std::string::npos);
  EXPECT_NE(stream->received().find("\"session\":null"), std::string::npos);
  stream->takeReceived();
  for (int laps = 1; laps <= 3; ++laps) {
    const auto published = std::chrono::steady_clock::now();
    live.feed().publish(snapshotWith(true, laps));
    const std::string expected = "\"lapsDone\":" + std::to_string(laps);
    ASSERT_TRUE(stream->readUntil(expected, 1s)) << stream->received();
    EXPECT_LT(std::chrono::steady_clock::now() - published, 1s);
    stream->takeReceived();
  }
}

TEST_F(LiveServerTest, ChangesCloseTogetherAreFoldedIntoFewEvents) {
  auto stream = openStream();
  stream->takeReceived();
  const auto start = std::chrono::steady_clock::now();
  for (int laps = 1; laps <= 40; ++laps) {
    live.feed().publish(snapshotWith(true, laps));
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_TRUE(stream->readUntil("\"lapsDone\":40", 2s)) << stream->received();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  const std::vector<int> ids = eventIds("\n" + stream->received());
  // At most one event per spacing, plus the first that goes out at once.
  const auto allowed = elapsed / kEventSpacing + 1;
  EXPECT_LE(static_cast<long>(ids.size()), static_cast<long>(allowed)) << stream->received();
  EXPECT_GE(ids.size(), 2u);
  for (std::size_t i = 1; i < ids.size(); ++i) EXPECT_EQ(ids[i], ids[i - 1] + 1);
}

TEST_F(LiveServerTest, ConnectionsBeyondTheLimitAreRefusedAtOnce) {
  std::vector<std::unique_ptr<HttpProbe>> streams;
  for (std::size_t i = 0; i < kDefaultLiveConnections; ++i) {
    streams.push_back(openStream());
    ASSERT_EQ(streams.back()->status(), 200) << i;
  }
  const auto asked = std::chrono::steady_clock::now();
  const std::string refused = fetch(port, get("/race.json"), 3s);
  EXPECT_EQ(statusOf(refused), 503) << refused;
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  // Every stream still gets the next change.
  live.feed().publish(snapshotWith(true, 7));
  for (auto& stream : streams) EXPECT_TRUE(stream->readUntil("\"lapsDone\":7", 2s));
  // Room again once some go: a stream that went is noticed at the next
  // writes to it.
  streams.resize(200);
  std::string answer;
  for (int attempt = 0; attempt < 20 && statusOf(answer) != 200; ++attempt) {
    live.feed().publish(snapshotWith(true, 8 + attempt));
    std::this_thread::sleep_for(300ms);
    answer = fetch(port, get("/race.json"));
  }
  EXPECT_EQ(statusOf(answer), 200) << answer;
}

TEST_F(LiveServerTest, IdleAndStalledConnectionsAreClosed) {
  HttpProbe idle(port);
  HttpProbe stalled(port);
  stalled.send("GET /race.json HTTP/1.1\r\nHost:");
  EXPECT_TRUE(idle.readToEnd(8s));
  EXPECT_TRUE(stalled.readToEnd(8s));
}

// What a client sends without end is not kept: a line is read up to its
// bound, then the connection ends.
TEST_F(LiveServerTest, ALineWithoutEndEndsTheConnection) {
  const std::string endless(1 << 20, 'a');
  for (const std::string& start : {std::string("GET /"), std::string("GET / HTTP/1.1\r\nX-Endless: ")}) {
    HttpProbe probe(port);
    probe.send(start + endless);
    EXPECT_TRUE(probe.readToEnd(2s)) << start;
  }
  EXPECT_EQ(statusOf(fetch(port, get("/race.json"))), 200);
}

// A head that comes a byte at a time (slowloris) must still be whole within
// 10 s of its first byte, though no single read waits long.
TEST_F(LiveServerTest, AHeadTrickledByteByByteIsCutOffAtItsDeadline) {
  HttpProbe slow(port);
  const auto started = std::chrono::steady_clock::now();
  slow.send("GET /race.json HTTP/1.1\r\nX-Slow: ");
  bool closed = false;
  while (!closed && std::chrono::steady_clock::now() - started < 15s) {
    slow.send("a");
    closed = slow.readToEnd(500ms);
  }
  const auto lasted = std::chrono::steady_clock::now() - started;
  EXPECT_TRUE(closed);
  EXPECT_GT(lasted, 9s);
  EXPECT_LT(lasted, 12s);
}

TEST_F(LiveServerTest, APortInUseIsReportedAndNothingServes) {
  LiveTiming second;
  std::string error;
  EXPECT_FALSE(second.start("127.0.0.1", port, kDefaultLiveConnections, error));
  EXPECT_NE(error.find("127.0.0.1:" + std::to_string(port)), std::string::npos) << error;
  EXPECT_EQ(second.port(), 0);
  LiveTiming nowhere;
  EXPECT_FALSE(nowhere.start("192.0.2.1", 8099, kDefaultLiveConnections, error));
}

// A name is refused at once: a lookup could keep the program waiting on
// a name server at start-up.
TEST_F(LiveServerTest, AnAddressMustBeNumbers) {
  for (const char* name : {"localhost", "not an address", "live.example.invalid"}) {
    LiveTiming named;
    std::string error;
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_FALSE(named.start(name, 8099, kDefaultLiveConnections, error)) << name;
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s) << name;
    EXPECT_NE(error.find("must be an IP address"), std::string::npos) << error;
  }
}

TEST_F(LiveServerTest, StopEndsOpenStreamsAtOnceAndIdleConnectionsSoon) {
  auto stream = openStream();
  HttpProbe idle(port);
  const auto asked = std::chrono::steady_clock::now();
  std::thread stopper([&] { live.stop(); });
  EXPECT_TRUE(stream->readToEnd(1s));
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 7s);
  EXPECT_TRUE(idle.readToEnd(1s));
}

}  // namespace
