// The standings as files people and programs read: standings.json (UTF-8)
// and standings.html, one self-contained page in the race report's look.
// Pure functions, any thread.
#pragma once

#include "season/season_rules.h"
#include "season/season_table.h"

#include <string>

std::string standingsJson(const SeasonTable& table);
std::string standingsHtml(const SeasonRules& rules, const SeasonTable& table);

// A text of the season file as UTF-8: kept when it already is, read as
// ISO-8859-1 otherwise (an editor that saved the file in a code page).
std::string seasonText(const std::string& text);
