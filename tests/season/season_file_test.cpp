// The season file: the organiser's example read whole, and lines or values
// that must stop the standings with the file and line named.
#include "season/season_rules.h"

#include "support/scratch_folder.h"

#include <gtest/gtest.h>

namespace {

// Writes in binary mode, so line ends such as the \r\n in the example reach the reader unchanged.
// The unnamed stream is flushed and closed at the end of that statement, before the path is
// returned.
std::string writeSeason(const ScratchFolder& folder, const std::string& text) {
  const std::string path = (folder.path() / "season.ini").string();
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

const char kExample[] =
    "[season]\n"
    "name = Winter Cup 2026\n"
    "; stats files of the season, in round order\n"
    "rounds = rounds/*.xml extra.xml\n"
    "rounds = \"with space.xml\"\n"
    "points = 25 18 15 12 10 8 6 4 2 1\n"
    "fastestlap = 1\n"
    "classified = 75\r\n"
    "drop = 2\n"
    "pole = 3\n"
    "\n"
    "[teams]\n"
    "; user name = team\n"
    "bob = Red Racing\n"
    "carl = \"Blue Team\"\n"
    "\n"
    "[penalties]\n"
    "stats_261211_2030_BL1_race8.xml bob = -5\n"
    "stats_261211_2030_BL1_race8.xml  carl = DSQ\n";

}  // namespace

TEST(SeasonFileTest, ReadsTheOrganisersExample) {
  ScratchFolder folder;
  SeasonRules rules;
  std::string error;
  // readSeasonFile either fills rules and returns true, or returns false with the reason in error.
  ASSERT_TRUE(readSeasonFile(writeSeason(folder, kExample), rules, error)) << error;
  EXPECT_EQ(rules.name, "Winter Cup 2026");
  ASSERT_EQ(rules.rounds.size(), 3u);
  EXPECT_EQ(rules.rounds[0].name, "rounds/*.xml");
  EXPECT_EQ(rules.rounds[0].line, 4);
  EXPECT_EQ(rules.rounds[1].name, "extra.xml");
  // The quotes are removed and the space inside is kept.
  EXPECT_EQ(rules.rounds[2].name, "with space.xml");
  EXPECT_EQ(rules.rounds[2].line, 5);
  EXPECT_EQ(rules.points, (std::vector<int>{25, 18, 15, 12, 10, 8, 6, 4, 2, 1}));
  EXPECT_EQ(rules.fastestLap, 1);
  // The \r before the line end does not spoil the number.
  EXPECT_EQ(rules.classifiedPercent, 75);
  EXPECT_EQ(rules.drop, 2);
  EXPECT_EQ(rules.pole, 3);
  ASSERT_EQ(rules.teams.size(), 2u);
  EXPECT_EQ(rules.teams[0].userName, "bob");
  EXPECT_EQ(rules.teams[0].team, "Red Racing");
  EXPECT_EQ(rules.teams[1].team, "Blue Team");
  ASSERT_EQ(rules.penalties.size(), 2u);
  // A penalty key is split at the whitespace into a file and a user name; the doubled space on the
  // second penalty is accepted too.
  EXPECT_EQ(rules.penalties[0].file, "stats_261211_2030_BL1_race8.xml");
  EXPECT_EQ(rules.penalties[0].userName, "bob");
  EXPECT_EQ(rules.penalties[0].points, -5);
  EXPECT_FALSE(rules.penalties[0].disqualified);
  EXPECT_EQ(rules.penalties[0].line, 18);
  EXPECT_EQ(rules.penalties[1].userName, "carl");
  EXPECT_TRUE(rules.penalties[1].disqualified);
}

TEST(SeasonFileTest, DefaultsWhereTheFileIsSilent) {
  ScratchFolder folder;
  SeasonRules rules;
  std::string error;
  ASSERT_TRUE(readSeasonFile(writeSeason(folder, "[season]\nrounds = a.xml\n"), rules, error)) << error;
  // Without a points line, the list from 25 down to 1 applies; the other numbers default to 0.
  EXPECT_EQ(rules.points, (std::vector<int>{25, 18, 15, 12, 10, 8, 6, 4, 2, 1}));
  EXPECT_EQ(rules.fastestLap, 0);
  EXPECT_EQ(rules.classifiedPercent, 0);
  EXPECT_EQ(rules.drop, 0);
  EXPECT_TRUE(rules.penalties.empty());
}

TEST(SeasonFileTest, RefusesWithFileAndLine) {
  const struct {
    const char* text;
    const char* message;  // after "PATH"
  } kCases[] = {
      {"[season]\nrounds = a.xml\npoints = 10 x 5\n",
       ":3: points takes whole numbers of 0 or more, not \"x\""},
      {"[season]\nrounds = a.xml\nclassified = 150\n", ":3: classified takes a percentage from 0 to 100"},
      {"[season]\nrounds = a.xml\ndrop = -1\n", ":3: drop takes a whole number of 0 or more"},
      {"[season]\nrounds = a.xml\nfastestlap = 1 point\n", ":3: fastestlap takes a whole number"},
      {"[season]\nrounds = a.xml\nfastestlpa = 1\n", ":3: [season] has no key \"fastestlpa\""},
      {"[season]\nrounds = a.xml\nthis line is no setting\n", ":3: not a \"key = value\" line"},
      {"rounds = a.xml\n[season]\nrounds = b.xml\n", ":1: before the first [section]"},
      {"[season]\nrounds = a.xml\n[penalties]\nr1.xml = -5\n", ":4: a penalty is \"FILE USER = points\""},
      {"[season]\nrounds = a.xml\n[penalties]\nr1.xml bob = lots\n", ":4: a penalty takes points"},
      {"[season]\nname = No rounds\n", ": [season] names no round"},
      {"[season]\nrounds =\n", ": [season] names no round"},
      {"", ": [season] names no round"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    ScratchFolder folder;
    const std::string path = writeSeason(folder, c.text);
    SeasonRules rules;
    std::string error;
    EXPECT_FALSE(readSeasonFile(path, rules, error));
    // rfind at position 0 checks that the error begins with the path and the message; anything
    // after them is not checked. Errors about a season with no round carry no line number.
    EXPECT_EQ(error.rfind(path + c.message, 0), 0u) << error;
  }
}

TEST(SeasonFileTest, AMissingOrUnreadableFileIsNamed) {
  ScratchFolder folder;
  SeasonRules rules;
  std::string error;
  const std::string missing = (folder.path() / "none.ini").string();
  EXPECT_FALSE(readSeasonFile(missing, rules, error));
  // A missing path and a folder both give the same message naming the path.
  EXPECT_EQ(error, missing + ": the season file cannot be read");
  // A folder in place of the file.
  EXPECT_FALSE(readSeasonFile(folder.path().string(), rules, error));
  EXPECT_EQ(error, folder.path().string() + ": the season file cannot be read");
}
