// lfs_standin: plays a race from a script in place of the simulator, over
// UDP on 127.0.0.1, and prints every reply of the tracker decoded. Its process
// is named "LFS.exe", so a tracker on this machine sees a simulator running.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "insim9_link.h"
#include "insim9_player.h"
#include "log_line.h"
#include "race_script.h"
#include "simulator_packets.h"
#include "tracker_replies.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a resent packet waits for its ACK before the run fails.
constexpr milliseconds kAckPatience{10000};

// Done after a full play; Fault for bad options, an unreadable or malformed script or a socket
// that cannot open; NoIsi when no ISI came in time; Missing when an ACK or expected reply never
// came.
enum ExitCode { Done = 0, Fault = 1, NoIsi = 2, Missing = 3 };

struct Options {
  // Defaults: port 35743, 60 s to wait for the ISI, and 1000 ms after the last script line to keep
  // printing late replies.
  std::uint16_t port = 35743;
  milliseconds isiTimeout{60000};
  milliseconds linger{1000};
  // Not zero: a packet with an ack word is sent again at this interval until
  // its ACK comes, and the script waits for it, as over a lossy network.
  milliseconds resend{0};
  // The quiet and clock flags and the start stamp reach every log line through printLogLine.
  LogLineOptions log;
  std::string scriptPath;
  // Binary InSim instead of the old text-ID packets, as a 0.8C host (InSim
  // 10) unless a 0.7F host (InSim 9) is asked for.
  bool insim9 = false;
  StandinHost host = StandinHost::V08C;
  bool hostGiven = false;
  // TCP is the binary mode's default; together with host and keepAlive it is refused without
  // --insim by parseOptions.
  bool tcp = true;
  bool transportGiven = false;
  // Zero leaves keepalives off; parseOptions only sets 1 to 3600 s.
  milliseconds keepAlive{0};
};

// Printed on any option error, followed by packetReference()'s list of packets.
const char* usageText =
    "usage: lfs_standin [--port N | /insim=N] [--isi-timeout S] [--linger MS] [--resend MS]\n"
    "                   [--quiet] [--clock] SCRIPT\n"
    "       lfs_standin --insim 10 [--host 0.8C | --host 0.7] [--tcp | --udp] [--keepalive S]\n"
    "                   [other options] SCRIPT\n"
    "\n"
    "Stands in for Live for Speed: binds 127.0.0.1:N (default 35743), waits for\n"
    "the tracker's ISI packet, then plays SCRIPT towards the port named in it\n"
    "and prints every reply. The process is named LFS.exe while it runs.\n"
    "--resend MS: a packet with an ack word is sent again every MS until its\n"
    "ACK arrives (at most 10 s); the next line waits for it.\n"
    "--clock: each line's time is the system's monotonic clock in seconds\n"
    "(microseconds), not the time since the start.\n"
    "\n"
    "With --insim 10 (or 9: the same binary mode) it speaks binary InSim: over\n"
    "TCP (the default) it listens on 127.0.0.1:N and accepts the tracker's\n"
    "connection, over UDP it answers the sender. --host 0.8C (the default) plays\n"
    "a current host: IS_VER 0.8C, S3, version 10; IS_REO of 48 places, sent only\n"
    "to a tracker that declared 10; NPL object=1..3 (or riflags=N) a parked\n"
    "object, left out of MCI unless the line says all=1; MSO cp=N the code page.\n"
    "--host 0.7 plays a 0.7F host: version 9, IS_REO of 40 places to anyone.\n"
    "It answers the tracker's TINY requests from what the script has sent, plays\n"
    "the same lines as binary packets (times in ms, MCI in packets of 16 cars,\n"
    "car(... retired=1) sets the retired bit) and\n"
    "prints replies as ISI ..., TINY NCN reqi=2, SMALL NLI 350, MTC ucid=255\n"
    "\"text\", MSL \"text\". Expect lines may also name a reply the old way:\n"
    "MST \"/echo text\" matches MTC and MSL \"text\", NLI 350 and VER 0 the ISI,\n"
    "NPL 0, SST 0, ISM 0 the TINY requests; ACK lines always hold. Extra fields:\n"
    "NPL ucid= admin= plate=, NCN ucid= user= name= admin=, CNL ucid= reason=,\n"
    "CPR ucid= name= plate=, MSO ucid= usertype= plid=, RST nodes= finish=\n"
    "split1..3= timing= flags=, ISM guest=1, VER product= insimver=, REO\n"
    "order=3,1,2, RES confirm=. The line close ends the link (TCP: closes the\n"
    "connection, a later line waits for the next one; UDP: sends TINY_CLOSE).\n"
    "The line BROKEN sends a packet header of size 0.\n"
    "--keepalive S sends TINY_NONE every S seconds and fails (exit 3) when one\n"
    "is not answered before the next.\n"
    "\n"
    "Script lines (# starts a comment; values as the simulator sends them):\n"
    "  wait 200ms | wait 2s                 pause, printing replies\n"
    "  expect ACK 7 [within=10s] [poke=500ms]\n"
    "  expect MST \"/echo ^2race stats were saved!\"\n"
    "                                       a reply that must come (poke: send RTP\n"
    "                                       at that interval meanwhile)\n"
    "Packets (times as m:ss.hh):\n";

