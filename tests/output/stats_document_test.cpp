// The stats document: element tree and values, player order, qualifying
// positions, and what building a document leaves in the race model. Every
// document is also read back with xmllint.
#include "output/stats_document.h"

#include "support/xml_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Tests the stats document writer by filling a RaceStats model through the small builders below,
// writing it with writeStatsDocument, and comparing the whole text, the PLAYER elements cut out by
// playerElements, or single values read back by XPath. Every written document passes through
// checkedDocument, so each one is also parsed and its PLAYER count checked against the model. The
// later tests call the writer's parts directly (splitCount, lapCount, playerAtPosition,
// assignQualifyingPositions, documentOrder, restoreAfterBuild) and check two of them against
// brute-force references on seeded random races. race.players is a std::list, so references kept
// from addPlayer stay valid while more players are added. Every document begins with kDeclaration,
// which declares ISO-8859-1 text.
const std::string kDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n";

// Writes the race's document and checks it with the XML parser: well-formed,
// and one PLAYER element for every player in the race.
std::string checkedDocument(RaceStats& race) {
  std::ostringstream out;
  // race.info may be empty; the writer is handed it as it is, and the
  // EmptyTextsAndAMissingRaceInfo test relies on that.
  writeStatsDocument(out, race.players, race.info);
  const std::string document = out.str();
  EXPECT_TRUE(isWellFormedXml(document));
  // The count must equal the model's player count, so a writer that drops or doubles a player
  // fails here even when the expected text or elements are not compared.
  EXPECT_EQ(xpathString(document, "count(/TRBKSTATS/PLAYERS/PLAYER)"), std::to_string(race.players.size()));
  return document;
}

// The PLAYER elements of a document, in document order, as written.
std::vector<std::string> playerElements(const std::string& document) {
  std::vector<std::string> players;
  const std::string open = "<PLAYER>", close = "</PLAYER>";
  // Searching for "<PLAYER>" with its closing bracket skips "<PLAYERS>" and "<PLAYERCOUNT>". After
  // each match the search restarts at the matched close tag, so the next open tag is found after
  // it.
  for (std::size_t at = document.find(open); at != std::string::npos; at = document.find(open, at)) {
    const std::size_t end = document.find(close, at);
    // An unclosed PLAYER element ends the scan instead of taking the rest of the text.
    if (end == std::string::npos) break;
    players.push_back(document.substr(at, end + close.size() - at));
    at = end;
  }
  return players;
}

// startOrder defaults to 0, which the documents show as STARTORDER 1, because the written value is
// startOrder plus one.
PlayerStats& addPlayer(RaceStats& race, std::uint8_t id, const char* name, std::uint8_t startOrder = 0) {
  PlayerStats& player = race.addPlayer(id, name);
  player.startOrder = startOrder;
  return player;
}

// The lap is appended after any earlier laps, so a player's laps are written in the order they
// were added. A zero time marks the lap as still running (see kRunning).
LapRecord& addLap(PlayerStats& player, RaceTime time, std::uint8_t position = 0, std::uint16_t speed = 0) {
  LapRecord& lap = player.laps.emplace_back();
  lap.time = time;
  lap.position = position;
  lap.speed = speed;
  return lap;
}

void addSplit(LapRecord& lap, RaceTime time = {}, std::uint8_t position = 0, std::uint16_t speed = 0) {
  // SplitRecord's fields are in the order time, speed, position, unlike this helper's arguments,
  // which take the position before the speed.
  lap.splits.push_back(SplitRecord{time, speed, position});
}

ResultRecord& setResult(PlayerStats& player, std::uint8_t position, RaceTime total = {}) {
  // Any earlier result is replaced by a fresh one, so pit stops, penalty flags and the total-time
  // lead start at their defaults. The documents show those defaults as 0 in PITCOUNT and
  // PENALTYFLAGS.
  player.result = ResultRecord{};
  player.result->position = position;
  player.result->totalTime = total;
  return *player.result;
}

// A zero lap time is how a lap still being driven is held. lapCount and the writer treat such a
// last lap differently for finished racers.
const RaceTime kRunning{};
// The SPLIT element written for a split whose time, position and speed were all left at zero.
const std::string kZeroSplit =
    "<SPLIT><SPLITPOSITION>0</SPLITPOSITION><SPLITTIME>00:00:00:00</SPLITTIME><SPLITSPEED>0</SPLITSPEED></"
    "SPLIT>";

// With TOTALLAPS 5 and QUALMINS 0 the session is a race. The single player has no result but still
// gets OVERALLPOS 1, while TOTALTIME, PITCOUNT and PENALTYFLAGS are written empty.
TEST(StatsDocument, SmallRaceIsWrittenExactly) {
  RaceStats race;
  race.setRaceInfo("t", 5, 0, 0, 0);
  race.info->setHost("h");
  race.info->setVersion("v");
  PlayerStats& player = addPlayer(race, 3, "n");
  player.setCarName("c");
  player.bestLap = RaceTime{0, 1, 2, 3};
  player.bestSpeed = 90;
  // Laps are numbered from firstLap, so the only lap is written as LAPNUMBER 1. Players that leave
  // firstLap at 0 get lap numbers 0, 1, and so on.
  player.firstLap = 1;
  LapRecord& lap = addLap(player, RaceTime{0, 1, 2, 3}, 1, 88);
  // SPLITCOUNT 1 in the expected text comes from splitCount, which finds this lap's single split.
  addSplit(lap, RaceTime{0, 0, 31, 0}, 1, 120);

  EXPECT_EQ(
      checkedDocument(race),
      kDeclaration +
          "<TRBKSTATS output=\"1.0\" "
          "program=\"1.33b\"><HOST>h</HOST><LFSVERSION>v</LFSVERSION><TRACK><TRACKNAME>t</"
          "TRACKNAME><TOTALLAPS>5</TOTALLAPS><WEATHER>0</WEATHER><WIND>0</WIND><QUALMINS>0</"
          "QUALMINS><PLAYERCOUNT>1</PLAYERCOUNT><SPLITCOUNT>1</SPLITCOUNT></TRACK><PLAYERS><PLAYER><NAME>n</"
          "NAME><UNAME/><STARTORDER>1</STARTORDER><LFSID>3</LFSID><CARNAME>c</CARNAME><TOTALTIME/"
          "><OVERALLPOS>1</OVERALLPOS><BESTLAP>00:01:02:03</BESTLAP><BESTSPEED>90</BESTSPEED><PLLAPCOUNT>1</"
          "PLLAPCOUNT><PITCOUNT/><PENALTYFLAGS/><PLAYERFLAGS>0</PLAYERFLAGS><LAPS><LAP><LAPNUMBER>1</"
          "LAPNUMBER><LAPPOSITION>1</LAPPOSITION><LAPTIME>00:01:02:03</LAPTIME><LAPSPEED>88</"
          "LAPSPEED><SPLITS><SPLIT><SPLITPOSITION>1</SPLITPOSITION><SPLITTIME>00:00:31:00</"
          "SPLITTIME><SPLITSPEED>120</SPLITSPEED></SPLIT></SPLITS></LAP></LAPS></PLAYER></PLAYERS></"
          "TRBKSTATS>");
}

