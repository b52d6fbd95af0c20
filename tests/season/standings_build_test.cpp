// Standings built from stats files on disk, through the platform's stats
// reader (libxml2 on Linux, XmlLite on Windows): the exact standings.json of
// a small season, files left out with their reasons, and the links to the
// race reports beside the stats files.
#include "season/standings.h"

#include "output/stats_document.h"
#include "support/report_races.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

namespace {

// Each test gets a fresh ScratchFolder, and the constructor writes one stats document for
// smallRace() to rounds/r1.xml, so every season file a test writes can name that round.
class StandingsBuild : public ::testing::Test {
 protected:
  StandingsBuild() {
    // The rounds folder must exist before the ofstream opens r1.xml, because an ofstream creates
    // no folders and would fail to open.
    std::filesystem::create_directories(folder.path() / "rounds");
    ModelRace race = smallRace();
    std::ofstream file(folder.path() / "rounds" / "r1.xml", std::ios::binary);
    writeStatsDocument(file, race.players, race.info);
  }
  std::string path(const std::string& relative) const { return (folder.path() / relative).string(); }
  void write(const std::string& relative, const std::string& bytes) const {
    std::ofstream(folder.path() / relative, std::ios::binary) << bytes;
  }
  // Clears lines first, so each call's checks see only that run's reports; the callback's bool is
  // true for a problem line ("left out ...") and false for progress ("read ...").
  StandingsRun build(const std::string& outputFolder = "") {
    lines.clear();
    return buildStandings(path("season.ini"), outputFolder, [&](bool problem, const std::string& line) {
      lines.push_back({problem, line});
    });
  }
  // Text files have the platform's line ends; read here with LF alone.
  std::string read(const std::string& relative) const {
    std::ifstream in(folder.path() / relative, std::ios::binary);
    std::string text(std::istreambuf_iterator<char>(in), {});
    // Only the CR of each pair is erased: "a\r\nb" loses index 1 and becomes "a\nb", and the
    // search resumes at that same index, which now holds the kept LF.
    for (auto cr = text.find("\r\n"); cr != std::string::npos; cr = text.find("\r\n", cr)) text.erase(cr, 1);
    return text;
  }
  ScratchFolder folder;
  // Reports from the last build, as (problem, text) pairs in the order they were made.
  std::vector<std::pair<bool, std::string>> lines;
};

}  // namespace

// Of three rounds, one reads, one holds a DTD and one is missing; left-out rounds still take their
// place in "rounds" with an empty track and zero laps, and each driver's per-round list keeps
// three entries, null where a round was left out.
TEST_F(StandingsBuild, TheJsonOfASmallSeasonWithRoundsLeftOut) {
  // The DTD declares an external entity used inside NAME; the whole file must be refused, never
  // expanded.
  write("rounds/dtd.xml",
        "<?xml version=\"1.0\"?><!DOCTYPE TRBKSTATS [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
        "<TRBKSTATS><PLAYERS><PLAYER><NAME>&x;</NAME></PLAYER></PLAYERS></TRBKSTATS>");
  // The name holds non-ASCII UTF-8 bytes, which must reach the JSON byte for byte.
  write("season.ini",
        "[season]\nname = Cup \xC3\xA4\nrounds = rounds/r1.xml rounds/dtd.xml rounds/gone.xml\n");
  const StandingsRun run = build();
  ASSERT_EQ(run.result, StandingsResult::Written) << run.error;
  // Paths carry the folder with its trailing separator; the HTML page is listed before the JSON.
  EXPECT_EQ(run.written, (std::vector<std::string>{folder.withSeparator() + "standings.html",
                                                   folder.withSeparator() + "standings.json"}));
  // One line per round, in the order the season file names them.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], std::make_pair(false, "read " + folder.withSeparator() + "rounds/r1.xml"));
  EXPECT_EQ(lines[1], std::make_pair(true, "left out " + folder.withSeparator() +
                                               "rounds/dtd.xml: the file holds a document type declaration "
                                               "(DTD), which no stats file has"));
  EXPECT_EQ(lines[2],
            std::make_pair(true, "left out " + folder.withSeparator() + "rounds/gone.xml: no such file"));
  EXPECT_EQ(
      read("standings.json"),
      "{\"season\": \"Cup \xC3\xA4\",\n"
      " \"rounds\": [\n"
      "  {\"file\": \"r1.xml\", \"track\": \"BL1\", \"laps\": 3, \"qualifying\": false},\n"
      "  {\"file\": \"dtd.xml\", \"track\": \"\", \"laps\": 0, \"qualifying\": false},\n"
      "  {\"file\": \"gone.xml\", \"track\": \"\", \"laps\": 0, \"qualifying\": false}\n"
      " ],\n"
      " \"drivers\": [\n"
      "  {\"position\": 1, \"uname\": \"bob\", \"name\": \"Bob\", \"team\": null, \"points\": 25, "
      "\"rounds\": [25, null, null], \"dropped\": [], \"wins\": 1, \"podiums\": 1, \"fastestlaps\": 1},\n"
      "  {\"position\": 2, \"uname\": \"alice\", \"name\": \"Alice\", \"team\": null, \"points\": 18, "
      "\"rounds\": [18, null, null], \"dropped\": [], \"wins\": 0, \"podiums\": 1, \"fastestlaps\": 0},\n"
      "  {\"position\": 3, \"uname\": \"carol\", \"name\": \"Carol\", \"team\": null, \"points\": 15, "
      "\"rounds\": [15, null, null], \"dropped\": [], \"wins\": 0, \"podiums\": 1, \"fastestlaps\": 0},\n"
      "  {\"position\": 4, \"uname\": \"d\xC3\xA4n\", \"name\": \"D\xC3\xA4n|^\", \"team\": null, "
      "\"points\": 0, \"rounds\": [0, null, null], \"dropped\": [], \"wins\": 0, \"podiums\": 0, "
      "\"fastestlaps\": 0}\n"
      " ],\n"
      " \"teams\": []}\n");
  const std::string page = read("standings.html");
  EXPECT_NE(page.find("<ul id=\"left-out\"><li>Round 2, dtd.xml: the file holds a document type declaration"),
            std::string::npos);
  EXPECT_NE(page.find("<li>Round 3, gone.xml: no such file</li>"), std::string::npos);
  // No text from the file the entity names may reach the page.
  EXPECT_EQ(page.find("root:"), std::string::npos);
}

