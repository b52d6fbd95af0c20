// Reading the season file. The INI reader gives the entries; a second look at
// the raw lines gives each entry its line number for messages and takes the
// penalty lines, whose key ("FILE USER") holds a space the INI reader does
// not accept in a key.
#include "season/season_rules.h"

#include "config/ini_file.h"

#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

namespace {

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// What the raw lines say about every line: its section and, for a line with
// an '=', the text before it and whether the value was quoted.
struct RawLine {
  std::string section;
  std::string key;
  std::string value;
  bool quoted = false;
};

std::map<int, RawLine> rawLines(const std::string& path) {
  std::map<int, RawLine> lines;
  std::ifstream in(path);
  std::string text;
  std::string section;
  for (int number = 1; std::getline(in, text); ++number) {
    while (!text.empty() && text.back() == '\r') text.pop_back();
    if (!text.empty() && text[0] == '[') section = lowered(text.substr(0, text.find(' ')));
    RawLine line{section, "", "", false};
    const auto equals = text.find('=');
    // As the INI reader: blank, indented and ';' lines and headers hold no entry.
    const bool entryLine = !text.empty() && text[0] != ' ' && text[0] != ';' && text[0] != '[';
    if (entryLine && equals != std::string::npos) {
      line.key = trimmed(text.substr(0, equals));
      line.value = trimmed(text.substr(equals + 1));
      line.quoted = !line.value.empty() && line.value[0] == '"';
    }
    lines[number] = line;
  }
  return lines;
}

// Every entry with its line number, in file order.
struct Entry {
  std::string section;
  std::string key;
  std::string value;
  bool quoted = false;
  int line = 0;
};

bool parseNumber(const std::string& text, int low, int high, int& number) {
  const std::string value = trimmed(text);
  if (value.empty() || value.size() > 9) return false;
  std::size_t i = value[0] == '-' || value[0] == '+' ? 1 : 0;
  if (i == value.size()) return false;
  long long parsed = 0;
  for (; i < value.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(value[i]))) return false;
    parsed = parsed * 10 + (value[i] - '0');
  }
  if (value[0] == '-') parsed = -parsed;
  if (parsed < low || parsed > high) return false;
  number = static_cast<int>(parsed);
  return true;
}

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> list;
  std::istringstream in(text);
  for (std::string word; in >> word;) list.push_back(word);
  return list;
}

class SeasonFileReader {
 public:
  SeasonFileReader(const std::string& path, SeasonRules& rules) : path_(path), rules_(rules) {}

  bool fail(int line, const std::string& reason) {
    if (error_.empty())
      error_ = path_ + (line > 0 ? ":" + std::to_string(line) : std::string()) + ": " + reason;
    return false;
  }
  const std::string& error() const { return error_; }

  bool seasonEntry(const Entry& entry) {
    const std::string key = lowered(entry.key);
    if (key == "name") {
      rules_.name = entry.value;
    } else if (key == "rounds") {
      if (entry.quoted) {
        if (!entry.value.empty()) rules_.rounds.push_back({entry.value, entry.line});
      } else {
        for (const std::string& name : words(entry.value)) rules_.rounds.push_back({name, entry.line});
      }
    } else if (key == "points") {
      return pointsList(entry);
    } else if (key == "fastestlap" || key == "pole" || key == "drop") {
      int& target = key == "fastestlap" ? rules_.fastestLap : key == "pole" ? rules_.pole : rules_.drop;
      if (!parseNumber(entry.value, 0, 1000000, target))
        return fail(entry.line, key + " takes a whole number of 0 or more, not \"" + entry.value + "\"");
    } else if (key == "classified") {
      if (!parseNumber(entry.value, 0, 100, rules_.classifiedPercent))
        return fail(entry.line, "classified takes a percentage from 0 to 100, not \"" + entry.value + "\"");
    } else {
      return fail(entry.line, "[season] has no key \"" + entry.key + "\"");
    }
    return true;
  }

  bool pointsList(const Entry& entry) {
    std::string spaced = entry.value;
    for (char& c : spaced) c = c == ',' ? ' ' : c;
    rules_.points.clear();
    for (const std::string& word : words(spaced)) {
      int points = 0;
      if (!parseNumber(word, 0, 1000000, points))
        return fail(entry.line, "points takes whole numbers of 0 or more, not \"" + word + "\"");
      rules_.points.push_back(points);
    }
    return true;
  }