// The socket the simulator's InSim port would be: bound on loopback.
class SimulatorSocket {
 public:
  // Closes only when bind created a descriptor; a socket never bound keeps -1.
  ~SimulatorSocket() {
    if (descriptor_ >= 0) close(descriptor_);
  }
  bool bind(std::uint16_t port) {
    // A UDP socket; on a socket or bind failure errno is left for main's message.
    descriptor_ = socket(AF_INET, SOCK_DGRAM, 0);
    if (descriptor_ < 0) return false;
    sockaddr_in address = loopback(port);
    return ::bind(descriptor_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  // True only when the whole packet went out as one datagram.
  bool sendTo(std::uint16_t port, const std::vector<std::uint8_t>& bytes) {
    sockaddr_in address = loopback(port);
    return sendto(descriptor_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address),
                  sizeof address) == static_cast<ssize_t>(bytes.size());
  }
  // One datagram, waiting at most until deadline; none at the deadline.
  std::optional<std::vector<std::uint8_t>> receive(Clock::time_point deadline) {
    // Polls for the milliseconds left, truncated: a deadline 250 ms away polls 250, one under 1 ms
    // away polls 0 and then gives up. A failed recv loops back and waits again until the deadline.
    for (;;) {
      auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
      pollfd entry{descriptor_, POLLIN, 0};
      int ready = poll(&entry, 1, left > 0 ? static_cast<int>(left) : 0);
      if (ready > 0) {
        // A datagram longer than 16384 bytes loses its tail on recv; the vector is cut to the
        // bytes read.
        std::vector<std::uint8_t> bytes(16384);
        ssize_t length = recv(descriptor_, bytes.data(), bytes.size(), 0);
        if (length >= 0) {
          bytes.resize(static_cast<std::size_t>(length));
          return bytes;
        }
      }
      // Reached after a poll timeout or a failed read; only a deadline already passed ends the
      // loop.
      if (left <= 0) return std::nullopt;
    }
  }

 private:
  static sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
  }
  int descriptor_ = -1;
};

// Runs a text-ID script: every reply is printed and queued in unmatched_, the tracker's port comes
// from its ISI, and sends go to that port.
class Player {
 public:
  Player(SimulatorSocket& socket, const Options& options)
      : socket_(socket), options_(options) {}

  // Every datagram read while waiting is printed and queued, not only the ISI; play must not run
  // before this succeeds, since send dereferences clientPort_.
  bool waitForIsi() {
    Clock::time_point deadline = Clock::now() + options_.isiTimeout;
    while (!clientPort_) {
      if (!receiveUntil(deadline)) return false;
    }
    return true;
  }

