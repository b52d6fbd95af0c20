// The race report read back from a saved stats file: the same numbers and the
// same page as the report built from the race model at save time, older files
// without the newer elements, and the refusals of files that are not stats
// documents.
#include "output/html_report.h"
#include "output/report_from_race.h"
#include "output/stats_document.h"
#include "output/stats_reader.h"
#include "support/report_races.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>

namespace {

// The values a reader of the report compares, one line per player.
std::string numbers(const RaceReport& report) {
  // Lists each player's values in order: position (0 when absent), lap count, best lap or "-", and
  // total as lead count and time or "-" when there is no result. Then each lap follows as
  // number@position=time/split count.
  std::ostringstream text;
  for (const ReportPlayer& player : report.players) {
    text << player.name << " pos=" << player.overallPosition.value_or(0) << " laps=" << player.laps.size()
         << " best=" << (player.bestLap ? formatRaceTime(*player.bestLap) : "-") << " total="
         << (player.result ? std::to_string(player.result->totalTimeLead) + ":" +
                                 formatRaceTime(player.result->totalTime)
                           : "-")
         << " lapTimes=";
    for (const ReportLap& lap : player.laps) {
      text << lap.number << "@" << lap.position << "=" << formatRaceTime(lap.time) << "/" << lap.splits.size()
           << ",";
    }
    text << "\n";
  }
  return text.str();
}

// Fixture that writes a file's bytes into a scratch folder and returns the path to read.
class StatsReader : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& name, const std::string& bytes) {
    const auto path = folder.path() / name;
    writeFileBytes(path, bytes);
    return path;
  }
  ScratchFolder folder;
};

TEST_F(StatsReader, TheFileGivesTheNumbersAndThePageOfTheModel) {
  const struct {
    const char* name;
    ModelRace (*make)();
  } races[] = {
      {"small race", smallRace},
      {"qualifying", qualifying},
      {"hostile names", hostileRace},
      {"names in every code page", worldRace},
      {"40 players", [] { return bigRace(40, 100); }},
  };
  for (const auto& race : races) {
    SCOPED_TRACE(race.name);
    ModelRace model = race.make();
    // The model's own report, built with a fixed saved-at text, is the reference the file must
    // reproduce.
    const RaceReport fromModel = buildRaceReport(model.players, model.info, "2006-11-21 12:06");
    std::ostringstream document;
    writeStatsDocument(document, model.players, model.info);

    RaceReport fromFile;
    std::string error;
    ASSERT_TRUE(readStatsFile(write("stats.xml", document.str()).string(), fromFile, error)) << error;
    // The saved-at value is copied from the model's report, so the two pages may differ only where
    // reading the file changed something.
    fromFile.savedAt = fromModel.savedAt;
    // Numbers are compared before the pages, so a difference first shows as one line per player.
    EXPECT_EQ(numbers(fromFile), numbers(fromModel));
    EXPECT_EQ(renderHtmlReport(fromFile), renderHtmlReport(fromModel));
  }
}

// Fixed values of smallRace. Carol's second lap reads 00:00:00:00 with a single split, and her
// result has one pit stop and flags 16. The fourth player has no result, so the total is "-", and
// the name keeps its colour codes and escapes as raw bytes.
TEST_F(StatsReader, KnownValuesOfTheSmallRace) {
  ModelRace model = smallRace();
  std::ostringstream document;
  writeStatsDocument(document, model.players, model.info);
  RaceReport report;
  std::string error;
  ASSERT_TRUE(readStatsFile(write("stats.xml", document.str()).string(), report, error)) << error;
  ASSERT_TRUE(report.info);
  EXPECT_EQ(report.info->track, "BL1");
  EXPECT_EQ(report.info->host, "^7Tarnbeck ^1demo");
  EXPECT_EQ(
      numbers(report),
      "Bob pos=1 laps=3 best=00:01:04:40 total=0:00:03:14:70 "
      "lapTimes=1@2=00:01:05:70/2,2@1=00:01:04:60/2,3@1=00:01:04:40/2,\n"
      "Alice pos=2 laps=3 best=00:01:05:10 total=0:00:03:15:70 "
      "lapTimes=1@1=00:01:05:20/2,2@2=00:01:05:40/2,3@2=00:01:05:10/2,\n"
      "Carol pos=3 laps=3 best=00:01:06:20 total=0:00:03:59:80 "
      "lapTimes=1@3=00:01:07:10/2,2@3=00:00:00:00/1,3@3=00:01:06:20/2,\n"
      "^1D\xE4^7n^v^^ pos=4 laps=2 best=00:01:13:90 total=- lapTimes=1@4=00:01:14:00/2,2@4=00:01:13:90/2,\n");
  EXPECT_EQ(report.players[2].result->pitStops, 1u);
  EXPECT_EQ(report.players[2].result->penaltyFlags, 16u);
}

