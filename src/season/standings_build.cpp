// Building the standings: the season file read, its round names and
// wildcards turned into stats files, each file read (or left out with its
// reason), the table worked out and both files written.
#include "season/standings.h"

#include "output/report_file.h"
#include "output/stats_file.h"
#include "output/stats_reader.h"
#include "season/season_rules.h"
#include "season/season_table.h"
#include "season/standings_pages.h"
#include "system/file_system.h"

#include <algorithm>
#include <fstream>

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The folder part of a path, with its separator; empty for a bare name.
std::string folderOf(const std::string& path) {
  const auto separator = path.find_last_of("/\\");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

std::string nameOf(const std::string& path) { return path.substr(folderOf(path).size()); }

bool isAbsolute(const std::string& path) {
  return (!path.empty() && isSeparator(path[0])) ||
         (path.size() > 2 && path[1] == ':' && isSeparator(path[2]));
}

// Folders compared with either separator, as Windows takes both in one path.
bool sameFolder(std::string a, std::string b) {
  for (std::string* text : {&a, &b}) {
    for (char& c : *text) c = c == '\\' ? '/' : c;
  }
  return a == b;
}

std::string withSeparator(const std::string& folder) {
  return folder.empty() || isSeparator(folder.back()) ? folder : folder + "/";
}

// "*" any run of characters, "?" one character; everything else as it is.
bool wildcardMatch(const std::string& pattern, const std::string& name) {
  std::size_t p = 0, n = 0, star = std::string::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

struct RoundFile {
  std::string path;      // as read
  std::string relative;  // as written in the season file (with the wildcard's match)
};

// The files a round name stands for: itself, or a wildcard's matches in name order.
std::vector<RoundFile> filesOf(const SeasonRoundName& round, const std::string& seasonFolder) {
  const std::string path = isAbsolute(round.name) ? round.name : seasonFolder + round.name;
  const std::string pattern = nameOf(path);
  if (pattern.find_first_of("*?") == std::string::npos) return {{path, round.name}};
  if (folderOf(path).find_first_of("*?") != std::string::npos) return {};
  std::vector<std::string> names = filesInFolder(folderOf(path));
  names.erase(std::remove_if(names.begin(), names.end(),
                             [&](const std::string& name) { return !wildcardMatch(pattern, name); }),
              names.end());
  std::sort(names.begin(), names.end());
  std::vector<RoundFile> files;
  for (const std::string& name : names) files.push_back({folderOf(path) + name, folderOf(round.name) + name});
  return files;
}

// A first look at a file before the parser: opened at all, its size, and
// whether it has a document type declaration. Stats files never have one; it
// is refused before any parser sees it, so no entity is expanded and nothing
// is fetched. It can only stand before the root element, near the start.
struct FirstLook {
  bool opened = false;
  long long size = 0;
  bool documentType = false;
};

FirstLook firstLook(const std::string& path) {
  FirstLook look;
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in.is_open()) return look;
  look.size = static_cast<long long>(in.tellg());
  // A folder opens on Linux but has no size and cannot be read.
  look.opened = look.size >= 0 && in.seekg(0).good();
  std::string start;
  char chunk[4096];
  while (look.opened && start.size() < 64 * 1024 && in.read(chunk, sizeof chunk).gcount() > 0) {
    start.append(chunk, static_cast<std::size_t>(in.gcount()));
    const auto root = start.find("<TRBKSTATS");
    if (root != std::string::npos) {
      look.documentType = start.find("<!DOCTYPE") < root;
      return look;
    }
  }
  look.documentType = start.find("<!DOCTYPE") != std::string::npos;
  return look;
}

// Where the standings go, for the links to the race reports.
struct LinkBase {
  std::string folder;  // with its separator
  bool besideSeason;   // the folder is the season file's
};

SeasonRound readRound(const RoundFile& file, const LinkBase& base) {
  SeasonRound round;
  round.file = nameOf(file.path);
  round.path = file.path;
  const FirstLook look = firstLook(file.path);
  std::string error;
  RaceReport race;
  if (!look.opened) {
    round.leftOutReason = pathExists(file.path) ? "the file cannot be read" : "no such file";
  } else if (look.size > kLargestStatsFile) {
    round.leftOutReason = "the file is larger than " + std::to_string(kLargestStatsFile / (1024 * 1024)) +
                          " MiB, far more than a stats file holds";
  } else if (look.documentType) {
    round.leftOutReason = "the file holds a document type declaration (DTD), which no stats file has";
  } else if (!readStatsFile(file.path, race, error)) {
    round.leftOutReason = error;
  } else {
    round.race = roundRaceOf(race);
  }
  const std::string report = reportPathBeside(file.path);
  if (round.race && pathExists(report)) {
    // Linked only where the link holds: beside the standings, or below them
    // when they are written beside the season file.
    if (sameFolder(folderOf(report), base.folder)) {
      round.reportLink = nameOf(report);
    } else if (base.besideSeason && !isAbsolute(file.relative)) {
      round.reportLink = folderOf(file.relative) + nameOf(report);
    }
  }
  return round;
}

std::vector<SeasonRound> readRounds(const std::string& seasonPath, const SeasonRules& rules,
                                    const LinkBase& base, const StandingsProgress& progress) {
  std::vector<SeasonRound> rounds;
  std::vector<std::string> seen;
  for (const SeasonRoundName& name : rules.rounds) {
    const std::vector<RoundFile> files = filesOf(name, folderOf(seasonPath));
    if (files.empty())
      progress(true,
               seasonPath + ":" + std::to_string(name.line) + ": \"" + name.name + "\" matches no file");
    for (const RoundFile& file : files) {
      if (std::find(seen.begin(), seen.end(), file.path) != seen.end()) {
        progress(true,
                 seasonPath + ":" + std::to_string(name.line) + ": " + file.path + " is a round already");
        continue;
      }
      seen.push_back(file.path);
      rounds.push_back(readRound(file, base));
      const SeasonRound& round = rounds.back();
      progress(!round.race,
               round.race ? "read " + round.path : "left out " + round.path + ": " + round.leftOutReason);
    }
  }
  return rounds;
}

}  // namespace

StandingsRun buildStandings(const std::string& seasonPath, const std::string& outputFolder,
                            const StandingsProgress& progress) {
  StandingsRun run;
  SeasonRules rules;
  if (!readSeasonFile(seasonPath, rules, run.error)) return run;
  const std::string folder = withSeparator(outputFolder.empty() ? folderOf(seasonPath) : outputFolder);
  const LinkBase base{folder, sameFolder(folder, withSeparator(folderOf(seasonPath)))};
  const std::vector<SeasonRound> rounds = readRounds(seasonPath, rules, base, progress);
  if (rounds.empty()) {
    run.error =
        seasonPath + ":" + std::to_string(rules.rounds.front().line) + ": the rounds name no stats file";
    return run;
  }
  const SeasonTable table = rankSeason(rules, rounds);
  for (const std::string& warning : table.warnings) progress(true, seasonPath + ": " + warning);
  const std::string html = standingsHtml(rules, table);
  const std::string json = standingsJson(table);
  for (const auto& file : {std::pair<const char*, const std::string*>{"standings.html", &html},
                            std::pair<const char*, const std::string*>{"standings.json", &json}}) {
    const std::string path = folder + file.first;
    const std::string& text = *file.second;
    if (!saveTextFile(path, [&text](std::ostream& out) { out << text; })) {
      run.result = StandingsResult::NotWritten;
      run.error = path + ": the standings could not be written";
      return run;
    }
    run.written.push_back(path);
  }
  run.result = StandingsResult::Written;
  return run;
}