  bool penalty(const std::string& key, const std::string& value, int line) {
    const std::vector<std::string> parts = words(key);
    if (parts.size() != 2)
      return fail(line, "a penalty is \"FILE USER = points\" or \"FILE USER = dsq\", not \"" + key + "\"");
    SeasonPenalty penalty{parts[0], parts[1], false, 0, line};
    if (lowered(trimmed(value)) == "dsq") {
      penalty.disqualified = true;
    } else if (!parseNumber(value, -1000000, 1000000, penalty.points)) {
      return fail(line, "a penalty takes points (such as -5) or dsq, not \"" + value + "\"");
    }
    rules_.penalties.push_back(penalty);
    return true;
  }

  bool entry(const Entry& entry) {
    if (entry.section == "[season]") return seasonEntry(entry);
    if (entry.section == "[teams]") {
      rules_.teams.push_back({entry.key, trimmed(entry.value)});
      return true;
    }
    if (entry.section == "[penalties]") return penalty(entry.key, entry.value, entry.line);
    return true;  // other sections are the organiser's own notes
  }

 private:
  std::string path_;
  SeasonRules& rules_;
  std::string error_;
};

// The INI reader's entries in file order, matched to their lines: the n-th
// entry of the model is the n-th line that holds one.
std::vector<Entry> entriesWithLines(const IniFile& ini, const std::map<int, RawLine>& raw,
                                    const std::vector<IniSkippedLine>& skipped) {
  std::vector<int> entryLines;
  std::size_t next = 0;
  for (const auto& [number, line] : raw) {
    if (line.key.empty()) continue;
    while (next < skipped.size() && skipped[next].number < number) ++next;
    if (next < skipped.size() && skipped[next].number == number) continue;
    entryLines.push_back(number);
  }
  std::vector<Entry> entries;
  for (const IniSection& section : ini.sections()) {
    for (const IniEntry& iniEntry : section.entries) {
      entries.push_back({lowered(section.name), iniEntry.key, iniEntry.value, false, 0});
    }
  }
  // The model groups entries by section; the raw lines say where each was.
  std::vector<bool> used(entryLines.size(), false);
  for (Entry& entry : entries) {
    for (std::size_t i = 0; i < entryLines.size(); ++i) {
      const RawLine& line = raw.at(entryLines[i]);
      if (used[i] || line.section != entry.section || line.key.compare(0, entry.key.size(), entry.key) != 0)
        continue;
      used[i] = true;
      entry.line = entryLines[i];
      entry.quoted = line.quoted;
      break;
    }
  }
  return entries;
}

// A folder opens as a stream on Linux and fails on the first read.
bool readable(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  char first;
  in.read(&first, 1);
  return in.is_open() && !in.bad();
}

}  // namespace

bool readSeasonFile(const std::string& path, SeasonRules& rules, std::string& error) {
  IniFile ini;
  const bool complete = ini.load(path);
  if (!readable(path) || (!complete && ini.skippedLines().empty() && ini.sections().empty())) {
    error = path + ": the season file cannot be read";
    return false;
  }
  rules = SeasonRules();
  SeasonFileReader reader(path, rules);
  const std::map<int, RawLine> raw = rawLines(path);
  for (const Entry& entry : entriesWithLines(ini, raw, ini.skippedLines())) {
    if (!reader.entry(entry)) break;
  }
  // The INI reader passes over penalty lines, whose key holds a space.
  for (const IniSkippedLine& skipped : ini.skippedLines()) {
    if (!reader.error().empty()) break;
    const RawLine& line = raw.at(skipped.number);
    if (line.section == "[penalties]" && !line.key.empty()) {
      reader.penalty(line.key, line.value, skipped.number);
    } else {
      reader.fail(skipped.number, std::string(skipped.reason) +
                                      (skipped.key.empty() ? "" : " (key \"" + skipped.key + "\")"));
    }
  }
  if (reader.error().empty() && rules.rounds.empty())
    reader.fail(0, "[season] names no round (rounds = ...)");
  error = reader.error();
  return error.empty();
}
