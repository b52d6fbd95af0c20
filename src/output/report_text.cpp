// Escaping, the game's texts as HTML and the time texts of the race report.
#include "output/report_text.h"

#include "output/game_text.h"

#include <cstdio>

namespace {

void appendEscaped(std::string& html, char c) {
  switch (c) {
    case '&':
      html += "&amp;";
      break;
    case '<':
      html += "&lt;";
      break;
    case '>':
      html += "&gt;";
      break;
    case '"':
      html += "&quot;";
      break;
    case '\'':
      html += "&#39;";
      break;
    default:
      // Control characters, which HTML does not allow, are left out.
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) html += c;
  }
}

}  // namespace

std::string htmlEscaped(std::string_view utf8) {
  std::string html;
  html.reserve(utf8.size() + 8);
  for (char c : utf8) appendEscaped(html, c);
  return html;
}

std::string htmlText(const std::string& gameText) { return htmlEscaped(gameTextUtf8(gameText)); }

std::string plainName(const std::string& gameText) { return gameTextUtf8(gameText); }

// Chinese, Japanese and Korean text carries its language, so that the
// browser draws the characters in that language's shapes.
std::string colouredName(const std::string& gameText) {
  std::string html;
  for (const GameTextRun& run : decodeGameText(gameText)) {
    const std::string language = codePageLanguage(run.page);
    if (run.colour < 0 && language.empty()) {
      html += htmlEscaped(run.text);
      continue;
    }
    html += "<span";
    if (run.colour >= 0) html += " class=\"c" + std::to_string(run.colour) + "\"";
    if (!language.empty()) html += " lang=\"" + language + "\"";
    html += ">" + htmlEscaped(run.text) + "</span>";
  }
  return html;
}

std::int64_t hundredthsOf(const RaceTime& time) {
  return ((time.hours * 60LL + time.minutes) * 60LL + time.seconds) * 100LL + time.hundredths;
}

std::string durationText(std::int64_t hundredths) {
  const bool negative = hundredths < 0;
  if (negative) hundredths = -hundredths;
  const long long hours = hundredths / 360000;
  const long long minutes = hundredths / 6000 % 60;
  const long long seconds = hundredths / 100 % 60;
  const long long rest = hundredths % 100;
  char text[48];
  if (hours > 0) {
    std::snprintf(text, sizeof text, "%s%lld:%02lld:%02lld.%02lld", negative ? "-" : "", hours, minutes,
                  seconds, rest);
  } else {
    std::snprintf(text, sizeof text, "%s%lld:%02lld.%02lld", negative ? "-" : "", minutes, seconds, rest);
  }
  return text;
}

std::string lapTimeText(const RaceTime& time) { return durationText(hundredthsOf(time)); }

std::string totalTimeText(const ReportResult& result) {
  const std::string time = lapTimeText(result.totalTime);
  return result.totalTimeLead == 0 ? time : std::to_string(result.totalTimeLead) + ":" + time;
}

std::string gapText(std::int64_t hundredths) {
  if (hundredths < 6000) {
    char text[32];
    std::snprintf(text, sizeof text, "+%lld.%02lld", static_cast<long long>(hundredths / 100),
                  static_cast<long long>(hundredths % 100));
    return text;
  }
  return "+" + durationText(hundredths);
}

std::string lapsBehindText(std::uint32_t laps) {
  return "+" + std::to_string(laps) + (laps == 1 ? " lap" : " laps");
}

std::string penaltyText(std::uint32_t flags) {
  // The simulator's confirmation flags; "mentioned" and "confirmed" are no penalty.
  static const struct {
    std::uint32_t bit;
    const char* words;
  } kPenalties[] = {
      {4, "drive-through"}, {8, "stop-go"}, {16, "30 s"}, {32, "45 s"}, {64, "did not pit"},
  };
  std::string text;
  for (const auto& penalty : kPenalties) {
    if ((flags & penalty.bit) == 0) continue;
    if (!text.empty()) text += ", ";
    text += penalty.words;
  }
  // An unserved drive-through or stop-go, or a missed pit stop, disqualifies.
  if (flags & (4 | 8 | 64)) text = "disqualified: " + text;
  return text;
}