  // Steps run strictly in order and the first missing ACK or reply ends the run with Missing;
  // replies read during a Send's ACK wait stay queued for later Expect steps.
  int play(const std::vector<ScriptStep>& steps) {
    for (const ScriptStep& step : steps) {
      switch (step.kind) {
        case ScriptStep::Send:
          say("->", step.source);
          send(step.packet);
          if (!acknowledged(step)) {
            std::fprintf(stderr, "lfs_standin: line %d: no ACK within %lld ms\n", step.line,
                         static_cast<long long>(kAckPatience.count()));
            return Missing;
          }
          break;
        case ScriptStep::Wait:
          drainUntil(Clock::now() + step.duration);
          break;
        case ScriptStep::Expect:
          if (!awaitReply(step)) {
            std::fprintf(stderr, "lfs_standin: line %d: %s did not arrive within %lld ms\n", step.line,
                         step.expected.c_str(), static_cast<long long>(step.duration.count()));
            return Missing;
          }
          break;
        // A Close step has no meaning in the text-ID protocol, so it is passed over.
        case ScriptStep::Close:  // binary InSim scripts only
          break;
      }
    }
    // The linger gives late replies a chance to be printed before exit.
    drainUntil(Clock::now() + options_.linger);
    return Done;
  }

 private:
  void say(const char* direction, const std::string& text) {
    printLogLine(options_.log, direction, text);
  }

  // With --resend, sends the packet again until its ACK arrives; true at once
  // without it or for a packet that carries no ack word.
  bool acknowledged(const ScriptStep& step) {
    const std::optional<std::uint16_t> word = simulatorAckWord(step.packet);
    // Without --resend nothing waits, even for a packet that carries an ack word.
    if (options_.resend.count() == 0 || !word) return true;
    // Compared with describeReply's text as a whole, so the ACK must print exactly as "ACK 7" for
    // word 7.
    awaitedAck_ = "ACK " + std::to_string(*word);
    ackArrived_ = false;
    const Clock::time_point deadline = Clock::now() + kAckPatience;
    // With --resend 500 the packet goes out at 0, 500, 1000 ms and so on until the ACK or the 10 s
    // limit.
    Clock::time_point resendAt = Clock::now() + options_.resend;
    while (!ackArrived_) {
      const Clock::time_point now = Clock::now();
      if (now >= deadline) return false;
      if (now >= resendAt) {
        say("->", "again: " + step.source);
        send(step.packet);
        resendAt = now + options_.resend;
      }
      // Wakes at the next resend time or the deadline; receiveUntil sets ackArrived_ when the ACK
      // text is read.
      receiveUntil(std::min(deadline, resendAt));
    }
    // Cleared so a later ACK of the same word is not taken for this one.
    awaitedAck_.clear();
    return true;
  }

  void send(const std::vector<std::uint8_t>& packet) {
    // A failed send is only reported; the script goes on as if it had been sent.
    if (!socket_.sendTo(*clientPort_, packet)) {
      std::fprintf(stderr, "lfs_standin: sending to 127.0.0.1:%u failed: %s\n", *clientPort_,
                   std::strerror(errno));
    }
  }

  // Reads one datagram before deadline and prints it; false at the deadline.
  bool receiveUntil(Clock::time_point deadline) {
    std::optional<std::vector<std::uint8_t>> bytes = socket_.receive(deadline);
    if (!bytes) return false;
    std::string text = describeReply(bytes->data(), bytes->size());
    say("<-", text);
    // Any later ISI moves the target port, so a restarted tracker is followed.
    if (std::optional<std::uint16_t> port = isiClientPort(bytes->data(), bytes->size())) {
      clientPort_ = *port;
    }
    // The awaited ACK is still queued below, so an expect line can match it too.
    if (!awaitedAck_.empty() && text == awaitedAck_) ackArrived_ = true;
    // Kept for the script's own expectations as well.
    unmatched_.push_back(text);
    return true;
  }

