// Datagrams the simulator sends again because our ACK was lost: every packet
// kind with an ack word, repeated at once and after later packets, is
// acknowledged each time and changes the race once; new ack words and ack
// word 0 are always taken; the memory holds the last 64.
#include "support/tracker_fixture.h"

#include <gmock/gmock.h>

#include <sstream>

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Each field is cast to int so the one-byte fields print as numbers and not as characters, with no
// zero padding; raceTime(0, 1, 4, 50) gives "0:1:4.50".
std::string timeText(const RaceTime& time) {
  std::ostringstream out;
  out << int(time.hours) << ':' << int(time.minutes) << ':' << int(time.seconds) << '.'
      << int(time.hundredths);
  return out.str();
}

// Everything the race model holds, as text, so two states compare at a glance.
std::string modelText(const RaceStats& race) {
  std::ostringstream out;
  // The info line is written only when race info is present, so a datagram that sets or clears the
  // info changes the text.
  if (race.info) {
    out << "info " << race.info->track << ' ' << int(race.info->laps) << ' ' << int(race.info->qualifyMinutes)
        << ' ' << int(race.info->weather) << ' ' << int(race.info->wind) << " host=" << race.info->host
        << " version=" << race.info->version << '\n';
  }
  out << "finished " << int(race.finishedCount) << '\n';
  for (const PlayerStats& player : race.players) {
    out << "player " << player.id << ' ' << player.name << ' ' << player.userName << ' ' << player.carName
        << " start=" << int(player.startOrder) << " flags=" << player.flags << " speed=" << player.bestSpeed
        << " first=" << player.firstLap << " best=" << timeText(player.bestLap) << '\n';
    if (player.result) {
      out << "  result " << timeText(player.result->totalTime) << ' ' << int(player.result->position) << ' '
          << int(player.result->pitStops) << '\n';
    }
    for (const LapRecord& lap : player.laps) {
      out << "  lap " << timeText(lap.time) << ' ' << lap.speed << ' ' << int(lap.position) << '\n';
      for (const SplitRecord& split : lap.splits) {
        out << "    split " << timeText(split.time) << ' ' << split.speed << ' ' << int(split.position)
            << '\n';
      }
    }
  }
  for (const PositionEntry& row : race.positions) {
    // Rows whose lap is 0 are left out, so only rows that hold a lap appear in the text.
    if (row.lap != 0) out << "row " << int(row.playerId) << ' ' << row.lap << ' ' << row.node << '\n';
  }
  return out.str();
}

// kSplit is 31.20 s and kLap is 1:04.50, both under an hour.
const RaceTime kSplit = raceTime(0, 0, 31, 20);
const RaceTime kLap = raceTime(0, 1, 4, 50);

// laps and qualifyMinutes are passed to startRace, and ack is the ack word the datagram carries,
// which the ACK reply must echo.
struct RepeatCase {
  const char* name;
  std::uint8_t laps;
  std::uint8_t qualifyMinutes;
  std::string datagram;
  std::uint16_t ack;
  // Packets with new ack words after which a repeat would count again.
  std::vector<std::string> later;
  // Whether the first arrival changes the race (the rest are acknowledged only).
  bool changesRace;
};

class RepeatedDatagramTest : public TrackerTest {
 protected:
  // A session with Ann (3) and Bob (7), each with a split in lap 1.
  void startRace(std::uint8_t laps, std::uint8_t qualifyMinutes) {
    // Each case gets a fresh tracker, so the ack words remembered in one case cannot carry over
    // into the next.
    tracker = std::make_unique<lfsReadSocket>(handler);
    ASSERT_TRUE(tracker->OpenServerLink("127.0.0.1", simulatorPort));
    startSession(laps, qualifyMinutes);
    join(3, "Ann");
    join(7, "Bob", 1);
    // The two MCI packets put both cars in lap 1, before and after their splits.
    feed(mciPacket(500, 10, 2, {Car{3, 1, 200, 9000}, Car{7, 1, 190, 8900}}));
    feed(splitPacket(3, kSplit, 4));
    feed(splitPacket(7, kSplit, 5));
    feed(mciPacket(500, 10, 2, {Car{3, 1, 210, 9100}, Car{7, 1, 200, 9050}}));
    // Taking the set-up's replies and saved files here means the checks that follow see only what
    // the case's own datagrams cause.
    replies();
    savedFiles();
  }
};