// Host and version are never set, so HOST and LFSVERSION are written as empty open-close pairs.
// The empty player name gives <NAME></NAME>, while the user name that was never set gives
// <UNAME/>.
TEST(StatsDocument, EmptyTextsAndAMissingRaceInfo) {
  RaceStats race;
  race.setRaceInfo("BL1", 0, 1, 2, 0);
  PlayerStats& player = addPlayer(race, 0, "");
  EXPECT_EQ(
      checkedDocument(race),
      kDeclaration +
          "<TRBKSTATS output=\"1.0\" program=\"1.33b\"><HOST></HOST><LFSVERSION></LFSVERSION><TRACK>"
          "<TRACKNAME>BL1</TRACKNAME><TOTALLAPS>0</TOTALLAPS><WEATHER>1</WEATHER><WIND>2</WIND>"
          "<QUALMINS>0</QUALMINS><PLAYERCOUNT>1</PLAYERCOUNT><SPLITCOUNT>0</SPLITCOUNT></TRACK><PLAYERS>"
          "<PLAYER><NAME></NAME><UNAME/><STARTORDER>1</STARTORDER><LFSID>0</LFSID><CARNAME></CARNAME>"
          "<TOTALTIME/><OVERALLPOS>1</OVERALLPOS><BESTLAP>00:00:00:00</BESTLAP><BESTSPEED>0</BESTSPEED>"
          "<PLLAPCOUNT>0</PLLAPCOUNT><PITCOUNT/><PENALTYFLAGS/><PLAYERFLAGS>0</PLAYERFLAGS><LAPS/></PLAYER>"
          "</PLAYERS></TRBKSTATS>");

  // Without race info the session is a race: results decide the order.
  race.info.reset();
  // The reference player stays valid after race.info is reset and after another player is added,
  // because players sit in a list.
  player.setUserName("u");
  // 0x8001 is written in decimal as PLAYERFLAGS 32769.
  player.flags = 0x8001;
  // The winner is added second but is written first, since a result position decides the race
  // order. The other player, having no result, takes the next position, 2.
  PlayerStats& winner = addPlayer(race, 1, "w", 1);
  // The lead of 7 is put in front of the race time, which gives TOTALTIME 07:01:02:03:04.
  setResult(winner, 1, RaceTime{1, 2, 3, 4}).totalTimeLead = 7;
  winner.result->pitStops = 2;
  winner.result->penaltyFlags = 300;
  // Without race info the TRACK element holds only PLAYERCOUNT and SPLITCOUNT, and HOST and
  // LFSVERSION are not written at all.
  EXPECT_EQ(
      checkedDocument(race),
      kDeclaration +
          "<TRBKSTATS output=\"1.0\" program=\"1.33b\"><TRACK><PLAYERCOUNT>2</PLAYERCOUNT>"
          "<SPLITCOUNT>0</SPLITCOUNT></TRACK><PLAYERS>"
          "<PLAYER><NAME>w</NAME><UNAME/><STARTORDER>2</STARTORDER><LFSID>1</LFSID><CARNAME></CARNAME>"
          "<TOTALTIME>07:01:02:03:04</TOTALTIME><OVERALLPOS>1</OVERALLPOS><BESTLAP>00:00:00:00</BESTLAP>"
          "<BESTSPEED>0</BESTSPEED><PLLAPCOUNT>0</PLLAPCOUNT><PITCOUNT>2</PITCOUNT>"
          "<PENALTYFLAGS>300</PENALTYFLAGS><PLAYERFLAGS>0</PLAYERFLAGS><LAPS/></PLAYER>"
          "<PLAYER><NAME></NAME><UNAME>u</UNAME><STARTORDER>1</STARTORDER><LFSID>0</LFSID>"
          "<CARNAME></CARNAME><TOTALTIME/><OVERALLPOS>2</OVERALLPOS><BESTLAP>00:00:00:00</BESTLAP>"
          "<BESTSPEED>0</BESTSPEED><PLLAPCOUNT>0</PLLAPCOUNT><PITCOUNT/><PENALTYFLAGS/>"
          "<PLAYERFLAGS>32769</PLAYERFLAGS><LAPS/></PLAYER></PLAYERS></TRBKSTATS>");
}

// One table row: a label for SCOPED_TRACE, a function that fills an empty race, and the PLAYER
// elements expected from it.
struct DocumentCase {
  const char* what;
  std::function<void(RaceStats&)> build;
  std::vector<std::string> players;  // every PLAYER element, in document order
};