TEST_F(StatsReader, AnOlderFileWithoutHostVersionAndSplitsIsRead) {
  // An older document: no HOST, no result elements and no splits, with a name in ISO-8859-1.
  const std::string old =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<TRBKSTATS><TRACK><TRACKNAME>FE1</TRACKNAME>"
      "<TOTALLAPS>2</TOTALLAPS></TRACK><PLAYERS><PLAYER><NAME>J\xF6rg</NAME><OVERALLPOS>1</OVERALLPOS>"
      "<BESTLAP>00:01:10:00</BESTLAP><LAPS><LAP><LAPNUMBER>1</LAPNUMBER><LAPTIME>00:01:10:00</LAPTIME></"
      "LAP></LAPS>"
      "</PLAYER></PLAYERS></TRBKSTATS>";
  RaceReport report;
  std::string error;
  ASSERT_TRUE(readStatsFile(write("old.xml", old).string(), report, error)) << error;
  ASSERT_TRUE(report.info);
  // A missing HOST reads as an empty host, and a player without result elements has no result.
  EXPECT_EQ(report.info->host, "");
  ASSERT_EQ(report.players.size(), 1u);
  EXPECT_EQ(report.players[0].name, "J\xF6rg");  // the parser's UTF-8 back in ISO-8859-1
  EXPECT_EQ(report.players[0].laps.size(), 1u);
  EXPECT_FALSE(report.players[0].result);
}

TEST_F(StatsReader, AnOlderFileShowsItsNamesInTheirCodePages) {
  // Names and host carry colour codes and code-page switches, held as the game's raw bytes in an
  // ISO-8859-1 file.
  const std::string old =
      "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<TRBKSTATS><HOST>^7^C\xCB\xE8\xE3\xE0</HOST>"
      "<TRACK><TRACKNAME>BL1</TRACKNAME><TOTALLAPS>1</TOTALLAPS></TRACK><PLAYERS>"
      "<PLAYER><NAME>^1^C\xC8\xE2\xE0\xED</NAME><OVERALLPOS>1</OVERALLPOS></PLAYER>"
      "<PLAYER><NAME>^J\x8E\x52\x93\x63</NAME><OVERALLPOS>2</OVERALLPOS></PLAYER>"
      "</PLAYERS></TRBKSTATS>";
  RaceReport report;
  std::string error;
  ASSERT_TRUE(readStatsFile(write("old.xml", old).string(), report, error)) << error;
  ASSERT_EQ(report.players.size(), 2u);
  EXPECT_EQ(report.players[1].name, "^J\x8E\x52\x93\x63");  // the game's bytes, as the file holds them
  // The rendered page decodes them: Cyrillic in a colour span, Japanese in a span tagged "ja", and
  // the host's name in colour 7.
  const std::string page = renderHtmlReport(report);
  EXPECT_NE(page.find("<span class=\"c1\">Иван</span>"), std::string::npos);
  EXPECT_NE(page.find("<span lang=\"ja\">山田</span></td>"), std::string::npos);
  EXPECT_NE(page.find("<span class=\"c7\">Лига</span>"), std::string::npos);
}

