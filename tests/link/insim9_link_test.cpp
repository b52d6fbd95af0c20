// The binary InSim adapter without a socket: the simulator's packets come from
// the stand-in's own encoder (written apart from the program's decoder), the
// adapter's packets are read back through the stand-in's description of them.
// What is checked is what the adapter keeps across packets: the handshake,
// who may command, which connection drives a car, the start order, results of
// players who left, and where game texts go.
#include "config/settings.h"
#include "config/shared_state.h"
#include "insim9_replies.h"
#include "insim9_world.h"
#include "link/insim9_link.h"
#include "script_tokens.h"
#include "support/scratch_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace {

class RecordingTransport : public InSim9Transport {
 public:
  void sendPacket(const std::uint8_t* data, std::size_t size) override {
    sent.push_back(describeInsim9Reply(data, size).text);
  }
  void report(std::string_view text) override { reports.emplace_back(text); }

  std::vector<std::string> sent;
  std::vector<std::string> reports;
};

// The simulator's packets of one script line, as the stand-in plays them.
std::vector<Packet9> packetsOf(Insim9World& world, const std::string& line) {
  ScriptTokens tokens;
  std::string error;
  EXPECT_TRUE(splitScriptLine(line, tokens, error)) << line << ": " << error;
  std::vector<Packet9> packets;
  EXPECT_TRUE(world.build(tokens, packets, error)) << line << ": " << error;
  return packets;
}

void play(Insim9World& world, InSim9Link& link, const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    for (const Packet9& packet : packetsOf(world, line)) link.onPacket(packet.data(), packet.size());
  }
}

class InSim9LinkTest : public ::testing::Test {
 protected:
  InSim9LinkTest() {
    Settings settings;
    settings.outputpath = output.withSeparator();
    replaceSettings(settings);
  }
  ~InSim9LinkTest() override { replaceSettings(Settings()); }

  void play(const std::vector<std::string>& lines) { ::play(world, link, lines); }
  void feed(const Packet9& packet) { link.onPacket(packet.data(), packet.size()); }

  // What the adapter sent since the last call.
  std::vector<std::string> sent() {
    std::vector<std::string> lines;
    lines.swap(transport.sent);
    return lines;
  }
  const PlayerStats* playerNamed(std::string_view name) const {
    for (const PlayerStats& player : link.stats().players) {
      if (player.name == name) return &player;
    }
    return nullptr;
  }

  ScratchFolder output;
  // A 0.7F host and a program that declares 9, as before 0.8.
  Insim9World world{StandinHost::V07F};
  RecordingTransport transport;
  InSim9Link link{transport};
};

// The sub-type of an IS_TINY the simulator sends, by its number in the protocol.
Packet9 tinyPacket(std::uint8_t subType) { return {1, 3, 0, subType}; }

TEST_F(InSim9LinkTest, TheHandshakeIntroducesTheProgramAndAsksForTheStateOnceLinked) {
  link.start("secret");
  std::vector<std::string> isi = sent();
  ASSERT_EQ(isi.size(), 1u);
  EXPECT_EQ(isi[0].rfind("ISI reqi=1 udpport=0 ", 0), 0u) << isi[0];
  EXPECT_NE(isi[0].find("insimver=9"), std::string::npos) << isi[0];
  EXPECT_NE(isi[0].find("admin=\"secret\""), std::string::npos) << isi[0];
  EXPECT_FALSE(link.linked());

  play({"VER"});
  EXPECT_TRUE(link.linked());
  const std::vector<std::string> requests = sent();
  const std::vector<std::string> kinds = {"NCN", "NPL", "RST", "SST", "ISM", "REO"};
  ASSERT_EQ(requests.size(), kinds.size());
  std::vector<std::string> requestIds;
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    EXPECT_EQ(requests[i].rfind("TINY " + kinds[i] + " reqi=", 0), 0u) << requests[i];
    requestIds.push_back(requests[i].substr(requests[i].find("reqi=")));
    EXPECT_NE(requestIds.back(), "reqi=0") << "an answer needs a request id: " << requests[i];
  }
  std::sort(requestIds.begin(), requestIds.end());
  EXPECT_EQ(std::unique(requestIds.begin(), requestIds.end()), requestIds.end()) << "request ids repeat";
  EXPECT_TRUE(transport.reports.empty());
}