TEST(StatsDocument, PlayersAndLaps) {
  const DocumentCase cases[] = {
      {"qualifying: positions by best lap with a tie, players in list order",
       [](RaceStats& race) {
         // The 20 qualifying minutes make this a qualifying session, where players keep list order
         // and positions come from best laps.
         race.setRaceInfo("BL1", 0, 0, 0, 20);
         // B's 1:29:50 is the fastest, so B gets position 1. A and C tie at 1:30:00, and the
         // earlier one in the list, A, gets position 2 and C gets position 3.
         const RaceTime best[] = {{0, 1, 30, 0}, {0, 1, 29, 50}, {0, 1, 30, 0}};
         const char* names[] = {"A", "B", "C"};
         for (std::uint8_t i = 0; i < 3; ++i) {
           PlayerStats& player = addPlayer(race, static_cast<std::uint8_t>(i + 1), names[i], i);
           player.bestLap = best[i];
           addLap(player, best[i]);
           // Only players holding a result take part in qualifying positions. kUnplacedPosition is
           // replaced when the document is built, so TOTALTIME shows the zero total as
           // 00:00:00:00:00.
           setResult(player, kUnplacedPosition);
         }
       },
       {"<PLAYER><NAME>A</NAME><UNAME/><STARTORDER>1</STARTORDER><LFSID>1</LFSID><CARNAME></CARNAME>"
        "<TOTALTIME>00:00:00:00:00</TOTALTIME><OVERALLPOS>2</OVERALLPOS><BESTLAP>00:01:30:00</BESTLAP>"
        "<BESTSPEED>0</BESTSPEED><PLLAPCOUNT>1</PLLAPCOUNT><PITCOUNT>0</PITCOUNT><PENALTYFLAGS>0</"
        "PENALTYFLAGS>"
        "<PLAYERFLAGS>0</PLAYERFLAGS><LAPS><LAP><LAPNUMBER>0</LAPNUMBER><LAPPOSITION>0</LAPPOSITION>"
        "<LAPTIME>00:01:30:00</LAPTIME><LAPSPEED>0</LAPSPEED><SPLITS/></LAP></LAPS></PLAYER>",
        "<PLAYER><NAME>B</NAME><UNAME/><STARTORDER>2</STARTORDER><LFSID>2</LFSID><CARNAME></CARNAME>"
        "<TOTALTIME>00:00:00:00:00</TOTALTIME><OVERALLPOS>1</OVERALLPOS><BESTLAP>00:01:29:50</BESTLAP>"
        "<BESTSPEED>0</BESTSPEED><PLLAPCOUNT>1</PLLAPCOUNT><PITCOUNT>0</PITCOUNT><PENALTYFLAGS>0</"
        "PENALTYFLAGS>"
        "<PLAYERFLAGS>0</PLAYERFLAGS><LAPS><LAP><LAPNUMBER>0</LAPNUMBER><LAPPOSITION>0</LAPPOSITION>"
        "<LAPTIME>00:01:29:50</LAPTIME><LAPSPEED>0</LAPSPEED><SPLITS/></LAP></LAPS></PLAYER>",
        "<PLAYER><NAME>C</NAME><UNAME/><STARTORDER>3</STARTORDER><LFSID>3</LFSID><CARNAME></CARNAME>"
        "<TOTALTIME>00:00:00:00:00</TOTALTIME><OVERALLPOS>3</OVERALLPOS><BESTLAP>00:01:30:00</BESTLAP>"
        "<BESTSPEED>0</BESTSPEED><PLLAPCOUNT>1</PLLAPCOUNT><PITCOUNT>0</PITCOUNT><PENALTYFLAGS>0</"
        "PENALTYFLAGS>"
        "<PLAYERFLAGS>0</PLAYERFLAGS><LAPS><LAP><LAPNUMBER>0</LAPNUMBER><LAPPOSITION>0</LAPPOSITION>"
        "<LAPTIME>00:01:30:00</LAPTIME><LAPSPEED>0</LAPSPEED><SPLITS/></LAP></LAPS></PLAYER>"}},

      {"qualifying: a player without result has empty elements; a running last lap is written",
       [](RaceStats& race) {
         race.setRaceInfo("BL1", 0, 0, 0, 20);
         PlayerStats& timed = addPlayer(race, 1, "A");
         timed.bestLap = RaceTime{0, 1, 30, 0};
         timed.firstLap = 1;
         addLap(timed, RaceTime{0, 1, 30, 0}, 1);
         // In qualifying a running last lap is still written, so PLLAPCOUNT is 2 and the second
         // LAP has a zero time and its split.
         addSplit(addLap(timed, kRunning), RaceTime{0, 0, 31, 0}, 0, 50);
         setResult(timed, kUnplacedPosition);
         // B has no result, so in qualifying B's OVERALLPOS, TOTALTIME, PITCOUNT and PENALTYFLAGS
         // are all written empty.
         addPlayer(race, 2, "B", 1);
       },
       {"<PLAYER><NAME>A</NAME><UNAME/><STARTORDER>1</STARTORDER><LFSID>1</LFSID><CARNAME></CARNAME>"
        "<TOTALTIME>00:00:00:00:00</TOTALTIME><OVERALLPOS>1</OVERALLPOS><BESTLAP>00:01:30:00</BESTLAP>"
        "<BESTSPEED>0</BESTSPEED><PLLAPCOUNT>2</PLLAPCOUNT><PITCOUNT>0</PITCOUNT><PENALTYFLAGS>0</"
        "PENALTYFLAGS>"
        "<PLAYERFLAGS>0</PLAYERFLAGS><LAPS><LAP><LAPNUMBER>1</LAPNUMBER><LAPPOSITION>1</LAPPOSITION>"
        "<LAPTIME>00:01:30:00</LAPTIME><LAPSPEED>0</LAPSPEED><SPLITS/></LAP><LAP><LAPNUMBER>2</LAPNUMBER>"
        "<LAPPOSITION>0</LAPPOSITION><LAPTIME>00:00:00:00</LAPTIME><LAPSPEED>0</LAPSPEED><SPLITS><SPLIT>"
        "<SPLITPOSITION>0</SPLITPOSITION><SPLITTIME>00:00:31:00</SPLITTIME><SPLITSPEED>50</SPLITSPEED>"
        "</SPLIT></SPLITS></LAP></LAPS></PLAYER>",
        "<PLAYER><NAME>B</NAME><UNAME/><STARTORDER>2</STARTORDER><LFSID>2</LFSID><CARNAME></CARNAME>"
        "<TOTALTIME/><OVERALLPOS/><BESTLAP>00:00:00:00</BESTLAP><BESTSPEED>0</BESTSPEED>"
        "<PLLAPCOUNT>0</PLLAPCOUNT><PITCOUNT/><PENALTYFLAGS/><PLAYERFLAGS>0</PLAYERFLAGS><LAPS/></PLAYER>"}},

      {"race: results first, then unfinished players by laps, then splits of the last lap, then list order",
       [](RaceStats& race) {
         // The expected order: R1 at 1 and R2 at 2 by result, then U3 with two laps, then U2 and
         // U4 with two splits each (U2 first because it is earlier in the list), and then U1 with
         // one split. These take positions 3 to 6.
         race.setRaceInfo("BL1", 3, 0, 0, 0);
         addSplit(addLap(addPlayer(race, 11, "U1"), kRunning));
         // The players' results are added out of order: R2 is second in the list but holds
         // position 2, and R1 comes later with position 1.
         setResult(addPlayer(race, 12, "R2"), 2, RaceTime{0, 5, 0, 0});
         LapRecord& u2 = addLap(addPlayer(race, 13, "U2"), kRunning);
         addSplit(u2);
         addSplit(u2);
         setResult(addPlayer(race, 14, "R1"), 1, RaceTime{0, 4, 59, 0});
         PlayerStats& u3 = addPlayer(race, 15, "U3");
         u3.bestLap = RaceTime{0, 1, 0, 0};
         addLap(u3, RaceTime{0, 1, 0, 0}, 2);
         addLap(u3, kRunning);
         LapRecord& u4 = addLap(addPlayer(race, 16, "U4"), kRunning);
         addSplit(u4);
         addSplit(u4);
       },
       {"<PLAYER><NAME>R1</NAME><UNAME/><STARTORDER>1</STARTORDER><LFSID>14</LFSID><CARNAME></CARNAME>"
        "<TOTALTIME>00:00:04:59:00</TOTALTIME><OVERALLPOS>1</OVERALLPOS><BESTLAP>00:00:00:00</BESTLAP>"
        "<BESTSPEED>0</BESTSPEED><PLLAPCOUNT>0</PLLAPCOUNT><PITCOUNT>0</PITCOUNT><PENALTYFLAGS>0</"
        "PENALTYFLAGS>"
        "<PLAYERFLAGS>0</PLAYERFLAGS><LAPS/></PLAYER>",
        "<PLAYER><NAME>R2</NAME><UNAME/><STARTORDER>1</STARTORDER><LFSID>12</LFSID><CARNAME></CARNAME>"
        "<TOTALTIME>00:00:05:00:00</TOTALTIME><OVERALLPOS>2</OVERALLPOS><BESTLAP>00:00:00:00</BESTLAP>"
        "<BESTSPEED>0</BESTSPEED><PLLAPCOUNT>0</PLLAPCOUNT><PITCOUNT>0</PITCOUNT><PENALTYFLAGS>0</"
        "PENALTYFLAGS>"
        "<PLAYERFLAGS>0</PLAYERFLAGS><LAPS/></PLAYER>",
        "<PLAYER><NAME>U3</NAME><UNAME/><STARTORDER>1</STARTORDER><LFSID>15</LFSID><CARNAME></CARNAME>"
        "<TOTALTIME/><OVERALLPOS>3</OVERALLPOS><BESTLAP>00:01:00:00</BESTLAP><BESTSPEED>0</BESTSPEED>"
        "<PLLAPCOUNT>2</PLLAPCOUNT><PITCOUNT/><PENALTYFLAGS/><PLAYERFLAGS>0</PLAYERFLAGS><LAPS><LAP>"
        "<LAPNUMBER>0</LAPNUMBER><LAPPOSITION>2</LAPPOSITION><LAPTIME>00:01:00:00</LAPTIME>"
        "<LAPSPEED>0</LAPSPEED><SPLITS/></LAP><LAP><LAPNUMBER>1</LAPNUMBER><LAPPOSITION>0</LAPPOSITION>"
        "<LAPTIME>00:00:00:00</LAPTIME><LAPSPEED>0</LAPSPEED><SPLITS/></LAP></LAPS></PLAYER>",
        "<PLAYER><NAME>U2</NAME><UNAME/><STARTORDER>1</STARTORDER><LFSID>13</LFSID><CARNAME></CARNAME>"
        "<TOTALTIME/><OVERALLPOS>4</OVERALLPOS><BESTLAP>00:00:00:00</BESTLAP><BESTSPEED>0</BESTSPEED>"
        "<PLLAPCOUNT>1</PLLAPCOUNT><PITCOUNT/><PENALTYFLAGS/><PLAYERFLAGS>0</PLAYERFLAGS><LAPS><LAP>"
        "<LAPNUMBER>0</LAPNUMBER><LAPPOSITION>0</LAPPOSITION><LAPTIME>00:00:00:00</LAPTIME>"
        "<LAPSPEED>0</LAPSPEED><SPLITS>" +
            kZeroSplit + kZeroSplit + "</SPLITS></LAP></LAPS></PLAYER>",
        "<PLAYER><NAME>U4</NAME><UNAME/><STARTORDER>1</STARTORDER><LFSID>16</LFSID><CARNAME></CARNAME>"
        "<TOTALTIME/><OVERALLPOS>5</OVERALLPOS><BESTLAP>00:00:00:00</BESTLAP><BESTSPEED>0</BESTSPEED>"
        "<PLLAPCOUNT>1</PLLAPCOUNT><PITCOUNT/><PENALTYFLAGS/><PLAYERFLAGS>0</PLAYERFLAGS><LAPS><LAP>"
        "<LAPNUMBER>0</LAPNUMBER><LAPPOSITION>0</LAPPOSITION><LAPTIME>00:00:00:00</LAPTIME>"
        "<LAPSPEED>0</LAPSPEED><SPLITS>" +
            kZeroSplit + kZeroSplit + "</SPLITS></LAP></LAPS></PLAYER>",
        "<PLAYER><NAME>U1</NAME><UNAME/><STARTORDER>1</STARTORDER><LFSID>11</LFSID><CARNAME></CARNAME>"
        "<TOTALTIME/><OVERALLPOS>6</OVERALLPOS><BESTLAP>00:00:00:00</BESTLAP><BESTSPEED>0</BESTSPEED>"
        "<PLLAPCOUNT>1</PLLAPCOUNT><PITCOUNT/><PENALTYFLAGS/><PLAYERFLAGS>0</PLAYERFLAGS><LAPS><LAP>"
        "<LAPNUMBER>0</LAPNUMBER><LAPPOSITION>0</LAPPOSITION><LAPTIME>00:00:00:00</LAPTIME>"
        "<LAPSPEED>0</LAPSPEED><SPLITS>" +
            kZeroSplit + "</SPLITS></LAP></LAPS></PLAYER>"}},

      {"race: the finishing lap shows the result position; a running lap after the finish is left out",
       [](RaceStats& race) {
         // Two laps make this a race. F has a result and three laps, the last one running, so only
         // two laps are written and PLLAPCOUNT is 2.
         race.setRaceInfo("BL1", 2, 0, 0, 0);
         PlayerStats& running = addPlayer(race, 1, "F");
         running.firstLap = 1;
         running.bestLap = RaceTime{0, 0, 59, 0};
         running.bestSpeed = 130;
         addLap(running, RaceTime{0, 1, 0, 50}, 2, 80);
         // F's laps keep their stored positions (2, then 1), because F's last stored lap is the
         // running one that is left out.
         addSplit(addLap(running, RaceTime{0, 0, 59, 0}, 1, 81), RaceTime{0, 0, 30, 0}, 1, 120);
         addSplit(addLap(running, kRunning), RaceTime{0, 0, 29, 0}, 1);
         setResult(running, 2, RaceTime{0, 2, 0, 0}).pitStops = 1;
         PlayerStats& winner = addPlayer(race, 2, "W", 1);
         winner.firstLap = 1;
         winner.bestLap = RaceTime{0, 0, 58, 0};
         addLap(winner, RaceTime{0, 1, 0, 0}, 1);
         // W's last lap is stored with position 2 but is written with LAPPOSITION 1, W's result
         // position.
         addLap(winner, RaceTime{0, 0, 58, 0}, 2);
         setResult(winner, 1, RaceTime{0, 1, 58, 0});
       },
       {"<PLAYER><NAME>W</NAME><UNAME/><STARTORDER>2</STARTORDER><LFSID>2</LFSID><CARNAME></CARNAME>"
        "<TOTALTIME>00:00:01:58:00</TOTALTIME><OVERALLPOS>1</OVERALLPOS><BESTLAP>00:00:58:00</BESTLAP>"
        "<BESTSPEED>0</BESTSPEED><PLLAPCOUNT>2</PLLAPCOUNT><PITCOUNT>0</PITCOUNT><PENALTYFLAGS>0</"
        "PENALTYFLAGS>"
        "<PLAYERFLAGS>0</PLAYERFLAGS><LAPS><LAP><LAPNUMBER>1</LAPNUMBER><LAPPOSITION>1</LAPPOSITION>"
        "<LAPTIME>00:01:00:00</LAPTIME><LAPSPEED>0</LAPSPEED><SPLITS/></LAP><LAP><LAPNUMBER>2</LAPNUMBER>"
        "<LAPPOSITION>1</LAPPOSITION><LAPTIME>00:00:58:00</LAPTIME><LAPSPEED>0</LAPSPEED><SPLITS/></LAP>"
        "</LAPS></PLAYER>",
        "<PLAYER><NAME>F</NAME><UNAME/><STARTORDER>1</STARTORDER><LFSID>1</LFSID><CARNAME></CARNAME>"
        "<TOTALTIME>00:00:02:00:00</TOTALTIME><OVERALLPOS>2</OVERALLPOS><BESTLAP>00:00:59:00</BESTLAP>"
        "<BESTSPEED>130</BESTSPEED><PLLAPCOUNT>2</PLLAPCOUNT><PITCOUNT>1</PITCOUNT>"
        "<PENALTYFLAGS>0</PENALTYFLAGS><PLAYERFLAGS>0</PLAYERFLAGS><LAPS><LAP><LAPNUMBER>1</LAPNUMBER>"
        "<LAPPOSITION>2</LAPPOSITION><LAPTIME>00:01:00:50</LAPTIME><LAPSPEED>80</LAPSPEED><SPLITS/></LAP>"
        "<LAP><LAPNUMBER>2</LAPNUMBER><LAPPOSITION>1</LAPPOSITION><LAPTIME>00:00:59:00</LAPTIME>"
        "<LAPSPEED>81</LAPSPEED><SPLITS><SPLIT><SPLITPOSITION>1</SPLITPOSITION>"
        "<SPLITTIME>00:00:30:00</SPLITTIME><SPLITSPEED>120</SPLITSPEED></SPLIT></SPLITS></LAP></LAPS>"
        "</PLAYER>"}},

      {"race: a lap closed without a time, a rejoined player and one who left",
       [](RaceStats& race) {
         race.setRaceInfo("BL1", 0, 0, 0, 0);
         // kRejoinedStartOrder is written as the text Rejoined, not as a number.
         PlayerStats& pitted = addPlayer(race, 4, "P", kRejoinedStartOrder);
         pitted.bestLap = RaceTime{0, 1, 1, 0};
         // A lap whose minutes equal kClosedLapMinutes is written with those minutes as 00, giving
         // LAPTIME 00:00:12:34, and its split is kept.
         addSplit(addLap(pitted, RaceTime{0, kClosedLapMinutes, 12, 34}, 3), RaceTime{0, 0, 40, 0}, 3, 90);
         addLap(pitted, RaceTime{0, 1, 1, 0}, 2, 95);
         PlayerStats& left = addPlayer(race, 5, "L");
         // After resetPlayer the player's id reads -1 (see ModelIsRestoredExceptClosedLapMarks),
         // which is written as LFSID -1. With no laps, L is ordered after P.
         race.resetPlayer(left);
       },
       {"<PLAYER><NAME>P</NAME><UNAME/><STARTORDER>Rejoined</STARTORDER><LFSID>4</LFSID><CARNAME></CARNAME>"
        "<TOTALTIME/><OVERALLPOS>1</OVERALLPOS><BESTLAP>00:01:01:00</BESTLAP><BESTSPEED>0</BESTSPEED>"
        "<PLLAPCOUNT>2</PLLAPCOUNT><PITCOUNT/><PENALTYFLAGS/><PLAYERFLAGS>0</PLAYERFLAGS><LAPS><LAP>"
        "<LAPNUMBER>0</LAPNUMBER><LAPPOSITION>3</LAPPOSITION><LAPTIME>00:00:12:34</LAPTIME>"
        "<LAPSPEED>0</LAPSPEED><SPLITS><SPLIT><SPLITPOSITION>3</SPLITPOSITION><SPLITTIME>00:00:40:00"
        "</SPLITTIME><SPLITSPEED>90</SPLITSPEED></SPLIT></SPLITS></LAP><LAP><LAPNUMBER>1</LAPNUMBER>"
        "<LAPPOSITION>2</LAPPOSITION><LAPTIME>00:01:01:00</LAPTIME><LAPSPEED>95</LAPSPEED><SPLITS/></LAP>"
        "</LAPS></PLAYER>",
        "<PLAYER><NAME>L</NAME><UNAME/><STARTORDER>1</STARTORDER><LFSID>-1</LFSID><CARNAME></CARNAME>"
        "<TOTALTIME/><OVERALLPOS>2</OVERALLPOS><BESTLAP>00:00:00:00</BESTLAP><BESTSPEED>0</BESTSPEED>"
        "<PLLAPCOUNT>0</PLLAPCOUNT><PITCOUNT/><PENALTYFLAGS/><PLAYERFLAGS>0</PLAYERFLAGS><LAPS/></PLAYER>"}},

      {"race: names with markup characters are escaped",
       [](RaceStats& race) {
         // No race info is set, so the session counts as a race. Angle brackets and ampersands are
         // escaped in element text, while double and single quotes are written as they are.
         PlayerStats& player = addPlayer(race, 9, "<b>Tom</b> & \"J\"");
         player.setUserName("a>b");
         player.setCarName("R&D 'GT'");
       },
       {"<PLAYER><NAME>&lt;b&gt;Tom&lt;/b&gt; &amp; "
        "\"J\"</NAME><UNAME>a&gt;b</UNAME><STARTORDER>1</STARTORDER>"
        "<LFSID>9</LFSID><CARNAME>R&amp;D 'GT'</CARNAME><TOTALTIME/><OVERALLPOS>1</OVERALLPOS>"
        "<BESTLAP>00:00:00:00</BESTLAP><BESTSPEED>0</BESTSPEED><PLLAPCOUNT>0</PLLAPCOUNT><PITCOUNT/>"
        "<PENALTYFLAGS/><PLAYERFLAGS>0</PLAYERFLAGS><LAPS/></PLAYER>"}},
  };
  for (const DocumentCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case builds a fresh race, so no state carries over between rows.
    RaceStats race;
    c.build(race);
    EXPECT_EQ(playerElements(checkedDocument(race)), c.players);
  }
}