TEST_F(StatsReader, FilesThatAreNoStatsDocumentsAreRefusedWithOneLine) {
  // bytes is a std::string so a case can carry zero bytes. The broken document-type case is built
  // with its length, 156, because a C string would end at its first zero byte.
  const struct {
    const char* name;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {"empty", "", "not well-formed XML"},
      {"text", "hello", "not well-formed XML"},
      {"cut short", "<?xml version=\"1.0\"?>\n<TRBKSTATS><PLAYERS><PLAYER><NAME>a", "not well-formed XML"},
      {"other root", "<html><body/></html>", "not a stats file"},
      {"no players", "<TRBKSTATS><TRACK/></TRBKSTATS>", "not a stats file"},
      {"bad time", "<TRBKSTATS><PLAYERS><PLAYER><BESTLAP>1:2</BESTLAP></PLAYER></PLAYERS></TRBKSTATS>",
       "BESTLAP"},
      {"time field too big",
       "<TRBKSTATS><PLAYERS><PLAYER><BESTLAP>00:01:300:00</BESTLAP></PLAYER></PLAYERS></TRBKSTATS>",
       "BESTLAP"},
      {"bad number",
       "<TRBKSTATS><PLAYERS><PLAYER><LAPS><LAP><LAPNUMBER>x1</LAPNUMBER></LAP></LAPS></PLAYER></PLAYERS></"
       "TRBKSTATS>",
       "LAPNUMBER"},
      {"negative number",
       "<TRBKSTATS><PLAYERS><PLAYER><PITCOUNT>-1</PITCOUNT><TOTALTIME>00:00:01:00:00</TOTALTIME></PLAYER></"
       "PLAYERS>"
       "</TRBKSTATS>",
       "PITCOUNT"},
      {"external entity",
       "<!DOCTYPE TRBKSTATS [<!ENTITY x SYSTEM \"/etc/passwd\">]><TRBKSTATS><PLAYERS><PLAYER><NAME>&x;</NAME>"
       "</PLAYER></PLAYERS></TRBKSTATS>",
       "document type"},
      {"document type alone", "<!DOCTYPE TRBKSTATS><TRBKSTATS><PLAYERS/></TRBKSTATS>", "document type"},
      {"bytes that are not the declared encoding",
       "<?xml "
       "version=\"1.0\"?>\n<TRBKSTATS><PLAYERS><PLAYER><NAME>\xC3\xC3\xC3</NAME></PLAYER></PLAYERS></"
       "TRBKSTATS>",
       "not well-formed XML"},
      {"a line break in a number",
       "<TRBKSTATS><PLAYERS><PLAYER><BESTSPEED>12\n0</BESTSPEED></PLAYER></PLAYERS></TRBKSTATS>",
       "BESTSPEED holds \"12?0\""},
      // The parser keeps what it read of this declaration in a document of its
      // own, which the reader frees (the sanitizer build sees a leak otherwise).
      {"a document type of a broken name, with an entity",
       std::string(
           "<!DOCTYPE TRBKST\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE"
           "ATS [<!ENTITY a "
           "\"aaaa\xFF\xFF\xFF\x83\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
           "\xFF\xFF\xFF\xFF\xFF\xFFTITY a "
           "\"aaaa\"/NAME></PL\"/NAME></PLAYER\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00></"
           "PLAYERS></TRBKSTATS>",
           156),
       "not well-formed XML"},
      {"undeclared entity", "<TRBKSTATS><PLAYERS><PLAYER><NAME>&x;</NAME></PLAYER></PLAYERS></TRBKSTATS>",
       "not well-formed XML"},
  };
  // Each refusal returns false with an error text that contains the case's reason.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RaceReport report;
    std::string error;
    const bool read = readStatsFile(write("bad.xml", c.bytes).string(), report, error);
    EXPECT_FALSE(read);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // The message holds no line break even when the offending text did: "12\n0" appears as "12?0".
    EXPECT_EQ(error.find('\n'), std::string::npos) << error;
  }
  RaceReport report;
  std::string error;
  // A missing file is refused too, with some error text.
  EXPECT_FALSE(readStatsFile((folder.path() / "missing.xml").string(), report, error));
  EXPECT_FALSE(error.empty());
}

// A document of one player whose PLAYER element holds `inside`.
std::string onePlayer(const std::string& inside) {
  // Wraps inside in a minimal ISO-8859-1 document with track BL1 and one player named "a".
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<TRBKSTATS><TRACK><TRACKNAME>BL1</TRACKNAME>"
         "</TRACK><PLAYERS><PLAYER><NAME>a</NAME>" +
         inside + "</PLAYER></PLAYERS></TRBKSTATS>";
}

