// The stats file reader: the file's bytes, bounded, go through the platform's
// streaming parser into a builder that follows the document's element tree
// and turns each record into the race report as it closes. Only the first of
// each container and leaf element counts, as in the document the program
// writes; anything else is passed over.
#include "output/stats_reader.h"

#include "output/stats_values.h"
#include "output/xml_events.h"
#include "race/race_model.h"

#include <algorithm>
#include <fstream>
#include <utility>
#include <vector>

namespace {

// A leaf's text is never longer than a time with its lead count or a name;
// anything much longer is no stats file.
constexpr std::size_t kMaxLeafBytes = 1024;

// The first text of each leaf element of one record.
class Leaves {
 public:
  // Linear search over the leaves already opened in this record; a record holds at most 12, one
  // per known name, so the search stays short.
  bool has(std::string_view name) const {
    return std::any_of(found_.begin(), found_.end(), [&](const auto& leaf) { return leaf.first == name; });
  }
  // Adds an empty entry and returns its text. That text stays valid only until the next open on
  // this Leaves. No other leaf opens while one is being read, because every element under a leaf
  // is Frame::Other.
  std::string& open(std::string_view name) { return found_.emplace_back(name, std::string()).second; }
  // A leaf that was never seen and a leaf with no text both give an empty string.
  std::string get(std::string_view name) const {
    for (const auto& leaf : found_) {
      if (leaf.first == name) return latin1FromUtf8(leaf.second);
    }
    return std::string();
  }
  // Called when a new record opens, so that leaves of the previous PLAYER, LAP or SPLIT do not
  // carry over into it.
  void clear() { found_.clear(); }

 private:
  std::vector<std::pair<std::string_view, std::string>> found_;
};

// The leaf names read under each container. Any other name there becomes Frame::Other and is
// skipped together with everything inside it.
constexpr std::string_view kRootLeaves[] = {"HOST", "LFSVERSION"};
constexpr std::string_view kTrackLeaves[] = {"TRACKNAME", "TOTALLAPS", "WEATHER", "WIND", "QUALMINS"};
constexpr std::string_view kPlayerLeaves[] = {"NAME",       "UNAME",     "CARNAME",   "STARTORDER",
                                              "LFSID",      "TOTALTIME", "PITCOUNT",  "PENALTYFLAGS",
                                              "OVERALLPOS", "BESTLAP",   "BESTSPEED", "PLAYERFLAGS"};
constexpr std::string_view kLapLeaves[] = {"LAPNUMBER", "LAPPOSITION", "LAPTIME", "LAPSPEED"};
constexpr std::string_view kSplitLeaves[] = {"SPLITPOSITION", "SPLITTIME", "SPLITSPEED"};

// Returns a pointer into the array. The name kept in Leaves therefore views a literal that lives
// for the whole program, not the name handed in by the parser.
template <std::size_t N>
const std::string_view* leafNamed(const std::string_view (&names)[N], std::string_view name) {
  for (const std::string_view& known : names) {
    if (known == name) return &known;
  }
  return nullptr;
}

// One frame per open element, pushed on start and popped on end. Leaf marks a known leaf being
// read; Other marks anything skipped, and its children are skipped too.
enum class Frame { Root, Track, Players, Player, Laps, Lap, Splits, Split, Leaf, Other };

// Receives the parser's events. A handler that returns false stops the parse, and the reason is
// left in values_.
class StatsBuilder : public XmlEventSink {
 public:
  bool startElement(std::string_view name) override;
  bool text(std::string_view utf8) override;
  bool endElement() override;
  // After a complete parse: the report, or false with the reason.
  bool finish(RaceReport& report, std::string& error);
  const std::string& error() const { return values_.error(); }

 private:
  Frame childFrame(Frame parent, std::string_view name);
  template <std::size_t N>
  Frame leaf(Leaves& leaves, const std::string_view (&names)[N], std::string_view name);
  void closePlayer();
  void closeLap();
  void closeSplit();