TEST_F(RepeatedDatagramTest, ARepeatIsAcknowledgedAgainAndChangesNothing) {
  // nextLap moves both cars into lap 2 and carries new ack words 201 and 202, so these packets
  // count as fresh.
  const std::vector<std::string> nextLap = {
      mciPacket(500, 10, 2, {Car{3, 2, 30, 8000}, Car{7, 2, 20, 7900}}),
      splitPacket(3, kSplit, 201),
      splitPacket(7, kSplit, 202),
      mciPacket(500, 10, 2, {Car{3, 2, 230, 9300}, Car{7, 2, 220, 9200}}),
  };
  // RES runs with 0 laps and 10 qualifying minutes, and PLP with neither. The last five kinds are
  // acknowledged without changing the race.
  const RepeatCase cases[] = {
      {"NPL", 5, 0, nplPacket(Joining{12, "Cid", "cid", "FZ5", 0, 2}, 100), 100, {pllPacket(12, 201)}, true},
      {"LAP", 5, 0, lapPacket(3, kLap, 101), 101, nextLap, true},
      {"SP", 5, 0, splitPacket(3, kSplit, 102), 102, nextLap, true},
      {"RES",
       0,
       10,
       resPacket(Finishing{3, raceTime(0, 1, 4, 50), raceTime(0, 1, 4, 50), 0}, 103),
       103,
       {lapPacket(3, kLap, 201), splitPacket(3, kSplit, 202)},
       true},
      {"RST", 5, 0, rstPacket(3, 0, "SO1", 104), 104, {ismPacket("league host")}, true},
      {"PLP", 0, 0, plpPacket(3, 105), 105, nextLap, true},
      {"PLL", 5, 0, pllPacket(7, 106), 106, {nplPacket(Joining{7, "Dan", "dan", "XRT", 0, 2}, 201)}, true},
      {"REN",
       5,
       0,
       renPacket(107),
       107,
       {rstPacket(4, 0, "AS1", 201), mciPacket(500, 10, 1, {}),
        nplPacket(Joining{9, "Eve", "eve", "RB4", 0, 0}, 202), splitPacket(9, kSplit, 203)},
       true},
      {"CLR", 5, 0, clrPacket(108), 108, nextLap, false},
      {"NCN", 5, 0, ncnPacket(109), 109, nextLap, false},
      {"CNL", 5, 0, cnlPacket(110), 110, nextLap, false},
      {"REO", 5, 0, reoPacket(111), 111, nextLap, false},
      {"CPR", 5, 0, cprPacket(112), 112, nextLap, false},
  };
  for (const RepeatCase& c : cases) {
    SCOPED_TRACE(c.name);
    startRace(c.laps, c.qualifyMinutes);
    const std::string before = modelText(race());
    feed(c.datagram);
    // Contains, not ElementsAre, because a first arrival may bring replies besides the ACK.
    EXPECT_THAT(replies(), ::testing::Contains(requestReply("ACK", c.ack)));
    const std::string once = modelText(race());
    // The comparison runs both ways: a kind marked false must leave the model text exactly as it
    // was before.
    EXPECT_EQ(once != before, c.changesRace) << once;
    // filesOnce counts the files saved by the first arrival alone.
    const std::size_t filesOnce = savedFiles().size();

    // idleRounds is set above 0 so that the check below shows the repeat reset it.
    tracker->idleRounds = 4;
    feed(c.datagram);
    // ElementsAre requires the repeat to be answered with the single ACK and nothing else.
    EXPECT_THAT(replies(), ElementsAre(requestReply("ACK", c.ack)));
    EXPECT_EQ(modelText(race()), once);
    EXPECT_EQ(tracker->idleRounds, 0) << "a repeat is traffic all the same";

    // The later packets carry ack words the tracker has not seen. The repeat after them is still
    // recognised, and afterLater includes their effects.
    for (const std::string& datagram : c.later) feed(datagram);
    replies();
    const std::string afterLater = modelText(race());
    feed(c.datagram);
    EXPECT_THAT(replies(), ElementsAre(requestReply("ACK", c.ack)));
    EXPECT_EQ(modelText(race()), afterLater);
    // Of all the kinds, only REN's first arrival saves a file.
    EXPECT_EQ(filesOnce, c.name == std::string("REN") ? 1u : 0u);
    EXPECT_THAT(savedFiles(), IsEmpty()) << "a repeated race end saves nothing";
  }
}

TEST_F(RepeatedDatagramTest, NewAckWordsAndAckWordZeroAreAlwaysTaken) {
  struct Case {
    const char* name;
    std::vector<std::string> datagrams;
    // Ann starts with one split in lap 1, so a count of 3 means both datagrams of the case were
    // taken.
    std::size_t splits;  // Ann's splits in lap 1 afterwards, one from the race set-up
  };
  // Splits of no number ("SPx") are added, one after the other, so each one
  // taken shows in the count.
  const Case cases[] = {
      {"the same split under two ack words",
       {splitPacket(3, kSplit, 300, 'x'), splitPacket(3, kSplit, 301, 'x')},
       3},
      {"ack word 0 names no packet to repeat",
       {splitPacket(3, kSplit, 0, 'x'), splitPacket(3, kSplit, 0, 'x')},
       3},
      {"one ack word, other bytes", {splitPacket(3, kSplit, 300, 'x'), splitPacket(3, kLap, 300, 'x')}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    startRace(5, 0);
    for (const std::string& datagram : c.datagrams) feed(datagram);
    // Each datagram gets exactly one reply, whether or not its split was added.
    EXPECT_EQ(replies().size(), c.datagrams.size());
    ASSERT_EQ(player(3)->laps.size(), 1u);
    // A datagram is dropped as a repeat only when both its ack word and its bytes match a
    // remembered one. Different ack words, ack word 0, or other bytes under ack word 300 all add a
    // split: 1 + 2 = 3.
    EXPECT_EQ(player(3)->laps[0].splits.size(), c.splits);
  }
}

TEST_F(RepeatedDatagramTest, TheLast64AcknowledgedDatagramsAreRemembered) {
  struct Case {
    std::uint16_t between;  // other acknowledged datagrams before the repeat
    bool repeatCounts;
  };
  // With 63 others between, ack word 400 is still among the last 64 and the repeat is dropped,
  // leaving 2 splits. With 64 others it has been pushed out and is taken again, giving 3.
  const Case cases[] = {{63, false}, {64, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.between);
    startRace(5, 0);
    feed(splitPacket(3, kSplit, 400, 'x'));
    // CLR datagrams change nothing in the race, so they fill the memory with ack words 500 and up
    // without touching the split count.
    for (std::uint16_t i = 0; i < c.between; ++i) feed(clrPacket(static_cast<std::uint16_t>(500 + i)));
    feed(splitPacket(3, kSplit, 400, 'x'));
    // Every datagram is acknowledged, the dropped repeat included: between + 2 replies.
    EXPECT_EQ(replies().size(), c.between + 2u);
    EXPECT_EQ(player(3)->laps[0].splits.size(), c.repeatCounts ? 3u : 2u);
  }
}

}  // namespace