std::string laps(unsigned count, const std::string& lap) {
  // count copies of lap inside one LAPS element.
  std::string all = "<LAPS>";
  for (unsigned i = 0; i < count; ++i) all += lap;
  return all + "</LAPS>";
}

std::string split(const char* time) {
  // One split at position 1, speed 100, with the given time.
  return std::string("<SPLIT><SPLITPOSITION>1</SPLITPOSITION><SPLITTIME>") + time +
         "</SPLITTIME><SPLITSPEED>100</SPLITSPEED></SPLIT>";
}

// Every number is held to what the program writes in its element: a larger
// one would have the report loop over it or allocate for it.
TEST_F(StatsReader, NumbersBeyondWhatTheProgramWritesAreRefused) {
  // Three splits are read; with a fourth the file is refused.
  const std::string threeSplits = split("00:00:10:00") + split("00:00:20:00") + split("00:00:30:00");
  // The limits these cases pin: the first lap number goes up to 65535, while a later lap may be
  // 65536. Positions, start order, pit stops and overall position go up to 255. The id may be -1
  // to 255, but not -2 or 256. Speeds go up to 65535, signs are refused, and there are at most 3
  // splits.
  const struct {
    const char* name;
    std::string inside;
    const char* reason;  // nullptr: the file is read
  } cases[] = {
      {"largest lap number of a first lap", "<LAPS><LAP><LAPNUMBER>65535</LAPNUMBER></LAP></LAPS>", nullptr},
      {"lap number past the 16-bit first lap", "<LAPS><LAP><LAPNUMBER>65536</LAPNUMBER></LAP></LAPS>",
       "LAPNUMBER"},
      {"lap number of the last 32-bit value", "<LAPS><LAP><LAPNUMBER>4294967295</LAPNUMBER></LAP></LAPS>",
       "LAPNUMBER"},
      {"second lap after the largest first lap",
       "<LAPS><LAP><LAPNUMBER>65535</LAPNUMBER></LAP><LAP><LAPNUMBER>65536</LAPNUMBER></LAP></LAPS>",
       nullptr},
      {"lap number past a number", "<LAPS><LAP><LAPNUMBER>99999999999999999999</LAPNUMBER></LAP></LAPS>",
       "LAPNUMBER"},
      {"three splits", "<LAPS><LAP><SPLITS>" + threeSplits + "</SPLITS></LAP></LAPS>", nullptr},
      {"four splits", "<LAPS><LAP><SPLITS>" + threeSplits + split("00:00:40:00") + "</SPLITS></LAP></LAPS>",
       "more than 3 splits"},
      {"lap position 255", "<LAPS><LAP><LAPPOSITION>255</LAPPOSITION></LAP></LAPS>", nullptr},
      {"lap position 256", "<LAPS><LAP><LAPPOSITION>256</LAPPOSITION></LAP></LAPS>", "LAPPOSITION"},
      {"lap speed 65536", "<LAPS><LAP><LAPSPEED>65536</LAPSPEED></LAP></LAPS>", "LAPSPEED"},
      {"split speed 65536",
       "<LAPS><LAP><SPLITS><SPLIT><SPLITSPEED>65536</SPLITSPEED></SPLIT></SPLITS></LAP></LAPS>",
       "SPLITSPEED"},
      {"split position 300",
       "<LAPS><LAP><SPLITS><SPLIT><SPLITPOSITION>300</SPLITPOSITION></SPLIT></SPLITS></LAP></LAPS>",
       "SPLITPOSITION"},
      {"start order 256", "<STARTORDER>256</STARTORDER>", "STARTORDER"},
      {"id 255", "<LFSID>255</LFSID>", nullptr},
      {"id of a player who left", "<LFSID>-1</LFSID>", nullptr},
      {"id 256", "<LFSID>256</LFSID>", "LFSID"},
      {"id -2", "<LFSID>-2</LFSID>", "LFSID"},
      {"best speed 65536", "<BESTSPEED>65536</BESTSPEED>", "BESTSPEED"},
      {"pit stops 256", "<TOTALTIME>0:00:01:00:00</TOTALTIME><PITCOUNT>256</PITCOUNT>", "PITCOUNT"},
      {"overall position beyond the players", "<OVERALLPOS>256</OVERALLPOS>", "OVERALLPOS"},
      {"overall position 255", "<OVERALLPOS>255</OVERALLPOS>", nullptr},
      {"number with a sign", "<BESTSPEED>+5</BESTSPEED>", "BESTSPEED"},
      {"a name longer than any text of a stats file", "<UNAME>" + std::string(2000, 'x') + "</UNAME>",
       "more text"},
  };
  // Each case is either read (reason null) or refused with an error naming the element. The error
  // stays under 200 characters, even for the 2000-character name.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RaceReport report;
    std::string error;
    const bool read = readStatsFile(write("bounds.xml", onePlayer(c.inside)).string(), report, error);
    if (c.reason == nullptr) {
      EXPECT_TRUE(read) << error;
      continue;
    }
    EXPECT_FALSE(read);
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    EXPECT_LT(error.size(), 200u) << error;
  }
}

