// Texts of the race report: the game's texts (as the stats file holds them:
// its bytes, code page switches, colour codes and escapes) decoded to escaped
// UTF-8 for HTML, and race times as people read them. Pure functions, any
// thread.
#pragma once

#include "output/report_model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// UTF-8 text with the HTML markup characters as character references.
// Control characters, which HTML does not allow, are left out.
std::string htmlEscaped(std::string_view utf8);

// The game's text as HTML: decoded (game_text.h), without its colours.
std::string htmlText(const std::string& gameText);

// The name as the game shows it, as UTF-8 without its colours.
std::string plainName(const std::string& gameText);

// The name as HTML: runs of text in the colour classes c0..c7 (^8 and ^9, the
// default colour, give no class), Chinese, Japanese and Korean runs with
// their language (lang), decoded, everything escaped.
std::string colouredName(const std::string& gameText);

// A time in hundredths: hours, minutes, seconds and hundredths added up.
std::int64_t hundredthsOf(const RaceTime& time);
// "1:04.40", "0:59.99", "1:02:03.45".
std::string lapTimeText(const RaceTime& time);
std::string durationText(std::int64_t hundredths);
// The total time of a result; a leading count goes ahead of the rest.
std::string totalTimeText(const ReportResult& result);
// "+0.50", "+1:02.30".
std::string gapText(std::int64_t hundredths);
// "+1 lap", "+3 laps".
std::string lapsBehindText(std::uint32_t laps);

// The penalty flags in words ("drive-through, 30 s"); empty for none.
std::string penaltyText(std::uint32_t flags);