TEST_F(InSim9LinkTest, AnotherInSimVersionIsReportedOnce) {
  play({"VER insimver=8", "VER insimver=8"});
  ASSERT_EQ(transport.reports.size(), 1u);
  EXPECT_NE(transport.reports[0].find("version 8"), std::string::npos) << transport.reports[0];
  EXPECT_TRUE(link.linked());
}

TEST_F(InSim9LinkTest, KeepAlivesAreAnsweredAndTheHostEndsTheLink) {
  struct Case {
    const char* name;
    std::uint8_t subType;
    std::vector<std::string> answer;
    bool ends;
  };
  const Case cases[] = {
      {"keep-alive (TINY_NONE)", 0, {"TINY NONE reqi=0"}, false},
      {"close (TINY_CLOSE)", 2, {}, true},
      {"multiplayer end (TINY_MPE)", 9, {}, true},
      {"players cleared (TINY_CLR)", 12, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingTransport transport;
    InSim9Link fresh(transport);
    const Packet9 packet = tinyPacket(c.subType);
    fresh.onPacket(packet.data(), packet.size());
    EXPECT_EQ(transport.sent, c.answer);
    EXPECT_EQ(fresh.ended(), c.ends);
  }
}

TEST_F(InSim9LinkTest, OnlyTheHostAndAdminsCommand) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // the last one is the chat line
    bool obeyed;
    const char* report;  // part of the one report, or null for none
  };
  const Case cases[] = {
      {"the host's own connection", {"MSO ucid=0 !deactivate"}, true, nullptr},
      {"an admin", {"NCN ucid=3 user=ann name=Ann admin=1", "MSO ucid=3 !deactivate"}, true, nullptr},
      {"a guest", {"NCN ucid=4 user=bob name=Bob", "MSO ucid=4 !deactivate"}, false, "!deactivate from bob"},
      {"a connection never announced", {"MSO ucid=7 !deactivate"}, false, "from an unknown connection"},
      {"an admin's connection id, now a guest's",
       {"NCN ucid=3 user=ann name=Ann admin=1", "CNL ucid=3", "NCN ucid=3 user=bob name=Bob",
        "MSO ucid=3 !deactivate"},
       false,
       "from bob"},
      {"a system message with the command's text", {"MSO ucid=0 usertype=0 !deactivate"}, false, nullptr},
      {"a guest's ordinary line",
       {"NCN ucid=4 user=bob name=Bob", "MSO ucid=4 \"nice race\""},
       false,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Insim9World world;
    RecordingTransport transport;
    InSim9Link fresh(transport);
    ::play(world, fresh, c.lines);
    EXPECT_EQ(fresh.deactivated(), c.obeyed);
    if (c.report == nullptr) {
      EXPECT_TRUE(transport.reports.empty()) << transport.reports[0];
    } else {
      ASSERT_EQ(transport.reports.size(), 1u);
      EXPECT_NE(transport.reports[0].find(c.report), std::string::npos) << transport.reports[0];
    }
  }
}

TEST_F(InSim9LinkTest, ASwitchedOffProgramStillLearnsWhoMaySwitchItOn) {
  play({"MSO ucid=0 !deactivate"});
  ASSERT_TRUE(link.deactivated());
  // The admin connects only after the program was switched off.
  play({"NCN ucid=5 user=ann name=Ann admin=1", "RST laps=3 track=BL1", "NPL id=1 user=al name=Al car=XFG",
        "MSO ucid=5 !activate"});
  EXPECT_FALSE(link.deactivated());
  EXPECT_TRUE(link.stats().players.empty()) << "players who joined while switched off are not tracked";
}

