// The live page's own request handling and documents: a race played from
// the fuzzer's bytes through the real tracker, its snapshot as race.json and
// the health answer, arbitrary texts through jsonString, and arbitrary
// methods and paths through the route table. Every document must be strict
// JSON in well-formed UTF-8 with no raw "<"; every route decision consistent.
#include "fuzz_support.h"
#include "live/live_json.h"
#include "live/live_routes.h"
#include "live/live_snapshot.h"
#include "race/race_tracker.h"

#include <cstdint>
#include <string>

namespace {

// Every request from the tracker is dropped, and every save is reported as done, so the race runs
// without any I/O.
class QuietOutput : public RaceTrackerOutput {
 public:
  void sendGameText(std::string_view) override {}
  void requestRaceState() override {}
  void requestHostName() override {}
  void setCarInformation(bool) override {}
  bool saveRace(std::list<PlayerStats>&, const std::optional<RaceInfo>&) override { return true; }
};

// A strict reader of JSON: true when the whole text is one value.
class JsonCheck {
 public:
  // Only a reference is held, so the text must outlive the checker.
  explicit JsonCheck(const std::string& text) : text_(text) {}
  // Only whitespace may surround the single value.
  bool document() {
    skipSpace();
    if (!value(0)) return false;
    skipSpace();
    return at_ == text_.size();
  }