  void drainUntil(Clock::time_point deadline) {
    while (receiveUntil(deadline)) {
    }
  }

  // Looks through the replies not yet matched, oldest first; a match drops it
  // and everything before it.
  bool takeMatch(const std::string& expected) {
    // With unmatched [A, B, C] and B expected, the queue becomes [C]: A is dropped unmatched, so a
    // later expect of A needs a fresh A.
    for (std::size_t i = 0; i < unmatched_.size(); ++i) {
      if (unmatched_[i] == expected) {
        unmatched_.erase(unmatched_.begin(), unmatched_.begin() + static_cast<long>(i) + 1);
        return true;
      }
    }
    return false;
  }

  bool awaitReply(const ScriptStep& step) {
    Clock::time_point deadline = Clock::now() + step.duration;
    // Set to now so the first RTP goes out at once when poke is set.
    Clock::time_point nextPoke = Clock::now();
    for (;;) {
      // Checked before the deadline, so a reply already queued matches even with a zero duration.
      if (takeMatch(step.expected)) return true;
      Clock::time_point now = Clock::now();
      if (now >= deadline) return false;
      Clock::time_point until = deadline;
      if (step.poke.count() > 0) {
        if (now >= nextPoke) {
          // The old protocol's RTP request: the three ID letters and five zero bytes.
          send({'R', 'T', 'P', 0, 0, 0, 0, 0});
          nextPoke = now + step.poke;
        }
        // Reading stops at the next poke time so the poke is not delayed by a quiet tracker.
        until = std::min(deadline, nextPoke);
      }
      receiveUntil(until);
    }
  }

  SimulatorSocket& socket_;
  const Options& options_;
  std::optional<std::uint16_t> clientPort_;
  std::deque<std::string> unmatched_;
  // The ACK the resend of the last packet waits for; empty when none.
  std::string awaitedAck_;
  bool ackArrived_ = false;
};

bool parseWhole(const char* text, long long low, long long high, long long& value) {
  char* end = nullptr;
  value = std::strtoll(text, &end, 10);
  return *text != '\0' && *end == '\0' && value >= low && value <= high;
}

bool parseOptions(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string option = argv[i];
    long long value = 0;
    // Guards argv[i + 1]; a value option given last fails as unknown.
    bool hasValue = i + 1 < argc;
    if (option == "--quiet") {
      options.log.quiet = true;
    } else if (option == "--clock") {
      options.log.clock = true;
    } else if (option == "--insim" && hasValue &&
               (std::string(argv[i + 1]) == "9" || std::string(argv[i + 1]) == "10")) {
      options.insim9 = true;
      ++i;
    } else if (option == "--host" && hasValue &&
               (std::string(argv[i + 1]) == "0.8C" || std::string(argv[i + 1]) == "0.7")) {
      // The value is consumed only once it is known to be one of the two accepted spellings.
      options.host = std::string(argv[++i]) == "0.7" ? StandinHost::V07F : StandinHost::V08C;
      options.hostGiven = true;
    } else if (option == "--tcp" || option == "--udp") {
      options.tcp = option == "--tcp";
      options.transportGiven = true;
    } else if (option == "--keepalive" && hasValue && parseWhole(argv[++i], 1, 3600, value)) {
      options.keepAlive = std::chrono::seconds(value);
    } else if (option == "--port" && hasValue && parseWhole(argv[++i], 1, 65535, value)) {
      options.port = static_cast<std::uint16_t>(value);
    } else if (option == "--isi-timeout" && hasValue && parseWhole(argv[++i], 1, 86400, value)) {
      options.isiTimeout = std::chrono::seconds(value);
    } else if (option == "--linger" && hasValue && parseWhole(argv[++i], 0, 3600000, value)) {
      options.linger = milliseconds(value);
    } else if (option == "--resend" && hasValue && parseWhole(argv[++i], 1, 60000, value)) {
      options.resend = milliseconds(value);
    } else if (option.rfind("/insim=", 0) == 0 && parseWhole(option.c_str() + 7, 1, 65535, value)) {
      // The simulator's own option, so a tracker's launcher can start the
      // stand-in in its place.
      options.port = static_cast<std::uint16_t>(value);
    } else if (option.rfind("--", 0) != 0 && options.scriptPath.empty()) {
      options.scriptPath = option;
    } else {
      return false;
    }
  }
  // The binary protocol's options mean nothing to the old one.
  if (!options.insim9 && (options.transportGiven || options.hostGiven || options.keepAlive.count() > 0))
    return false;
  // A script path is required even when every option parsed.
  return !options.scriptPath.empty();
}