TEST_F(InSim9LinkTest, GameTextsGoToEveryoneOnAHostAndToTheLocalScreenOnAGuest) {
  const std::string text = "\"^3program deactivated. Reactivate with !activate.\"";
  struct Case {
    const char* ism;
    std::string expected;
  };
  const Case cases[] = {
      {"ISM host=\"Demo\"", "MTC ucid=255 " + text},
      {"ISM guest=1 host=\"Demo\"", "MSL " + text},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ism);
    Insim9World world;
    RecordingTransport transport;
    InSim9Link fresh(transport);
    ::play(world, fresh, {c.ism, "MSO ucid=0 !deactivate"});
    // Then car information is switched off.
    ASSERT_FALSE(transport.sent.empty());
    EXPECT_EQ(transport.sent[0], c.expected);
  }
}

TEST_F(InSim9LinkTest, ATakeOverGivesTheCarTheNewConnectionsUserName) {
  play({"RST laps=3 track=BL1", "NCN ucid=1 user=alice name=Alice", "NCN ucid=2 user=bert name=Bert",
        "NPL id=4 ucid=1 name=Alice car=XFG"});
  const PlayerStats* car = playerNamed("Alice");
  ASSERT_NE(car, nullptr);
  EXPECT_EQ(car->userName, "alice");

  // IS_TOC: player 4 passes from connection 1 to connection 2.
  feed({2, 31, 0, 4, 1, 2, 0, 0});
  EXPECT_EQ(car->userName, "bert");
  EXPECT_EQ(car->id, 4);
}

TEST_F(InSim9LinkTest, TheStartOrderReachesPlayersWhetherItComesBeforeOrAfterTheirJoin) {
  // The order first: a join finds its place in it.
  play({"RST laps=3 track=BL1", "REO order=7,5", "NPL id=5 user=eve name=Eve car=XFG",
        "NPL id=7 user=gus name=Gus car=XRG"});
  ASSERT_NE(playerNamed("Eve"), nullptr);
  ASSERT_NE(playerNamed("Gus"), nullptr);
  EXPECT_EQ(playerNamed("Gus")->startOrder, 0);
  EXPECT_EQ(playerNamed("Eve")->startOrder, 1);

  // A later order moves the players already in.
  play({"REO order=5,7"});
  EXPECT_EQ(playerNamed("Eve")->startOrder, 0);
  EXPECT_EQ(playerNamed("Gus")->startOrder, 1);
}

TEST_F(InSim9LinkTest, AResultWithoutAPlayerIdFindsTheRecordOfThePlayerWhoLeft) {
  play({"RST laps=1 track=BL1", "NPL id=3 user=carol name=Carol car=FBM", "LAP id=3 time=1:05.20"});
  // The simulator's result for Carol, sent after she left: her id is gone (0).
  std::vector<Packet9> result = packetsOf(world, "RES id=3 total=1:05.20 best=1:05.20 pos=2 pits=1");
  ASSERT_EQ(result.size(), 1u);
  result[0][3] = 0;
  play({"PLL id=3"});
  const PlayerStats* carol = playerNamed("Carol");
  ASSERT_NE(carol, nullptr);
  ASSERT_EQ(carol->id, -1);

  feed(result[0]);
  ASSERT_TRUE(carol->result.has_value());
  EXPECT_EQ(carol->result->position, 3) << "the wire counts places from 0";
  EXPECT_EQ(carol->result->pitStops, 1);
}

// A 0.8C host (InSim 10) and a program that declares 10: 48 cars, the start
// order of 48 places, parked objects.
class InSim10LinkTest : public InSim9LinkTest {
 protected:
  InSim10LinkTest() { world10.trackerDeclared(10); }
  void play10(const std::vector<std::string>& lines) { ::play(world10, link10, lines); }
  const PlayerStats* player10(std::string_view name) const {
    for (const PlayerStats& player : link10.stats().players) {
      if (player.name == name) return &player;
    }
    return nullptr;
  }

  Insim9World world10{StandinHost::V08C};
  RecordingTransport transport10;
  InSim9Link link10{transport10, 10};
};

