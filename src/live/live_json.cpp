// Writing race.json and the health answer by hand: a few fixed keys, and
// every text goes through jsonString.
#include "live/live_json.h"

#include <cstdio>

namespace {

// The length of the well-formed UTF-8 sequence at text[at], 0 when there is none.
std::size_t utf8Length(std::string_view text, std::size_t at) {
  // The lambda reads each byte as unsigned char, so comparisons with values such as 0xC2 hold even
  // where char is signed.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  // low and high bound the second byte only: 0x80–0xBF by default, narrowed after E0 (no overlong
  // three-byte forms), ED (no surrogates), F0 (no overlong four-byte forms) and F4 (nothing above
  // U+10FFFF).
  unsigned char low = 0x80, high = 0xBF;
  // Lead bytes 0x80–0xC1 (continuation bytes and the overlong C0/C1) and 0xF5–0xFF match no branch
  // and return 0.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  // A sequence cut off by the end of the text counts as malformed rather than being read past the
  // end; e.g. "\xE2\x82" at 0 needs 3 bytes, 0+3 > 2, so 0.
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  // Bytes after the second must all be plain continuation bytes, 0x80–0xBF.
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

// An empty optional is written as the JSON literal null; the two overloads cover the int64 and int
// fields of the snapshot.
void appendNumber(std::string& out, const std::optional<std::int64_t>& value) {
  out += value ? std::to_string(*value) : "null";
}

void appendNumber(std::string& out, const std::optional<int>& value) {
  out += value ? std::to_string(*value) : "null";
}

// The fallback after the switch is reached only by a value outside the listed enumerators.
const char* kindText(SessionKind kind) {
  switch (kind) {
    case SessionKind::Race:
      return "race";
    case SessionKind::Qualifying:
      return "qualifying";
    case SessionKind::Practice:
      return "practice";
  }
  return "practice";
}

const char* stateText(DriverState state) {
  switch (state) {
    case DriverState::Racing:
      return "racing";
    case DriverState::Pits:
      return "pits";
    case DriverState::Finished:
      return "finished";
    case DriverState::Left:
      return "left";
  }
  return "racing";
}

// A snapshot without a session writes null. laps and minutesLeft may be null, but lapsDone is
// always a number.
void appendSession(std::string& out, const std::optional<LiveSession>& session) {
  if (!session) {
    out += "null";
    return;
  }
  // The track goes through jsonString; kindText returns fixed lowercase words, so they are quoted
  // here without escaping.
  out +=
      "{\"track\":" + jsonString(session->track) + ",\"type\":\"" + kindText(session->kind) + "\",\"laps\":";
  appendNumber(out, session->laps);
  out += ",\"lapsDone\":" + std::to_string(session->lapsDone) + ",\"minutesLeft\":";
  appendNumber(out, session->minutesLeft);
  out += '}';
}

// nameHtml is escaped only as a JSON string: the page script puts it into the table as markup,
// with no further HTML escaping.
void appendRow(std::string& out, const LiveRow& row) {
  out += "{\"position\":" + std::to_string(row.position) + ",\"name\":" + jsonString(row.name) +
         ",\"nameHtml\":" + jsonString(row.nameHtml) + ",\"uname\":" + jsonString(row.userName) +
         ",\"car\":" + jsonString(row.car) + ",\"laps\":" + std::to_string(row.laps) + ",\"gapMs\":";
  appendNumber(out, row.gapMs);
  out += ",\"gapLaps\":";
  appendNumber(out, row.gapLaps);
  out += ",\"intervalMs\":";
  appendNumber(out, row.intervalMs);
  out += ",\"intervalLaps\":";
  appendNumber(out, row.intervalLaps);
  out += ",\"lastLapMs\":";
  appendNumber(out, row.lastLapMs);
  out += ",\"bestLapMs\":";
  appendNumber(out, row.bestLapMs);
  // Splits become a plain array of numbers, [] when the row has none.
  out += ",\"splitsMs\":[";
  for (std::size_t i = 0; i < row.splitsMs.size(); ++i) {
    if (i > 0) out += ',';
    out += std::to_string(row.splitsMs[i]);
  }
  out += "],\"pits\":";
  appendNumber(out, row.pits);
  out += ",\"state\":\"";
  out += stateText(row.state);
  out += "\"}";
}

}  // namespace

// i is advanced by hand, because a valid multi-byte sequence is copied whole and moves i by its
// full length.
std::string jsonString(std::string_view text) {
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else if (c >= 0x80) {
      const std::size_t length = utf8Length(text, i);
      out.append(length == 0 ? std::string_view("\\ufffd") : text.substr(i, length));
      i += length == 0 ? 1 : length;
      continue;
    } else if (c == '<') {
      out += "\\u003c";  // keeps "</script>" out of a page that embeds it
    } else {
      out += static_cast<char>(c);
    }
    ++i;
  }
  return out + '"';
}

// Keys always come in the same order, and order holds one object per row in the snapshot's own
// order.
std::string raceJson(const LiveSnapshot& snapshot) {
  std::string out = "{\"link\":\"";
  out += snapshot.linked ? "up" : "down";
  out += "\",\"session\":";
  appendSession(out, snapshot.session);
  out += ",\"order\":[";
  for (std::size_t i = 0; i < snapshot.order.size(); ++i) {
    if (i > 0) out += ',';
    appendRow(out, snapshot.order[i]);
  }
  out += "],\"bestLapMs\":";
  appendNumber(out, snapshot.bestLapMs);
  out += ",\"updated\":" + std::to_string(snapshot.updatedMs) + "}";
  return out;
}

// race is true whenever the snapshot has a session, whatever the link state.
std::string healthJson(const LiveSnapshot& snapshot) {
  std::string out = "{\"link\":\"";
  out += snapshot.linked ? "up" : "down";
  out += "\",\"race\":";
  out += snapshot.session ? "true" : "false";
  out += ",\"updated\":" + std::to_string(snapshot.updatedMs) + "}";
  return out;
}
