// standings.json: the season, its rounds, drivers and teams, every text as
// UTF-8. A round left out has no track and null points for everyone.
#include "season/standings_pages.h"

#include "output/report_text.h"

#include <cstdio>

namespace {

// Latin-1 bytes are their own code points, so each byte from 0x80 up becomes two bytes: 0xE9 gives
// 0xC0|0x03 = 0xC3 and 0x80|0x29 = 0xA9.
std::string latin1ToUtf8(const std::string& latin1) {
  std::string utf8;
  for (const char c : latin1) {
    const unsigned char code = static_cast<unsigned char>(c);
    if (code < 0x80) {
      utf8 += c;
    } else {
      utf8 += static_cast<char>(0xC0 | (code >> 6));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return utf8;
}

// Well-formed UTF-8 (overlong two-byte forms and bytes that never lead refused).
bool isUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    // Leads 0x80 to 0xC1 (continuation bytes and the overlong C0 and C1) and 0xF5 upwards fall
    // through to the refusal; ASCII takes no extra bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      extra = 3;
    } else if (lead >= 0x80) {
      return false;
    }
    // The lead and its extra bytes must fit in what is left: a lone 0xC3 at the end has 1 byte
    // left, not 2, and is refused.
    if (text.size() - i <= extra) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += extra + 1;
  }
  return true;
}

std::string quoted(const std::string& utf8) {
  std::string json = "\"";
  for (const char c : utf8) {
    const unsigned char code = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (code < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", code);
      json += escape;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

// Empty text, such as a missing user name or team, is written as null rather than an empty string.
std::string textOrNull(const std::string& utf8) { return utf8.empty() ? "null" : quoted(utf8); }

std::string roundsJson(const SeasonTable& table) {
  std::string json = "[";
  for (std::size_t r = 0; r < table.rounds.size(); ++r) {
    const RoundSummary& round = table.rounds[r];
    json += std::string(r ? ",\n" : "\n") + "  {\"file\": " + quoted(seasonText(round.file)) +
            ", \"track\": " + quoted(plainName(round.track)) +
            ", \"laps\": " + std::to_string(round.laps) +
            ", \"qualifying\": " + (round.qualifying ? "true" : "false") + "}";
  }
  return json + (table.rounds.empty() ? "]" : "\n ]");
}

std::string driverJson(const DriverStanding& driver) {
  std::string points = "[";
  std::string dropped = "[";
  for (std::size_t r = 0; r < driver.rounds.size(); ++r) {
    const DriverRound& round = driver.rounds[r];
    // A round the driver missed, including every left-out round, is null rather than 0; dropped
    // lists zero-based round indexes, and size() > 1 means something already follows the bracket.
    points += (r ? ", " : "") + (round.present ? std::to_string(round.points) : std::string("null"));
    if (round.dropped) dropped += (dropped.size() > 1 ? ", " : "") + std::to_string(r);
  }
  // The user name is always converted as Latin-1, whereas team and season texts go through
  // seasonText and may already be UTF-8.
  return "  {\"position\": " + std::to_string(driver.position) +
         ", \"uname\": " + textOrNull(latin1ToUtf8(driver.userName)) +
         ", \"name\": " + quoted(plainName(driver.name)) +
         ", \"team\": " + textOrNull(seasonText(driver.team)) +
         ", \"points\": " + std::to_string(driver.points) + ", \"rounds\": " + points +
         "], \"dropped\": " + dropped + "], \"wins\": " + std::to_string(driver.wins) +
         ", \"podiums\": " + std::to_string(driver.podiums) +
         ", \"fastestlaps\": " + std::to_string(driver.fastestLaps) + "}";
}

}  // namespace

// Kept as it is when valid UTF-8, otherwise read as Latin-1: bytes E9 74 E9 fail (E9 needs two
// continuation bytes and 74 is not one) and are converted; plain ASCII is unchanged either way.
std::string seasonText(const std::string& text) { return isUtf8(text) ? text : latin1ToUtf8(text); }

std::string standingsJson(const SeasonTable& table) {
  std::string json = "{\"season\": " + quoted(seasonText(table.season)) +
                     ",\n \"rounds\": " + roundsJson(table) + ",\n \"drivers\": [";
  for (std::size_t i = 0; i < table.drivers.size(); ++i)
    json += std::string(i ? ",\n" : "\n") + driverJson(table.drivers[i]);
  // Empty arrays close as "[]" on the same line; non-empty ones close on a line of their own.
  json += std::string(table.drivers.empty() ? "]" : "\n ]") + ",\n \"teams\": [";
  for (std::size_t i = 0; i < table.teams.size(); ++i) {
    const TeamStanding& team = table.teams[i];
    json += std::string(i ? ",\n" : "\n") + "  {\"position\": " + std::to_string(team.position) +
            ", \"team\": " + quoted(seasonText(team.team)) + ", \"points\": " + std::to_string(team.points) +
            "}";
  }
  return json + (table.teams.empty() ? "]" : "\n ]") + "}\n";
}