// The link to a report is relative to the folder the standings page is written to; in these cases
// a page beside or above the report gets a "./" link, and a page in a sibling folder gets none.
TEST_F(StandingsBuild, RoundsLinkToTheirRaceReportsWhereTheLinkHolds) {
  write("rounds/r1.html", "<!DOCTYPE html><title>report</title>");
  // The glob matches r1.xml only; r1.html does not end in .xml.
  write("season.ini", "[season]\nrounds = rounds/*.xml\n");
  std::filesystem::create_directories(folder.path() / "elsewhere");
  const struct {
    const char* output;  // relative to the folder; empty: beside the season file
    const char* standings;
    const char* link;  // empty: no link
  } kCases[] = {
      {"", "standings.html", "./rounds/r1.html"},
      {"rounds", "rounds/standings.html", "./r1.html"},
      {"elsewhere", "elsewhere/standings.html", ""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.output);
    // An empty output passes "" on, so the page goes beside the season file; otherwise the
    // folder's full path.
    const StandingsRun run = build(*c.output ? path(c.output) : "");
    ASSERT_EQ(run.result, StandingsResult::Written) << run.error;
    const std::string page = read(c.standings);
    if (*c.link) {
      EXPECT_NE(page.find(std::string("<a href=\"") + c.link + "\">R1</a>"), std::string::npos);
    } else {
      EXPECT_EQ(page.find("<a href="), std::string::npos);
    }
  }
}

// A season that names no usable round fails as SeasonUnusable; an output folder that does not
// exist fails as NotWritten.
TEST_F(StandingsBuild, ASeasonThatCannotBeUsedWritesNothing) {
  const struct {
    const char* season;
    StandingsResult result;
    const char* error;  // after the season file's path
  } kCases[] = {
      {"[season]\nrounds = rounds/none*.xml\n", StandingsResult::SeasonUnusable,
       ":2: the rounds name no stats file"},
      {"[season]\nname = Nothing\n", StandingsResult::SeasonUnusable, ": [season] names no round"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.season);
    write("season.ini", c.season);
    const StandingsRun run = build();
    EXPECT_EQ(run.result, c.result);
    // rfind(prefix, 0) == 0 is a starts-with test: the error begins with the season file's path,
    // then the case's text (":2:" names the rounds line).
    EXPECT_EQ(run.error.rfind(path("season.ini") + c.error, 0), 0u) << run.error;
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "standings.json"));
  }
  write("season.ini", "[season]\nrounds = rounds/r1.xml\n");
  // The season itself is fine here; only the output folder is missing.
  const StandingsRun run = build(path("no/such/folder"));
  EXPECT_EQ(run.result, StandingsResult::NotWritten);
  EXPECT_NE(run.error.find("the standings could not be written"), std::string::npos);
}