TEST(StatsDocument, ParserReadsBackNamesWithMarkup) {
  RaceStats race;
  race.setRaceInfo("BL1", 0, 0, 0, 0);
  race.info->setHost("Tom & Jerry's <server>");
  race.info->setVersion("0.6\"U\"");
  // \xe9 is a single byte above 0x7F. It has to come back unchanged through the parser under the
  // ISO-8859-1 declaration.
  PlayerStats& player = addPlayer(race, 9, "<b>Tom</b> & \"J\" \xe9");
  player.setUserName("a>b");
  player.setCarName("R&D");
  const std::string document = checkedDocument(race);
  // XPath gives the unescaped text, so each value must match exactly what was set in the model.
  EXPECT_EQ(xpathString(document, "/TRBKSTATS/HOST"), "Tom & Jerry's <server>");
  EXPECT_EQ(xpathString(document, "/TRBKSTATS/LFSVERSION"), "0.6\"U\"");
  EXPECT_EQ(xpathString(document, "//PLAYER[1]/NAME"), "<b>Tom</b> & \"J\" \xe9");
  EXPECT_EQ(xpathString(document, "//PLAYER[1]/UNAME"), "a>b");
  EXPECT_EQ(xpathString(document, "//PLAYER[1]/CARNAME"), "R&D");
}