// The join lines of a grid of `cars` drivers (ids 1..cars, driver n starting
// from place cars - n) and two parked objects (ids 60 and 61) between them.
std::vector<std::string> gridWithObjects(int cars) {
  std::vector<std::string> lines = {"RST laps=5 track=BL1 nodes=600 finish=20"};
  for (int id = 1; id <= cars; ++id) {
    lines.push_back("NPL id=" + std::to_string(id) + " user=u" + std::to_string(id) + " name=P" +
                    std::to_string(id) + " car=XFG start=" + std::to_string(cars - id));
    if (id == 10) lines.push_back("NPL id=60 user=park name=Parked car=UF1 object=2 start=0");
    if (id == 20) lines.push_back("NPL id=61 user=park name=Wall car=FZ5 object=3 start=99");
  }
  lines.push_back("REO");
  return lines;
}

// One MCI line per 16 cars is cut by the stand-in; here every car of the
// grid is on lap 1, car n at node 100 + n, so car `cars` leads.
std::string carsOnLapOne(int cars, const std::string& extra = std::string()) {
  std::string line = "MCI";
  for (int id = 1; id <= cars; ++id) {
    line += " car(id=" + std::to_string(id) + " lap=1 node=" + std::to_string(100 + id) + " speed=9000)";
  }
  return line + extra;
}

TEST_F(InSim10LinkTest, DeclaresTenAndAHostOfTenIsNotReported) {
  link10.start("pw");
  ASSERT_EQ(transport10.sent.size(), 1u);
  EXPECT_NE(transport10.sent[0].find("insimver=10"), std::string::npos) << transport10.sent[0];
  play10({"VER"});
  EXPECT_TRUE(link10.linked());
  EXPECT_TRUE(transport10.reports.empty()) << transport10.reports[0];
}