// The largest values the program can write come back as written.
TEST_F(StatsReader, TheLargestValuesOfTheModelAreReadBack) {
  // Sets fields of the first player to the largest values the limits allow, then reads them back
  // through a written document.
  ModelRace model = smallRace();
  PlayerStats& player = model.players.front();
  player.firstLap = 65535;
  player.id = 255;
  player.bestSpeed = 65535;
  player.flags = 65535;
  player.laps.front().speed = 65535;
  player.laps.front().position = 255;
  player.laps.front().splits.front().speed = 65535;
  // Empty saved-at text: the model report and the file report share it, so their pages can be
  // compared.
  const RaceReport fromModel = buildRaceReport(model.players, model.info, "");
  std::ostringstream document;
  writeStatsDocument(document, model.players, model.info);
  RaceReport fromFile;
  std::string error;
  ASSERT_TRUE(readStatsFile(write("largest.xml", document.str()).string(), fromFile, error)) << error;
  EXPECT_EQ(numbers(fromFile), numbers(fromModel));
  EXPECT_EQ(renderHtmlReport(fromFile), renderHtmlReport(fromModel));
}

// Files made to exhaust the reader end at once, before any expansion or
// allocation to their measure.
TEST_F(StatsReader, FilesMadeToExhaustTheReaderAreRefusedQuickly) {
  // 20000 references to a 3000-character entity would expand to 60,000,000 characters. Its
  // document-type declaration alone is grounds for refusal.
  std::string entities =
      "<!DOCTYPE TRBKSTATS [<!ENTITY a \"" + std::string(3000, 'a') + "\">]><TRBKSTATS><PLAYERS>";
  for (int i = 0; i < 20000; ++i) entities += "<PLAYER><NAME>&a;</NAME></PLAYER>";
  entities += "</PLAYERS></TRBKSTATS>";
  const std::string manyLaps = onePlayer(laps(kMaxStatsLaps + 1, "<LAP/>"));
  std::string manyPlayers = "<TRBKSTATS><PLAYERS>";
  // The <= gives kMaxStatsPlayers + 1 players, one more than allowed.
  for (std::size_t i = 0; i <= kMaxStatsPlayers; ++i) manyPlayers += "<PLAYER/>";
  manyPlayers += "</PLAYERS></TRBKSTATS>";
  std::string large = onePlayer("");
  // kMaxStatsFileBytes spaces go before the closing root tag. The file then exceeds the limit by
  // the length of the rest of the document while staying well-formed.
  large.insert(large.size() - std::string("</TRBKSTATS>").size(), std::string(kMaxStatsFileBytes, ' '));
  const struct {
    const char* name;
    // A reference to the strings above, which outlive the array, so the large texts are not
    // copied.
    const std::string& bytes;
    const char* reason;
  } cases[] = {
      {"one entity used 20000 times", entities, "document type"},
      {"more laps than a stats file holds", manyLaps, "laps"},
      {"more players than a stats file holds", manyPlayers, "players"},
      {"larger than a stats file", large, "larger than"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RaceReport report;
    std::string error;
    // The time measured covers both writing the file and reading it.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(readStatsFile(write("large.xml", c.bytes).string(), report, error));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    // Each refusal must come within 5 seconds.
    EXPECT_LT(took, std::chrono::seconds(5));
  }
}

}  // namespace
