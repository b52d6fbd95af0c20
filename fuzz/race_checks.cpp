// Model pictures, invariants and document checks for the OnDatagram fuzzer.
#include "race_checks.h"

#include "fuzz_support.h"
#include "output/stats_document.h"

#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

namespace {

// Each part is widened to unsigned, so a byte-sized field prints as a number.
void describeTime(std::ostringstream& out, const RaceTime& time) {
  out << unsigned{time.hours} << ':' << unsigned{time.minutes} << ':' << unsigned{time.seconds} << ':'
      << unsigned{time.hundredths};
}

void checkText(const std::string& text, std::size_t width, const char* what) {
  // The size must be strictly below the width, which leaves room for a terminating NUL in a field
  // of that width.
  FUZZ_CHECK(text.size() < width, std::string(what) + " is longer than its record field");
  FUZZ_CHECK(text.find('\0') == std::string::npos, std::string(what) + " holds a NUL");
}

// Sorting makes the text independent of player order. Every id is followed by a space.
std::string sortedIds(std::vector<long> ids) {
  std::sort(ids.begin(), ids.end());
  std::string text;
  for (long id : ids) text += std::to_string(id) + ' ';
  return text;
}

std::string elementText(const xmlNode* node) {
  // libxml2 returns a copy that the caller owns. A null result is read as an empty text.
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

// The walk goes across siblings and down into children, so an LFSID element is found at any depth.
// Text that is not a number makes std::stol throw.
void collectIds(const xmlNode* node, std::vector<long>& ids) {
  for (; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE) continue;
    if (std::string_view("LFSID") == reinterpret_cast<const char*>(node->name)) {
      ids.push_back(std::stol(elementText(node)));
    }
    collectIds(node->children, ids);
  }
}

}  // namespace

// Every field of the model goes into one text: the race info, the finished count, the
// running-order rows, then each player with its result, laps and splits. Two models can then be
// compared as strings.
std::string describeRace(const RaceStats& race) {
  std::ostringstream out;
  if (race.info) {
    const RaceInfo& info = *race.info;
    out << "info " << info.track << '|' << unsigned{info.laps} << '|' << unsigned{info.weather} << '|'
        << unsigned{info.wind} << '|' << unsigned{info.qualifyMinutes} << '|' << info.host << '|'
        << info.version << '\n';
  }
  out << "finished " << unsigned{race.finishedCount} << '\n';
  for (const PositionEntry& row : race.positions) {
    out << unsigned{row.playerId} << '/' << row.node << '/' << row.lap << ' ';
  }
  out << '\n';
  for (const PlayerStats& player : race.players) {
    out << "player " << player.id << '|' << player.name << '|' << player.userName << '|' << player.carName
        << '|' << unsigned{player.startOrder} << '|' << player.flags << '|' << player.bestSpeed << '|'
        << player.firstLap << '|';
    describeTime(out, player.bestLap);
    if (player.result) {
      const ResultRecord& result = *player.result;
      out << " result ";
      describeTime(out, result.totalTime);
      out << '|' << result.totalTimeLead << '|' << unsigned{result.pitStops} << '|' << result.penaltyFlags
          << '|' << unsigned{result.position};
    }
    out << '\n';
    for (const LapRecord& lap : player.laps) {
      out << "  lap ";
      describeTime(out, lap.time);
      out << '|' << lap.speed << '|' << unsigned{lap.position};
      for (const SplitRecord& split : lap.splits) {
        out << " split ";
        describeTime(out, split.time);
        out << '|' << split.speed << '|' << unsigned{split.position};
      }
      out << '\n';
    }
  }
  return out.str();
}

void checkRaceInvariants(const RaceStats& race) {
  if (race.info) {
    checkText(race.info->track, kTrackWidth, "track");
    checkText(race.info->host, kHostWidth, "host");
    checkText(race.info->version, kVersionWidth, "version");
  }
  for (const PlayerStats& player : race.players) {
    // An id of -1 is allowed, and so is any byte value.
    FUZZ_CHECK(player.id >= -1 && player.id <= 255,
               "player id " + std::to_string(player.id) + " out of range");
    checkText(player.name, kPlayerNameWidth, "player name");
    checkText(player.userName, kUserNameWidth, "user name");
    checkText(player.carName, kCarNameWidth, "car name");
  }

  std::set<unsigned> cars;
  std::size_t ranked = 0;
  for (const PositionEntry& entry : race.positions) {
    // A car may appear in at most one running-order row. Only rows with a nonzero lap count as
    // ranked.
    FUZZ_CHECK(cars.insert(entry.playerId).second, "a car holds two running-order rows");
    if (entry.lap != 0) ++ranked;
  }
  for (const PlayerStats& player : race.players) {
    // Negative ids are skipped, since they cannot be cast to a byte id.
    if (player.id < 0) continue;
    const unsigned position = race.positionOf(static_cast<std::uint8_t>(player.id));
    // With 3 ranked rows, a player's position is 1 to 3 or kNoPosition.
    FUZZ_CHECK(position == kNoPosition || (position >= 1 && position <= ranked),
               "running position " + std::to_string(position) + " outside the ranked rows");
  }
}

DocumentCounts expectedDocument(const RaceStats& race) {
  DocumentCounts counts;
  const bool qualifying = race.isQualifying();
  std::vector<long> ids;
  for (const PlayerStats& player : race.players) {
    ++counts.players;
    // Only the first lapCount laps, and the splits of those laps, are expected in the file. The
    // split bound is still checked on every lap.
    const std::size_t laps = lapCount(player, qualifying);
    counts.laps += laps;
    for (std::size_t j = 0; j < laps; ++j) counts.splits += player.laps[j].splits.size();
    for (const LapRecord& lap : player.laps) {
      FUZZ_CHECK(lap.splits.size() <= kSplitsPerLap, "a lap holds more splits than a track has");
    }
    ids.push_back(player.id);
  }
  counts.ids = sortedIds(ids);
  // A race is only worth saving when it has players and at least one split.
  counts.worthSaving = !race.players.empty() && splitCount(race.players) > 0;
  return counts;
}

void checkSavedDocument(const std::string& bytes, const DocumentCounts& expected) {
  std::string error;
  const XmlDocument doc = parseXml(bytes, error);
  // The failure message carries the parser's reason and the whole file.
  FUZZ_CHECK(doc != nullptr, "the stats file is not well-formed XML: " + error + "\n" + bytes);
  const xmlNode* root = xmlDocGetRootElement(doc.get());
  FUZZ_CHECK(root != nullptr && std::string_view("TRBKSTATS") == reinterpret_cast<const char*>(root->name),
             "the root element is TRBKSTATS");
  // countElements is given the root, so the counts cover the whole document.
  FUZZ_CHECK(countElements(root, "PLAYER") == expected.players,
             "every player is written exactly once\n" + bytes);
  FUZZ_CHECK(countElements(root, "LAP") == expected.laps, "every counted lap is written\n" + bytes);
  FUZZ_CHECK(countElements(root, "SPLIT") == expected.splits,
             "every split of a written lap is written\n" + bytes);
  std::vector<long> ids;
  collectIds(root, ids);
  // Comparing sorted lists lets the players appear in any order. A duplicated or changed id still
  // fails.
  FUZZ_CHECK(sortedIds(ids) == expected.ids, "LFSID shows each player's real id\n" + bytes);
}