// Building a document may change ids and result positions while it orders players. This test
// checks that they are back afterwards, and that the only lasting change is a closed-lap time
// losing its marker minutes.
TEST(StatsDocument, ModelIsRestoredExceptClosedLapMarks) {
  RaceStats race;
  race.setRaceInfo("BL1", 0, 0, 0, 0);
  PlayerStats& pitted = addPlayer(race, 4, "P");
  addSplit(addLap(pitted, RaceTime{0, kClosedLapMinutes, 12, 34}));
  addSplit(addLap(pitted, RaceTime{0, 1, 0, 0}));
  PlayerStats& left = addPlayer(race, 5, "L");
  race.resetPlayer(left);
  PlayerStats& finished = addPlayer(race, 6, "F");
  setResult(finished, 1);

  // Only the side effects are checked here; the document itself is ignored apart from
  // checkedDocument's own checks.
  checkedDocument(race);
  EXPECT_EQ(pitted.id, 4);
  EXPECT_EQ(left.id, -1);
  EXPECT_EQ(finished.id, 6);
  EXPECT_EQ(finished.result->position, 1);
  // The closed-lap marker in the minutes is cleared in the model, so the lap now reads 0 minutes,
  // 12, 34.
  EXPECT_EQ(pitted.laps[0].time, (RaceTime{0, 0, 12, 34}));
  // findPlayer still maps id 4 to the same record, so no id was left changed.
  EXPECT_EQ(race.findPlayer(4), &pitted);
}