 private:
  bool value(int depth) {
    // Nesting deeper than 64 is refused, which keeps the recursion bounded.
    if (depth > 64 || at_ >= text_.size()) return false;
    const char c = text_[at_];
    if (c == '{') return object(depth);
    if (c == '[') return array(depth);
    if (c == '"') return string();
    if (c == '-' || (c >= '0' && c <= '9')) return number();
    // word() only moves on a match, so the three literals can be tried in turn.
    return word("true") || word("false") || word("null");
  }
  // Once '{' is consumed, an empty object passes. A trailing comma fails, because the next member
  // must start with '"'.
  bool object(int depth) {
    ++at_;
    skipSpace();
    if (peek('}')) return true;
    do {
      skipSpace();
      if (!string()) return false;
      skipSpace();
      if (!peek(':')) return false;
      skipSpace();
      if (!value(depth + 1)) return false;
      skipSpace();
    } while (peek(','));
    return peek('}');
  }
  bool array(int depth) {
    ++at_;
    skipSpace();
    if (peek(']')) return true;
    do {
      skipSpace();
      if (!value(depth + 1)) return false;
      skipSpace();
    } while (peek(','));
    return peek(']');
  }
  // A raw '<' is refused even though JSON permits it. This holds the documents to the no-raw-'<'
  // rule.
  bool string() {
    if (!peek('"')) return false;
    while (at_ < text_.size()) {
      const unsigned char c = static_cast<unsigned char>(text_[at_++]);
      if (c == '"') return true;
      if (c < 0x20 || c == '<') return false;
      if (c == '\\') {
        if (at_ >= text_.size()) return false;
        const char escaped = text_[at_++];
        if (escaped == 'u') {
          for (int i = 0; i < 4; ++i) {
            if (at_ >= text_.size() || !std::isxdigit(static_cast<unsigned char>(text_[at_++]))) return false;
          }
        } else if (std::string("\"\\/bfnrt").find(escaped) == std::string::npos) {
          return false;
        }
      }
    }
    return false;
  }
  // Only an optional minus and digits are read. A fraction or exponent leaves '.' or 'e' behind,
  // which fails the enclosing value.
  bool number() {
    const std::size_t start = at_;
    if (text_[at_] == '-') ++at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    // A lone "-" has no digits and fails.
    return at_ > start + (text_[start] == '-' ? 1 : 0);
  }
  bool word(const char* w) {
    const std::string expected(w);
    if (text_.compare(at_, expected.size(), expected) != 0) return false;
    at_ += expected.size();
    return true;
  }
  bool peek(char c) {
    if (at_ < text_.size() && text_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  void skipSpace() {
    while (at_ < text_.size() && std::string(" \t\r\n").find(text_[at_]) != std::string::npos) ++at_;
  }
  const std::string& text_;
  std::size_t at_ = 0;
};

// Well-formed UTF-8: no stray, overlong, surrogate or out-of-range sequence.
bool wellFormedUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    // C0, C1 and any lead byte from F5 up are refused here, as are continuation bytes in lead
    // position.
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    if (length == 0 || i + length > text.size()) return false;
    // The lead byte keeps 5, 4 or 3 payload bits for lengths 2, 3 and 4: 0x7F >> length gives
    // 0x1F, 0x0F or 0x07.
    std::uint32_t code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    // E0 80 80 decodes to 0, below 0x800, so it is overlong. ED A0 80 is the surrogate 0xD800. F4
    // 90 80 80 is 0x110000, beyond the range.
    if (code < least[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

void checkDocument(const std::string& json, const char* what) {
  // The failure message carries the whole document.
  FUZZ_CHECK(wellFormedUtf8(json), std::string(what) + " is not UTF-8: " + json);
  FUZZ_CHECK(JsonCheck(json).document(), std::string(what) + " is not JSON: " + json);
}

RaceTime timeFrom(FuzzInput& input) {
  // Hours are 0 to 2. The other parts take any byte, so out-of-range minutes or seconds reach the
  // tracker.
  return RaceTime{static_cast<std::uint8_t>(input.byte() % 3), input.byte(), input.byte(), input.byte()};
}

// One call on the tracker chosen by the next byte.
void play(RaceTracker& tracker, FuzzInput& input) {
  // Only 12 ids are used, so calls often reach players already known. The id byte is drawn before
  // the byte that chooses the call.
  const std::uint8_t id = input.byte() % 12;
  // There are 9 cases. Value 8 falls to the default, a driver change.
  switch (input.byte() % 9) {
    case 0: {
      const std::string track = input.shortText();
      tracker.raceStarts(
          RaceSetup{track, input.byte(), 0, 0, static_cast<std::uint8_t>(input.byte() % 3 * 10)});
      break;
    }
    case 1: {
      const std::string name = input.shortText();
      const std::string user = input.shortText();
      const std::string car = input.shortText();
      tracker.playerJoins(PlayerJoin{id, name, user, car, input.u16(), input.byte()});
      break;
    }
    case 2:
      tracker.split(id, static_cast<std::uint8_t>(input.byte() % 5), timeFrom(input));
      break;
    case 3:
      tracker.lap(id, timeFrom(input));
      break;
    case 4:
      tracker.carSample(CarSample{id, input.u16(), input.u16(), input.u16()}, 600, 20);
      break;
    case 5: {
      RaceResult result;
      result.playerId = id;
      result.totalTime = timeFrom(input);
      result.pitStops = input.byte();
      result.position = input.byte() % 12;
      tracker.result(result);
      break;
    }
    case 6:
      tracker.playerLeaves(id);
      break;
    case 7:
      tracker.playerPits(id);
      break;
    default:
      tracker.driverChanges(id, input.shortText());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input(data, size);
  const std::string method = input.shortText();
  const std::string path = input.shortText();
  const RouteDecision decision = decideRoute(method, path);
  // A route is chosen exactly when the status is 200.
  FUZZ_CHECK((decision.route == LiveRoute::None) == (decision.status != 200), method + " " + path);
  FUZZ_CHECK(decision.status == 200 || decision.status == 404 || decision.status == 405, method + " " + path);

  checkDocument(jsonString(input.shortText()), "jsonString");

  QuietOutput output;
  RaceTracker tracker(output);
  SessionClock clock;
  auto now = std::chrono::steady_clock::now();
  // At most 64 calls are made, ending early once the input runs out. Between calls, the clock
  // moves forward by 0 to 255 seconds.
  for (int step = 0; step < 64 && !input.empty(); ++step) {
    play(tracker, input);
    now += std::chrono::seconds(input.byte());
    const LiveSnapshot snapshot = snapshotOf(tracker.stats(), true, clock, now, 1);
    for (std::size_t i = 0; i < snapshot.order.size(); ++i) {
      // The running order is numbered 1, 2, 3 ... with no gap or repeat.
      FUZZ_CHECK(snapshot.order[i].position == static_cast<int>(i + 1), "positions run 1, 2, 3 ...");
    }
    checkDocument(raceJson(snapshot), "race.json");
    checkDocument(healthJson(snapshot), "health");
  }
  return 0;
}