int playInsim9(const Options& options, const std::vector<ScriptStep>& steps) {
  // TCP or UDP as chosen; the port and errno reach the message below on failure.
  Insim9Link link(options.tcp);
  if (!link.open(options.port)) {
    std::fprintf(stderr, "lfs_standin: cannot %s 127.0.0.1:%u: %s\n", options.tcp ? "listen on" : "bind",
                 options.port, std::strerror(errno));
    return Fault;
  }
  std::printf("lfs_standin: InSim %s over %s on 127.0.0.1:%u, waiting for the tracker's ISI\n",
              options.host == StandinHost::V08C ? "10 (a 0.8C host)" : "9 (a 0.7F host)",
              options.tcp ? "TCP" : "UDP", options.port);
  // Only the timing, logging and host options are handed to the binary player.
  Insim9Options playing;
  playing.isiTimeout = options.isiTimeout;
  playing.linger = options.linger;
  playing.keepAlive = options.keepAlive;
  playing.log = options.log;
  playing.host = options.host;
  Insim9Player player(link, playing);
  if (!player.waitForIsi()) {
    std::fprintf(stderr, "lfs_standin: no ISI packet within %lld s; is the tracker running?\n",
                 static_cast<long long>(options.isiTimeout.count() / 1000));
    return NoIsi;
  }
  return player.play(steps);
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering pushes each log line out at once when stdout is a pipe a test reads.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::fprintf(stderr, "%s%s", usageText, packetReference().c_str());
    return Fault;
  }

  // The whole script is read unchanged and parsed in one piece.
  std::ifstream file(options.scriptPath, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "lfs_standin: cannot read %s: %s\n", options.scriptPath.c_str(),
                 std::strerror(errno));
    return Fault;
  }
  std::stringstream text;
  text << file.rdbuf();
  std::vector<ScriptStep> steps;
  std::string error;
  // The protocol decides which script lines and packets the parser accepts.
  const ScriptProtocol protocol = options.insim9 ? ScriptProtocol::Insim9 : ScriptProtocol::TextIds;
  if (!parseRaceScript(text.str(), steps, error, protocol)) {
    std::fprintf(stderr, "lfs_standin: %s: %s\n", options.scriptPath.c_str(), error.c_str());
    return Fault;
  }

  // The name trackers look for; /proc/PID/comm now reads "LFS.exe".
  prctl(PR_SET_NAME, "LFS.exe", 0, 0, 0);
  // The binary mode opens its own link, so the UDP socket below is only for the text-ID protocol.
  if (options.insim9) return playInsim9(options, steps);

  SimulatorSocket socket;
  if (!socket.bind(options.port)) {
    std::fprintf(stderr, "lfs_standin: cannot bind 127.0.0.1:%u: %s\n", options.port, std::strerror(errno));
    return Fault;
  }
  std::printf("lfs_standin: listening on 127.0.0.1:%u for the tracker's ISI\n", options.port);

  // The player keeps references to socket and options, which outlive it here.
  Player player(socket, options);
  if (!player.waitForIsi()) {
    std::fprintf(stderr, "lfs_standin: no ISI packet within %lld s; is the tracker running?\n",
                 static_cast<long long>(options.isiTimeout.count() / 1000));
    return NoIsi;
  }
  return player.play(steps);
}