// Qualifying positions are computed only inside each build. The results keep kUnplacedPosition
// afterwards, so a second document comes out the same as the first.
TEST(StatsDocument, QualifyingPositionsAreWorkedOutAfreshForEachDocument) {
  RaceStats race;
  race.setRaceInfo("KY1", 0, 0, 0, 15);
  const RaceTime best[] = {{0, 1, 30, 0}, {0, 1, 29, 50}, {0, 1, 30, 0}};
  for (std::uint8_t i = 0; i < 3; ++i) {
    // Ids 0, 1, 2 with times 1:30, 1:29:50, 1:30 give the positions 2, 1, 3 checked below.
    PlayerStats& player = addPlayer(race, i, "q");
    player.bestLap = best[i];
    setResult(player, kUnplacedPosition);
  }
  const std::string first = checkedDocument(race);
  for (const PlayerStats& player : race.players) EXPECT_EQ(player.result->position, kUnplacedPosition);
  EXPECT_EQ(checkedDocument(race), first);
  EXPECT_EQ(xpathString(first, "//PLAYER[1]/OVERALLPOS"), "2");
  EXPECT_EQ(xpathString(first, "//PLAYER[2]/OVERALLPOS"), "1");
  EXPECT_EQ(xpathString(first, "//PLAYER[3]/OVERALLPOS"), "3");
}

TEST(StatsDocument, ResultPositionsWithGapsOrDuplicatesLoseNoPlayer) {
  {
    SCOPED_TRACE("a gap: positions 3 and 1 for two players");
    RaceStats race;
    race.setRaceInfo("BL1", 2, 0, 0, 0);
    // Positions 3 and 1 with nothing at 2: the first player written is at 1, and the third keeps
    // its own position 3 instead of being renumbered.
    setResult(addPlayer(race, 1, "third"), 3);
    setResult(addPlayer(race, 2, "first"), 1);
    const std::string document = checkedDocument(race);
    EXPECT_EQ(xpathString(document, "//PLAYER[1]/NAME"), "first");
    EXPECT_EQ(xpathString(document, "//PLAYER[1]/OVERALLPOS"), "1");
    EXPECT_EQ(xpathString(document, "//PLAYER[2]/NAME"), "third");
    EXPECT_EQ(xpathString(document, "//PLAYER[2]/OVERALLPOS"), "3");
  }
  {
    SCOPED_TRACE("a duplicate: two players at position 1 and one unfinished");
    RaceStats race;
    race.setRaceInfo("BL1", 2, 0, 0, 0);
    // A takes position 1. C, with no result, fills position 2. B is written last but keeps its own
    // result position 1.
    setResult(addPlayer(race, 1, "A"), 1);
    setResult(addPlayer(race, 2, "B"), 1);
    addPlayer(race, 3, "C");
    const std::string document = checkedDocument(race);
    EXPECT_EQ(xpathString(document, "//PLAYER[1]/NAME"), "A");
    EXPECT_EQ(xpathString(document, "//PLAYER[2]/NAME"), "C");
    EXPECT_EQ(xpathString(document, "//PLAYER[2]/OVERALLPOS"), "2");
    EXPECT_EQ(xpathString(document, "//PLAYER[3]/NAME"), "B");
    EXPECT_EQ(xpathString(document, "//PLAYER[3]/OVERALLPOS"), "1");
    // C's id is the same after the build, so nothing was left marked.
    EXPECT_EQ(race.findPlayer(3)->id, 3);
  }
}