TEST_F(InSim10LinkTest, TheHostsVersionIsReportedOnceWhenItMatters) {
  struct Case {
    std::uint8_t declared;
    int host;
    const char* report;  // nullptr: nothing to say
  };
  const Case cases[] = {
      {9, 9, nullptr},
      {10, 9, nullptr},
      {10, 10, nullptr},
      {9, 10, "insimversion = 10"},
      {10, 11, "version 11; this program knows versions 9 and 10"},
      {9, 11, "version 11; this program knows versions 9 and 10"},
      {10, 255, "version 255"},
      {10, 0, "version 0, not 9 or 10"},
      {9, 0, "version 0, not 9 or 10"},
      {9, 8, "version 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.declared) + " against " + std::to_string(c.host));
    Insim9World world;
    RecordingTransport transport;
    InSim9Link fresh(transport, c.declared);
    const std::string ver = "VER insimver=" + std::to_string(c.host);
    ::play(world, fresh, {ver, ver, ver});
    EXPECT_TRUE(fresh.linked()) << "the program links whatever the host speaks";
    if (c.report == nullptr) {
      EXPECT_TRUE(transport.reports.empty()) << transport.reports[0];
    } else {
      ASSERT_EQ(transport.reports.size(), 1u);
      EXPECT_NE(transport.reports[0].find(c.report), std::string::npos) << transport.reports[0];
    }
  }
}

TEST_F(InSim10LinkTest, AFullGridKeepsItsStartOrderAndParkedObjectsAreNoPlayers) {
  constexpr int kCars = 48;
  play10(gridWithObjects(kCars));
  play10({carsOnLapOne(kCars)});
  // The objects' packets, MCI rows included (as TINY_MCI would send them),
  // change nothing.
  play10({"MCI all=1 car(id=60 lap=9 node=500 speed=30000) car(id=61 lap=9 node=500 speed=30000)",
          "LAP id=60 time=1:00.00", "SP id=61 time=0:20.00", "PLP id=60",
          "RES id=61 total=1:00.00 best=1:00.00 pos=0"});
  for (int id = 1; id <= kCars; ++id) play10({"LAP id=" + std::to_string(id) + " time=1:05.00"});
  play10({"PLL id=60"});

  ASSERT_EQ(link10.stats().players.size(), static_cast<std::size_t>(kCars));
  EXPECT_EQ(player10("Parked"), nullptr);
  EXPECT_EQ(player10("Wall"), nullptr);
  for (int id = 1; id <= kCars; ++id) {
    SCOPED_TRACE(id);
    const PlayerStats* player = player10("P" + std::to_string(id));
    ASSERT_NE(player, nullptr);
    EXPECT_EQ(player->startOrder, kCars - id) << "parked objects take no place on the grid";
    ASSERT_EQ(player->laps.size(), 1u);
    EXPECT_EQ(player->laps[0].position, kCars + 1 - id) << "positions past 30 are kept";
  }
  EXPECT_TRUE(transport10.reports.empty()) << transport10.reports[0];
}

TEST_F(InSim10LinkTest, DeclaringNineToACurrentHostGivesNoStartOrderAndSaysSoOnce) {
  Insim9World world{StandinHost::V08C};
  world.trackerDeclared(9);
  RecordingTransport transport;
  InSim9Link link9(transport, 9);
  std::vector<std::string> lines = {"VER"};
  for (const std::string& line : gridWithObjects(3)) lines.push_back(line);
  lines.push_back("VER");
  ::play(world, link9, lines);
  ASSERT_EQ(transport.reports.size(), 1u);
  EXPECT_NE(transport.reports[0].find("set insimversion = 10"), std::string::npos) << transport.reports[0];
  ASSERT_EQ(link9.stats().players.size(), 3u);
  for (const PlayerStats& player : link9.stats().players) EXPECT_EQ(player.startOrder, kRejoinedStartOrder);
}

TEST_F(InSim10LinkTest, ParkedObjectsNamedInTheStartOrderTakeNoPlace) {
  play10({"RST laps=5 track=BL1", "NPL id=1 name=A car=XFG", "NPL id=9 name=Obj car=UF1 object=3",
          "NPL id=2 name=B car=XFG", "REO order=9,2,9,1"});
  ASSERT_EQ(link10.stats().players.size(), 2u);
  EXPECT_EQ(player10("B")->startOrder, 0);
  EXPECT_EQ(player10("A")->startOrder, 1);
}

TEST_F(InSim10LinkTest, AParkedObjectsIdTakenByADriverLaterIsADriver) {
  play10({"RST laps=5 track=BL1 nodes=600 finish=20", "NPL id=7 name=Obj car=UF1 object=1", "PLL id=7",
          "NPL id=7 user=d name=Dan car=XFG", "REO order=7", "MCI car(id=7 lap=1 node=200 speed=9000)",
          "LAP id=7 time=1:05.00"});
  const PlayerStats* dan = player10("Dan");
  ASSERT_NE(dan, nullptr);
  EXPECT_EQ(dan->startOrder, 0);
  ASSERT_EQ(dan->laps.size(), 1u);
  EXPECT_EQ(dan->laps[0].position, 1);
  EXPECT_EQ(player10("Obj"), nullptr);

  // A driver's id that comes back as an object: the driver has left.
  play10({"NPL id=7 name=Obj car=UF1 object=1"});
  EXPECT_EQ(dan->id, -1);
  EXPECT_EQ(link10.stats().players.size(), 1u);
}

TEST_F(InSim10LinkTest, ARetiredCarLeavesTheRunningOrderAndKeepsItsRecord) {
  play10({"RST laps=5 track=BL1 nodes=600 finish=20", "NPL id=1 name=A car=XFG", "NPL id=2 name=B car=XFG",
          "NPL id=3 name=C car=XFG",
          "MCI car(id=1 lap=1 node=300) car(id=2 lap=1 node=200) car(id=3 lap=1 node=100)",
          "LAP id=1 time=1:05.00", "MCI car(id=2 lap=1 node=210 retired=1) car(id=3 lap=1 node=110)",
          "LAP id=3 time=1:06.00"});
  ASSERT_NE(player10("C"), nullptr);
  ASSERT_EQ(player10("C")->laps.size(), 1u);
  EXPECT_EQ(player10("C")->laps[0].position, 2) << "the retired car no longer counts ahead";
  ASSERT_NE(player10("B"), nullptr);
  EXPECT_EQ(player10("B")->id, 2);
}

TEST_F(InSim10LinkTest, BadInputIsLeftOutAndSaidAtMostOnce) {
  play10({"RST laps=5 track=BL1 nodes=600 finish=20", "NPL id=1 name=A car=XFG", "NPL id=2 name=B car=XFG",
          "REO order=2,1"});
  ASSERT_EQ(player10("A")->startOrder, 1);

  // Start orders of sizes neither layout has: ignored, one report.
  for (std::size_t length : {48u, 56u, 40u}) {
    Packet9 odd(length, 0);
    odd[0] = static_cast<std::uint8_t>(length / 4);
    odd[1] = 36;
    odd[3] = 2;
    odd[4] = 1;
    odd[5] = 2;
    link10.onPacket(odd.data(), odd.size());
  }
  EXPECT_EQ(player10("A")->startOrder, 1);
  ASSERT_EQ(transport10.reports.size(), 1u);
  EXPECT_NE(transport10.reports[0].find("IS_REO) of 48 bytes"), std::string::npos) << transport10.reports[0];

  // NumP larger than the 48 places: only the places are read.
  Packet9 reo = packetsOf(world10, "REO order=1,2").at(0);
  ASSERT_EQ(reo.size(), 52u);
  reo[3] = 255;
  link10.onPacket(reo.data(), reo.size());
  EXPECT_EQ(player10("A")->startOrder, 0);
  EXPECT_EQ(player10("B")->startOrder, 1);

  // Racer flags with bits no header defines: said once; the object bits decide.
  play10({"NPL id=3 name=C car=XFG riflags=0xC1", "NPL id=4 name=D car=XFG riflags=0x80",
          "NPL id=5 name=E car=XFG riflags=0xE0"});
  ASSERT_EQ(transport10.reports.size(), 2u);
  EXPECT_NE(transport10.reports[1].find("racer flags 193"), std::string::npos) << transport10.reports[1];
  EXPECT_NE(player10("C"), nullptr);
  EXPECT_NE(player10("D"), nullptr);
  EXPECT_EQ(player10("E"), nullptr) << "0x20 is set: a parked object";
}

TEST_F(InSim10LinkTest, WhatTheHostSaysIsKeptAsSent) {
  // Player flags new in 0.8B (0x20 flexible steering) are written as sent;
  // RaceLaps 255 (no lap timing) is a race without a lap count.
  play10({"RST laps=255 track=BL1 nodes=600 finish=20", "NPL id=1 name=A car=XFG flags=0x2029"});
  ASSERT_NE(player10("A"), nullptr);
  EXPECT_EQ(player10("A")->flags, 0x2029);
  ASSERT_TRUE(link10.stats().info.has_value());
  EXPECT_EQ(link10.stats().info->laps, 0);
  EXPECT_FALSE(link10.stats().isLappedRace());
}

// The binary protocol numbers its splits too: a repeated number replaces.
TEST_F(InSim9LinkTest, ARepeatedSplitNumberReplacesTheSplit) {
  play({"RST laps=3 track=BL1", "NPL id=3 user=ann name=Ann car=XFG", "SP id=3 split=1 time=0:20.00",
        "SP id=3 split=2 time=0:40.00", "SP id=3 split=1 time=0:21.00", "SP id=3 split=3 time=0:59.00",
        "SP id=3 split=3 time=0:58.00"});
  const PlayerStats* ann = playerNamed("Ann");
  ASSERT_NE(ann, nullptr);
  ASSERT_EQ(ann->laps.size(), 1u);
  std::vector<unsigned> seconds;
  for (const SplitRecord& split : ann->laps[0].splits) seconds.push_back(split.time.seconds);
  EXPECT_EQ(seconds, (std::vector<unsigned>{21, 40, 58}));
}

}  // namespace