  StatsValueReader values_;
  std::vector<Frame> frames_;
  std::string* leafText_ = nullptr;  // the leaf being read, while one is open
  // Equals frames_.size() while the open leaf's own frame is on top, so endElement can tell that
  // leaf's close from any other close.
  std::size_t leafDepth_ = 0;
  // Each container counts only the first time it appears: TRACK and PLAYERS once per document,
  // LAPS once per player, SPLITS once per lap. The last two are reset when a PLAYER or LAP opens.
  bool trackSeen_ = false, playersSeen_ = false, lapsSeen_ = false, splitsSeen_ = false;
  Leaves root_, track_, player_, lap_, split_;
  ReportPlayer openPlayer_;
  ReportLap openLap_;
  // Counts laps across every player of the file, not per player.
  std::size_t laps_ = 0;
  RaceReport read_;
};

// An unknown name, or one already read in this record, gives Frame::Other, so only the first of
// each leaf counts. For example, a second NAME in a PLAYER is passed over along with its text.
template <std::size_t N>
Frame StatsBuilder::leaf(Leaves& leaves, const std::string_view (&names)[N], std::string_view name) {
  const std::string_view* known = leafNamed(names, name);
  if (known == nullptr || leaves.has(*known)) return Frame::Other;
  leafText_ = &leaves.open(*known);
  leafDepth_ = frames_.size() + 1;
  return Frame::Leaf;
}

// Decides what an element is from its parent's frame. For example, a second TRACK under the root
// is not a root leaf either, so it becomes Other.
Frame StatsBuilder::childFrame(Frame parent, std::string_view name) {
  switch (parent) {
    case Frame::Root:
      if (name == "TRACK" && !trackSeen_) return trackSeen_ = true, Frame::Track;
      if (name == "PLAYERS" && !playersSeen_) return playersSeen_ = true, Frame::Players;
      return leaf(root_, kRootLeaves, name);
    case Frame::Track:
      return leaf(track_, kTrackLeaves, name);
    case Frame::Players:
      if (name != "PLAYER") return Frame::Other;
      // Fires when a PLAYER opens after 65535 have closed. failWith records the reason, and
      // startElement's false return stops the parse.
      if (read_.players.size() == kMaxStatsPlayers) {
        values_.failWith("the file holds more than " + std::to_string(kMaxStatsPlayers) + " players");
      }
      lapsSeen_ = false;
      player_.clear();
      openPlayer_ = ReportPlayer{};
      return Frame::Player;
    case Frame::Player:
      if (name == "LAPS" && !lapsSeen_) return lapsSeen_ = true, Frame::Laps;
      return leaf(player_, kPlayerLeaves, name);
    case Frame::Laps:
      if (name != "LAP") return Frame::Other;
      // The 250001st LAP of the file, counted over all players, fails the read.
      if (++laps_ > kMaxStatsLaps) {
        values_.failWith("the file holds more than " + std::to_string(kMaxStatsLaps) + " laps");
      }
      splitsSeen_ = false;
      lap_.clear();
      openLap_ = ReportLap{};
      return Frame::Lap;
    case Frame::Lap:
      if (name == "SPLITS" && !splitsSeen_) return splitsSeen_ = true, Frame::Splits;
      return leaf(lap_, kLapLeaves, name);
    case Frame::Splits:
      if (name != "SPLIT") return Frame::Other;
      // Compares with the splits already pushed for this lap, so a lap may hold exactly
      // kSplitsPerLap splits.
      if (openLap_.splits.size() == kSplitsPerLap) {
        values_.failWith("a lap holds more than " + std::to_string(kSplitsPerLap) +
                         " splits, more than a stats file writes");
      }
      split_.clear();
      return Frame::Split;
    case Frame::Split:
      return leaf(split_, kSplitLeaves, name);
    case Frame::Leaf:
    case Frame::Other:
      break;
  }
  return Frame::Other;
}

// The first element decides whether this is a stats file. Its frame is pushed even when the name
// is wrong, and the false return ends the parse.
bool StatsBuilder::startElement(std::string_view name) {
  if (frames_.empty()) {
    if (name != "TRBKSTATS") values_.failWith("not a stats file (its root element is not TRBKSTATS)");
    frames_.push_back(Frame::Root);
    return !values_.failed();
  }
  frames_.push_back(childFrame(frames_.back(), name));
  return !values_.failed();
}

// Text outside a known leaf is dropped: whitespace between elements, text of containers, text of
// skipped elements. A leaf's text can arrive in several pieces, so the bound applies to the sum:
// 1000 bytes then 30 bytes makes 1030 and fails.
bool StatsBuilder::text(std::string_view utf8) {
  if (leafText_ == nullptr) return true;
  if (leafText_->size() + utf8.size() > kMaxLeafBytes) {
    values_.failWith("an element holds more text than a stats file writes there");
    return false;
  }
  leafText_->append(utf8);
  return true;
}

bool StatsBuilder::endElement() {
  // An end event with no open frame changes nothing.
  if (frames_.empty()) return true;
  const Frame closing = frames_.back();
  // Stops collecting text only when the leaf itself closes, which is the close whose depth matches
  // leafDepth_.
  if (closing == Frame::Leaf && frames_.size() == leafDepth_) leafText_ = nullptr;
  frames_.pop_back();
  // Each record is turned into values after its frame is popped, once all its leaves and children
  // have arrived.
  if (closing == Frame::Player) closePlayer();
  if (closing == Frame::Lap) closeLap();
  if (closing == Frame::Split) closeSplit();
  return !values_.failed();
}

// Each value is held to its own bound: speed to 16 bits, position to 8 bits. The split goes into
// the lap that is currently open.
void StatsBuilder::closeSplit() {
  const Leaves& l = split_;
  openLap_.splits.push_back(ReportSplit{values_.time(l.get("SPLITTIME"), "SPLITTIME"),
                                        values_.number(l.get("SPLITSPEED"), "SPLITSPEED", 0xFFFF),
                                        values_.number(l.get("SPLITPOSITION"), "SPLITPOSITION", 0xFF)});
}

void StatsBuilder::closeLap() {
  const Leaves& l = lap_;
  // A lap's number is the player's first lap (a 16-bit count) plus its index.
  const std::uint32_t maxNumber = 0xFFFFu + static_cast<std::uint32_t>(openPlayer_.laps.size());
  // For example, with three laps of this player already read, the bound is 65535 + 3 = 65538.
  openLap_.number = values_.number(l.get("LAPNUMBER"), "LAPNUMBER", maxNumber);
  openLap_.position = values_.number(l.get("LAPPOSITION"), "LAPPOSITION", 0xFF);
  openLap_.time = values_.time(l.get("LAPTIME"), "LAPTIME");
  openLap_.speed = values_.number(l.get("LAPSPEED"), "LAPSPEED", 0xFFFF);
  // The lap moves into the open player, and openLap_ is emptied so its split count starts again at
  // zero.
  openPlayer_.laps.push_back(std::move(openLap_));
  openLap_ = ReportLap{};
}

void StatsBuilder::closePlayer() {
  const Leaves& l = player_;
  ReportPlayer& player = openPlayer_;
  player.name = l.get("NAME");
  player.userName = l.get("UNAME");
  player.carName = l.get("CARNAME");
  const std::string start = l.get("STARTORDER");
  // A start order of "Rejoined" leaves startOrder empty; anything else must be a number up to 255.
  if (start != "Rejoined") player.startOrder = values_.optionalNumber(start, "STARTORDER", 0xFF);
  player.lfsId = values_.signedNumber(l.get("LFSID"), "LFSID", -1, 0xFF, -1);
  const std::string total = l.get("TOTALTIME");
  // A result exists only when TOTALTIME has text. That text is read with its leading count into
  // totalTimeLead, and the pit stops and penalty flags belong to the same result.
  if (!total.empty()) {
    ReportResult result;
    result.totalTime = values_.time(total, "TOTALTIME", &result.totalTimeLead);
    result.pitStops = values_.number(l.get("PITCOUNT"), "PITCOUNT", 0xFF);
    result.penaltyFlags = values_.number(l.get("PENALTYFLAGS"), "PENALTYFLAGS", 0xFFFF);
    player.result = result;
  }
  // Race positions run up to the number of players; result positions to 255.
  player.overallPosition = values_.optionalNumber(l.get("OVERALLPOS"), "OVERALLPOS", kMaxStatsPlayers);
  const RaceTime best = values_.time(l.get("BESTLAP"), "BESTLAP");
  // A zero best lap leaves bestLap unset.
  if (!best.isZero()) player.bestLap = best;
  player.bestSpeed = values_.number(l.get("BESTSPEED"), "BESTSPEED", 0xFFFF);
  player.flags = values_.number(l.get("PLAYERFLAGS"), "PLAYERFLAGS", 0xFFFF);
  read_.players.push_back(std::move(player));
  openPlayer_ = ReportPlayer{};
}

// Runs only after a complete parse, so the checks that need the whole file happen here.
bool StatsBuilder::finish(RaceReport& report, std::string& error) {
  if (!playersSeen_) values_.failWith("not a stats file (it has no PLAYERS element)");
  // The race info is there when the file names a track; older files may lack the host.
  if (track_.has("TRACKNAME")) {
    ReportRaceInfo info;
    info.track = track_.get("TRACKNAME");
    info.host = root_.get("HOST");
    info.version = root_.get("LFSVERSION");
    info.laps = values_.number(track_.get("TOTALLAPS"), "TOTALLAPS", 0xFF);
    info.weather = values_.number(track_.get("WEATHER"), "WEATHER", 0xFF);
    info.wind = values_.number(track_.get("WIND"), "WIND", 0xFF);
    info.qualifyMinutes = values_.number(track_.get("QUALMINS"), "QUALMINS", 0xFF);
    read_.info = info;
  }
  // Once the player count is known, positions are held to the larger of 255 and that count. With
  // 300 players, positions up to 300 pass; with 10 players, up to 255.
  const std::uint32_t maxPosition =
      std::max<std::uint32_t>(0xFF, static_cast<std::uint32_t>(read_.players.size()));
  for (const ReportPlayer& player : read_.players) {
    if (player.overallPosition && *player.overallPosition > maxPosition)
      values_.fail("OVERALLPOS", std::to_string(*player.overallPosition));
  }
  // Any failure, from the parse or from the checks here, ends the read; report is left untouched.
  if (values_.failed()) {
    error = values_.error();
    return false;
  }
  report = std::move(read_);
  return true;
}

// The whole file, unless it is larger than a stats file can be.
bool readBounded(const std::string& path, std::string& bytes, std::string& error) {
  // Reads 64 KiB at a time and stops as soon as the total passes the bound, so at most the bound
  // plus one chunk is ever held in memory.
  std::ifstream file(path, std::ios::in | std::ios::binary);
  if (!file) {
    error = "the file cannot be opened";
    return false;
  }
  char chunk[65536];
  // The loop ends when a read comes up short and sets eof; that last chunk is still appended,
  // using gcount.
  while (file) {
    file.read(chunk, sizeof chunk);
    bytes.append(chunk, static_cast<std::size_t>(file.gcount()));
    if (bytes.size() > kMaxStatsFileBytes) {
      error =
          "the file is larger than " + std::to_string(kMaxStatsFileBytes >> 20) + " MiB, not a stats file";
      return false;
    }
  }
  // Only bad marks a read error. Reaching the end sets eof and fail, which is expected.
  if (file.bad()) {
    error = "the file cannot be read";
    return false;
  }
  return true;
}

}  // namespace

bool readStatsText(std::string_view bytes, RaceReport& report, std::string& error) {
  // Applies the same bound as readBounded, for bytes that did not come through it.
  if (bytes.size() > kMaxStatsFileBytes) {
    error = "the file is larger than " + std::to_string(kMaxStatsFileBytes >> 20) + " MiB, not a stats file";
    return false;
  }
  StatsBuilder builder;
  std::string parseError;
  // Complete goes on to the whole-file checks. StoppedBySink carries the builder's reason. Refused
  // and Malformed take the parser's reason.
  switch (parseXmlEvents(bytes, builder, parseError)) {
    case XmlParseOutcome::Complete:
      return builder.finish(report, error);
    case XmlParseOutcome::StoppedBySink:
      error = builder.error();
      return false;
    case XmlParseOutcome::Refused:
    case XmlParseOutcome::Malformed:
      break;
  }
  error = parseError;
  return false;
}

bool readStatsFile(const std::string& path, RaceReport& report, std::string& error) {
  std::string bytes;
  // The error comes from whichever step failed; parsing runs only on bytes that were read in full.
  return readBounded(path, bytes, error) && readStatsText(bytes, report, error);
}