// Each case lists, per player, the number of splits on each lap. splitCount takes the largest
// split count over the first seven players' first three laps, and falls back to all laps of all
// players only when that gives zero.
TEST(StatsDocumentParts, SplitCountLooksAtTheFirstLapsOfTheFirstPlayersThenAtAll) {
  struct Case {
    const char* what;
    std::vector<std::vector<std::size_t>> splitsPerLap;  // per player, per lap
    std::size_t expected;
  };
  const Case cases[] = {
      {"no laps", {{}, {}}, 0},
      {"largest lap count wins", {{1, 3}, {2}}, 3},
      {"fourth lap is not looked at", {{1, 1, 1, 5}}, 1},
      {"eighth player counts when the first seven have no split", {{}, {}, {}, {}, {}, {}, {}, {3}}, 3},
      {"fourth lap counts when the first three have no split", {{0, 0, 0, 2}}, 2},
      {"eighth player does not count over a split of the first seven", {{1}, {}, {}, {}, {}, {}, {}, {3}}, 1},
      {"fourth lap does not count over a split of the first three", {{0, 1, 0, 3}}, 1},
      {"seventh player is", {{}, {}, {}, {}, {}, {}, {2}}, 2},
  };
  for (const Case& c : cases) {
    RaceStats race;
    for (const auto& laps : c.splitsPerLap) {
      // Every player gets id 1; splitCount looks only at laps, so the repeated ids do not matter.
      PlayerStats& player = addPlayer(race, 1, "p");
      for (std::size_t splits : laps) {
        LapRecord& lap = addLap(player, RaceTime{0, 1, 0, 0});
        for (std::size_t s = 0; s < splits; ++s) addSplit(lap);
      }
    }
    EXPECT_EQ(splitCount(race.players), c.expected) << c.what;
  }
}

// lapCount drops a player's last lap only when that lap is running, the player has a result, and
// the session is not qualifying. A closed-lap time counts as a finished lap.
TEST(StatsDocumentParts, LapCountLeavesOutOnlyAFinishedPlayersRunningLap) {
  struct Case {
    const char* what;
    RaceTime lastLap;
    bool hasResult;
    bool qualifying;
    std::size_t expected;
  };
  const Case cases[] = {
      {"running, result, race", kRunning, true, false, 1},
      {"running, result, qualifying", kRunning, true, true, 2},
      {"running, no result", kRunning, false, false, 2},
      {"timed, result", RaceTime{0, 1, 0, 0}, true, false, 2},
      {"closed without a time, result", RaceTime{0, kClosedLapMinutes, 0, 0}, true, false, 2},
  };
  for (const Case& c : cases) {
    PlayerStats player;
    // Every case has one timed first lap, so the expected count is 1 when the second lap is
    // dropped and 2 otherwise.
    addLap(player, RaceTime{0, 1, 0, 0});
    addLap(player, c.lastLap);
    if (c.hasResult) setResult(player, 1);
    EXPECT_EQ(lapCount(player, c.qualifying), c.expected) << c.what;
  }
  PlayerStats noLaps;
  setResult(noLaps, 1);
  // A player with a result but no laps gets 0 laps, with nothing to drop.
  EXPECT_EQ(lapCount(noLaps, false), 0u);
}

// playerAtPosition finds a result holder by its position even when that holder is already in the
// picked list. For any other position it returns the first player without a result who has not
// been picked, or null when none is left.
TEST(StatsDocumentParts, PlayerAtPositionSkipsPickedPlayersAndChangesNone) {
  RaceStats race;
  addPlayer(race, 0, "A");
  addPlayer(race, 1, "B");
  setResult(addPlayer(race, 2, "R"), 1);
  PickedPlayers picked;
  auto pick = [&](unsigned position) {
    PlayerStats* player = playerAtPosition(race.players, position, picked);
    if (player) picked.push_back(player);
    // Each found player is added to the picked list, just as orderByPicks and the writer do.
    return player ? player->name : std::string("none");
  };
  EXPECT_EQ(pick(1), "R");
  EXPECT_EQ(pick(1), "R");  // a result holder is found by its position
  EXPECT_EQ(pick(2), "A");
  EXPECT_EQ(pick(3), "B");
  EXPECT_EQ(pick(4), "none");
  // Nothing in the model marks a pick: every id is as it was.
  EXPECT_EQ(race.findPlayer(0)->name, "A");
  EXPECT_EQ(race.findPlayer(1)->name, "B");
  // With an empty picked list, position 2 is again A: the function keeps no memory between calls.
  EXPECT_EQ(playerAtPosition(race.players, 2, {})->name, "A");
}

TEST(StatsDocumentParts, QualifyingPositionsSkipPlayersWithoutResult) {
  RaceStats race;
  // slow and fast hold results and are ranked by best lap: 1:59:99 is below 2:00:00, so fast gets
  // 1 and slow gets 2.
  PlayerStats& slow = addPlayer(race, 0, "slow");
  slow.bestLap = RaceTime{0, 2, 0, 0};
  setResult(slow, kUnplacedPosition);
  // none has the fastest lap but no result, so it is skipped and gets no result.
  PlayerStats& none = addPlayer(race, 1, "none");
  none.bestLap = RaceTime{0, 0, 1, 0};
  PlayerStats& fast = addPlayer(race, 2, "fast");
  fast.bestLap = RaceTime{0, 1, 59, 99};
  setResult(fast, kUnplacedPosition);
  assignQualifyingPositions(race.players);
  EXPECT_EQ(slow.result->position, 2);
  EXPECT_FALSE(none.result.has_value());
  EXPECT_EQ(fast.result->position, 1);
  // Passing true tells restoreAfterBuild this was a qualifying build, and the computed positions
  // are put back to kUnplacedPosition.
  restoreAfterBuild(race.players, true);
  EXPECT_EQ(slow.result->position, kUnplacedPosition);
  EXPECT_EQ(fast.result->position, kUnplacedPosition);
}

