// How a binary InSim link over TCP ends, and what the program says about it:
// the link thread against a host made of a plain socket on 127.0.0.1 that
// answers the handshake with the stand-in's VER and then ends the link in
// one way or another. Each end is said as it is, once.
#include "config/settings.h"
#include "config/shared_state.h"
#include "insim9_world.h"
#include "link/insim9_thread.h"
#include "script_tokens.h"
#include "support/net_test_support.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() { reset(); }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The host's side: listens on a free port of 127.0.0.1, takes one connection.
class Host {
 public:
  Host() : listener_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener_.get(), 1) == 0 &&
        ::getsockname(listener_.get(), reinterpret_cast<sockaddr*>(&address), &length) == 0) {
      port_ = ntohs(address.sin_port);
    }
  }
  std::uint16_t port() const { return port_; }

  bool accept() {
    pollfd wait{listener_.get(), POLLIN, 0};
    if (::poll(&wait, 1, 5000) != 1) return false;
    connection_.reset(::accept(listener_.get(), nullptr, nullptr));
    return connection_.get() >= 0;
  }
  // Reads until `count` bytes came from the program or 5 s passed.
  bool receive(std::size_t count) {
    std::vector<char> bytes(count);
    std::size_t got = 0;
    while (got < count) {
      pollfd wait{connection_.get(), POLLIN, 0};
      if (::poll(&wait, 1, 5000) != 1) return false;
      const ssize_t n = ::recv(connection_.get(), bytes.data() + got, count - got, 0);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Reads what the program sends until it has been quiet for 300 ms: a close
  // with unread bytes would turn into a reset.
  bool drain() {
    char bytes[512];
    pollfd wait{connection_.get(), POLLIN, 0};
    while (::poll(&wait, 1, 300) == 1) {
      if (::recv(connection_.get(), bytes, sizeof bytes, 0) <= 0) return false;
    }
    return true;
  }
  bool send(const std::vector<std::uint8_t>& bytes) {
    return ::send(connection_.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(bytes.size());
  }
  void close() { connection_.reset(); }
  // A close that sends RST instead of FIN: the program's read fails.
  void reset() {
    linger abort{1, 0};
    ::setsockopt(connection_.get(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    connection_.reset();
  }

 private:
  Descriptor listener_;
  Descriptor connection_;
  std::uint16_t port_ = 0;
};

std::vector<std::uint8_t> verPacket() {
  // A 0.7F host: the tracker here declares 9, and only the ends are of interest.
  Insim9World world(StandinHost::V07F);
  ScriptTokens tokens;
  std::string error;
  EXPECT_TRUE(splitScriptLine("VER", tokens, error)) << error;
  std::vector<Packet9> packets;
  EXPECT_TRUE(world.build(tokens, packets, error)) << error;
  return packets.empty() ? std::vector<std::uint8_t>() : packets.front();
}

// An IS_TINY of the given sub-type, as the host sends it (Size in 4 bytes).
std::vector<std::uint8_t> tinyPacket(std::uint8_t subType) { return {1, 3, 0, subType}; }

struct EndCase {
  const char* name;
  std::function<void(Host&)> end;
  std::string said;
};

TEST(InSim9LinkEnd, EachEndOfTheLinkIsSaidAsItIs) {
  const EndCase cases[] = {
      {"the host closes the connection", [](Host& host) { host.close(); },
       "the InSim host closed the connection"},
      {"the connection is reset", [](Host& host) { host.reset(); },
       "the connection to the InSim host failed: Connection reset by peer. (10054)"},
      {"TINY_CLOSE", [](Host& host) { host.send(tinyPacket(2)); },
       "the InSim host closed the link (TINY_CLOSE)"},
      {"TINY_MPE", [](Host& host) { host.send(tinyPacket(9)); },
       "the host's multiplayer game ended (TINY_MPE): the link is ended"},
      {"a packet of size 0",
       [](Host& host) {
         host.send({0, 3, 0, 0});
       },
       "the InSim host sent a broken packet (the stream holds a packet of size 0): the link is ended"},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder output;
    Host host;
    ASSERT_NE(host.port(), 0);
    Settings settings;
    settings.serverip = "127.0.0.1";
    settings.serverport = host.port();
    settings.insimversion = "9";
    settings.outputpath = output.withSeparator();
    replaceSettings(settings);
    setSimulatorRunning(true);
    setNetworkThreadRunning(true);

    ReportRecorder reports;
    std::thread link(InSim9ThreadMain, LinkProtocol::BinaryTcp, &reports);
    const bool accepted = host.accept();
    // The ISI, then the VER and the requests the program sends once linked.
    const bool linked =
        accepted && host.receive(44) && host.send(verPacket()) && host.receive(4) && host.drain();
    if (linked) c.end(host);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (networkThreadRunning() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool ended = !networkThreadRunning();
    setSimulatorRunning(false);
    link.join();
    host.close();
    replaceSettings(Settings());

    ASSERT_TRUE(linked);
    EXPECT_TRUE(ended) << "the link did not end";
    std::vector<std::string> said;
    for (const Report& report : reports.reports) said.push_back(report.context + ": " + report.text);
    const std::vector<std::string> expected = {"InSim: " + c.said};
    // Only the end is said: no second line for the same end, no error from the closing sockets.
    std::vector<std::string> ends;
    for (const std::string& line : said) {
      if (line.rfind("recv:", 0) != 0 && line.rfind("InSim: ", 0) == 0) ends.push_back(line);
    }
    EXPECT_EQ(ends, expected) << ::testing::PrintToString(said);
    for (const Report& report : reports.reports) EXPECT_NE(report.context, "Socket::Close") << report.text;
  }
}

}  // namespace