TEST(StatsDocumentParts, TimeTexts) {
  // Each field is padded to two digits; wider values such as 100 and 254 are written in full.
  EXPECT_EQ(formatRaceTime(RaceTime{}), "00:00:00:00");
  EXPECT_EQ(formatRaceTime(RaceTime{1, 2, 3, 4}), "01:02:03:04");
  EXPECT_EQ(formatRaceTime(RaceTime{100, 254, 59, 255}), "100:254:59:255");
  ResultRecord result;
  result.totalTime = RaceTime{0, 12, 5, 9};
  // The total time is written with the lead as an extra leading field, padded to two digits like
  // the others.
  EXPECT_EQ(formatTotalTime(result), "00:00:12:05:09");
  result.totalTimeLead = 65535;
  EXPECT_EQ(formatTotalTime(result), "65535:00:12:05:09");
}

// The race order picked one position after the other with playerAtPosition,
// as the document's order is defined.
std::vector<std::pair<const PlayerStats*, unsigned>> orderByPicks(std::list<PlayerStats>& players) {
  // The brute-force reference for documentOrder: it asks for positions 1 to the player count in
  // turn, then appends every player never picked with position 0, in list order.
  std::vector<std::pair<const PlayerStats*, unsigned>> order;
  PickedPlayers picked;
  // Asking for a position can return null (no such result and no unfinished player left), and that
  // position is then skipped.
  for (unsigned i = 1; i <= players.size(); ++i) {
    if (PlayerStats* player = playerAtPosition(players, i, picked)) {
      order.emplace_back(player, i);
      picked.push_back(player);
    }
  }
  for (PlayerStats& player : players) {
    if (std::find(picked.begin(), picked.end(), &player) == picked.end()) order.emplace_back(&player, 0);
  }
  return order;
}

// Races of many shapes, from a small seeded generator: results with gaps and
// duplicates, players with equal progress, players without laps.
RaceStats shapedRace(unsigned seed) {
  // A small linear congruential generator seeded from the test's seed, so every seed gives the
  // same race on each run.
  std::uint32_t state = seed * 2654435761u + 1;
  auto next = [&](std::uint32_t below) {
    state = state * 1664525u + 1013904223u;
    // Shifting by 8 drops the low bits before taking the remainder. The result is always below
    // below.
    return (state >> 8) % below;
  };
  RaceStats race;
  // From 1 to 30 players, each with 0 to 3 laps of 0 to 3 splits. The seconds values lie in 0 to
  // 2, so equal lap times are common.
  const unsigned players = 1 + next(30);
  for (unsigned p = 0; p < players; ++p) {
    PlayerStats& player = addPlayer(race, static_cast<std::uint8_t>(p), "p");
    const unsigned laps = next(4);
    for (unsigned l = 0; l < laps; ++l) {
      LapRecord& lap = addLap(player, RaceTime{0, 1, static_cast<std::uint8_t>(next(3)), 0});
      for (unsigned k = next(4); k > 0; --k) addSplit(lap);
    }
    player.bestLap = RaceTime{0, 1, static_cast<std::uint8_t>(next(3)), 0};
    // About one player in three gets a result, with a position from 0 to players + 2. That gives
    // gaps, duplicates, and positions past the player count.
    if (next(3) == 0) setResult(player, static_cast<std::uint8_t>(next(players + 3)));
  }
  return race;
}

TEST(StatsDocumentParts, DocumentOrderIsThePositionByPositionPick) {
  for (unsigned seed = 0; seed < 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RaceStats race = shapedRace(seed);
    const auto expected = orderByPicks(race.players);
    // false selects race order. Both the player at each place and the position written for it,
    // with none counted as 0, must match the reference.
    const std::vector<PlacedPlayer> order = documentOrder(race.players, false);
    ASSERT_EQ(order.size(), expected.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
      EXPECT_EQ(order[i].player, expected[i].first) << "at " << i;
      EXPECT_EQ(order[i].position.value_or(0), expected[i].second) << "at " << i;
    }
  }
}

// Every result is reset to kUnplacedPosition first, so assignQualifyingPositions ranks all result
// holders from scratch.
TEST(StatsDocumentParts, QualifyingPositionsGoByBestLapThenListOrder) {
  for (unsigned seed = 0; seed < 200; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RaceStats race = shapedRace(seed);
    std::vector<PlayerStats*> timed;
    for (PlayerStats& player : race.players) {
      if (player.result) {
        player.result->position = kUnplacedPosition;
        timed.push_back(&player);
      }
    }
    assignQualifyingPositions(race.players);
    // A player's position: one more than the players with a better time, and
    // those with an equal time earlier in the list.
    for (const PlayerStats* player : timed) {
      // An O(n²) count over the timed players, in list order. earlier turns false once the player
      // itself is reached, so only equal times before it count as ahead.
      unsigned ahead = 0;
      bool earlier = true;
      for (const PlayerStats* other : timed) {
        if (other == player) earlier = false;
        if (other->bestLap < player->bestLap || (earlier && other->bestLap == player->bestLap)) ++ahead;
      }
      EXPECT_EQ(player->result->position, ahead + 1);
    }
  }
}

// Guests who join and leave under new names fill the race with records; the
// save of 10,000 of them takes a moment, not minutes.
TEST(StatsDocument, TenThousandRecordsAreSavedInAMoment) {
  // Both session kinds are timed, because race ordering and qualifying positions take different
  // paths through the writer.
  for (const bool qualifying : {false, true}) {
    SCOPED_TRACE(qualifying ? "qualifying" : "race");
    RaceStats race;
    race.setRaceInfo("BL1", qualifying ? 0 : 5, 0, 0, qualifying ? 10 : 0);
    for (unsigned i = 0; i < 10000; ++i) {
      // Ids repeat every 200 players. Every third player gets a result; in the race the positions
      // repeat every 250, which gives many duplicates.
      PlayerStats& player = race.addPlayer(static_cast<std::uint8_t>(i % 200), "guest");
      addSplit(addLap(player, RaceTime{0, 1, static_cast<std::uint8_t>(i % 60), 0}));
      player.bestLap = player.laps.front().time;
      if (i % 3 == 0) setResult(player, qualifying ? kUnplacedPosition : static_cast<std::uint8_t>(i % 250));
      // Every player is marked as having left, like the guests named in the test's heading.
      player.id = -1;
    }
    // Only writeStatsDocument is timed. The document is not passed through checkedDocument, so the
    // XML parser's time is not counted.
    const auto start = std::chrono::steady_clock::now();
    std::ostringstream out;
    writeStatsDocument(out, race.players, race.info);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(3));
    // Even with repeated positions and ids, all 10,000 players must appear in the document.
    EXPECT_EQ(playerElements(out.str()).size(), 10000u);
  }
}

}  // namespace
