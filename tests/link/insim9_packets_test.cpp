// Binary InSim packets: recognition by type and size, field views checked
// against packets captured from the simulator, the exact bytes of the
// packets the program sends, and the unit conversions.
#include "link/insim9_packets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace insim9;
using ByteVector = std::vector<std::uint8_t>;

// "0b 01 01 00 ..." as bytes.
ByteVector hex(const std::string& text) {
  // Splits the text on whitespace and reads each word as a base-16 number, keeping only its low
  // byte, so "0b 01" gives {0x0B, 0x01}. Words are not validated, and a word with no hex digits
  // adds a 0 byte.
  ByteVector bytes;
  std::istringstream words(text);
  std::string word;
  while (words >> word) bytes.push_back(static_cast<std::uint8_t>(std::strtoul(word.c_str(), nullptr, 16)));
  return bytes;
}

// Spans the whole vector, so a view built here covers exactly the packet bytes and nothing beyond
// them.
Bytes view(const ByteVector& bytes) { return Bytes(bytes.data(), bytes.size()); }

// Passes the full length, so the test decides whether the whole buffer, not a prefix of it, is a
// packet.
Type recogniseAll(const ByteVector& bytes) { return recognise(bytes.data(), bytes.size()); }

// A zero-filled packet of this length with a Size byte that matches it.
ByteVector packet(Type type, std::size_t length) {
  // Writes a Size byte of length / 4, so 20 bytes gives Size 5. For a length that is not a
  // multiple of 4, such as 22, the quotient is truncated to 5, and only the length itself can make
  // recognition fail. Byte 1 holds the type. Lengths 0 and 1 leave the header bytes they lack
  // unwritten.
  ByteVector bytes(length, 0);
  if (length > 0) bytes[0] = static_cast<std::uint8_t>(length / 4);
  if (length > 1) bytes[1] = static_cast<std::uint8_t>(type);
  return bytes;
}

// Inclusive bounds of the lengths a type may have; equal bounds mean the type has one fixed size.
struct SizeCase {
  Type type;
  std::size_t smallest;
  std::size_t largest;
};

// The variable types are Mso and Mtc (12 to 136), Mci (4 to 452, which is a header plus up to 16
// records of 28 bytes: 4 + 16 * 28 = 452) and Reo (44 to 52, narrowed in the test to the two exact
// sizes).
const SizeCase kSizes[] = {
    {Type::Isi, 44, 44},  {Type::Ver, 20, 20}, {Type::Tiny, 4, 4},    {Type::Small, 8, 8},
    {Type::Sta, 28, 28},  {Type::Ism, 40, 40}, {Type::Mso, 12, 136},  {Type::Mst, 68, 68},
    {Type::Mtc, 12, 136}, {Type::Rst, 28, 28}, {Type::Ncn, 56, 56},   {Type::Cnl, 8, 8},
    {Type::Cpr, 36, 36},  {Type::Npl, 76, 76}, {Type::Plp, 4, 4},     {Type::Pll, 4, 4},
    {Type::Lap, 20, 20},  {Type::Spx, 16, 16}, {Type::Toc, 8, 8},     {Type::Res, 84, 84},
    {Type::Reo, 44, 52},  {Type::Mci, 4, 452}, {Type::Msl, 132, 132}, {Type::Crs, 4, 4},
};

// Every packet built here has a Size byte that matches its length, so only the length decides. For
// example, Reo at 48 bytes is within its bounds and a multiple of 4, yet it is expected to give
// None, and Mci at 456 is one record too long.
TEST(Insim9Recognition, EachTypeAtTheSizesItAllowsOnly) {
  for (const SizeCase& c : kSizes) {
    SCOPED_TRACE("type " + std::to_string(static_cast<int>(c.type)));
    for (std::size_t length = 0; length <= kMaxPacketSize; ++length) {
      // IS_REO has the 40 places of version 9 or the 48 of version 10, nothing between.
      const bool bothReoLayouts = c.type != Type::Reo || length == 44 || length == 52;
      const bool allowed = length % 4 == 0 && length >= c.smallest && length <= c.largest && bothReoLayouts;
      EXPECT_EQ(recogniseAll(packet(c.type, length)), allowed ? c.type : Type::None) << length << " bytes";
    }
  }
}

// The length is the correct 20, so only the Size byte varies. The neighbours 4 and 6, zero and the
// extremes must all be rejected; 5 is the one value that passes.
TEST(Insim9Recognition, TheSizeByteMustMatchTheLength) {
  // A LAP is 20 bytes: Size 5.
  const std::uint8_t sizes[] = {0, 1, 4, 6, 255};
  for (std::uint8_t size : sizes) {
    SCOPED_TRACE(static_cast<int>(size));
    ByteVector lap = packet(Type::Lap, 20);
    lap[0] = size;
    EXPECT_EQ(recogniseAll(lap), Type::None);
  }
  // The same bytes sent with the pre-0.7A size in bytes are not a packet.
  ByteVector oldStyle = packet(Type::Lap, 20);
  // Stores the byte count 20 where the quotient 20 / 4 belongs.
  oldStyle[0] = 20;
  EXPECT_EQ(recogniseAll(oldStyle), Type::None);
}

TEST(Insim9Recognition, UnknownTypesAndTooShortBytesAreNoPacket) {
  // These type bytes must never be recognised. Each is tried at every multiple of 4 from 4 to 136
  // with a correct Size byte, so the type alone makes them fail.
  const std::uint8_t unknown[] = {0, 6, 7, 26, 37, 69, 70, 200, 255};
  for (std::uint8_t type : unknown) {
    SCOPED_TRACE(static_cast<int>(type));
    for (std::size_t length = 4; length <= 136; length += 4) {
      // Builds only the header and fill; byte 1 is overwritten with the unknown type straight
      // after.
      ByteVector bytes = packet(Type::None, length);
      bytes[1] = type;
      EXPECT_EQ(recogniseAll(bytes), Type::None);
    }
  }
  // A valid four-byte TINY cut to 0 to 3 bytes must give None, and a null pointer with a nonzero
  // length must also give None instead of being read.
  const ByteVector tiny = hex("01 03 00 00");
  for (std::size_t length = 0; length < tiny.size(); ++length) {
    EXPECT_EQ(recognise(tiny.data(), length), Type::None) << length << " bytes";
  }
  EXPECT_EQ(recognise(nullptr, 4), Type::None);
}

// Samples captured from the simulator (see the reference's sample list).
const char* const kVer = "05 02 01 00 30 2e 37 46 00 00 00 00 53 33 00 00 00 00 09 00";
const char* const kVerDemo = "05 02 01 00 30 2e 36 48 00 00 00 00 44 45 4d 4f 00 00 08 00";
const char* const kSta =
    "07 05 fa 00 00 00 80 3f c5 48 00 36 0d 14 00 01 00 21 00 00 4c 41 31 58 00 00 00 01";
const char* const kIsm =
    "0a 0a 00 00 00 00 00 00 5e 30 5b 5e 37 4d 52 5e 30 63 5d 5e 37 20 45 2d 43 68 61 6c 6c 65 6e "
    "67 65 00 00 00 00 00 00 00";
const char* const kNcn =
    "0e 12 00 04 42 6f 6b 75 6a 69 73 68 69 6e 00 00 00 00 00 00 00 00 00 00 00 00 00 00 5e 37 43 "
    "79 6b 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 01 02 04 00";
const char* const kNpl =
    "13 15 fa 3e 1d 04 81 00 5e 37 32 31 20 43 2e 42 69 73 73 65 79 00 00 00 00 00 00 00 00 00 00 "
    "00 2d 20 32 31 20 2d 00 70 c9 2d 94 00 45 43 48 5f 32 31 00 00 00 00 00 00 00 00 00 00 01 01 "
    "01 01 00 0e 1e 00 00 00 00 00 00 0f 00 64";
const char* const kRst =
    "07 11 00 00 0a 00 02 42 42 4c 31 00 00 00 01 01 63 34 92 01 6d 01 5f 00 ff 00 ff ff";
const char* const kRes =
    "15 23 00 3a 42 6f 6b 75 6a 69 73 68 69 6e 00 00 00 00 00 00 00 00 00 00 00 00 00 00 5e 34 34 "
    "32 20 5e 37 43 79 6b 00 00 00 00 00 00 00 00 00 00 00 00 00 00 34 32 00 00 00 00 00 00 50 8a "
    "89 00 ec 2c 73 00 fa 68 01 00 00 01 02 00 4d 00 01 02 08 0b 00 00";
const char* const kReo =
    "0b 24 00 0f 19 05 0b 25 34 35 36 12 37 17 30 09 38 3a 43 00 00 00 00 00 00 00 00 00 00 00 00 "
    "00 00 00 00 00 00 00 00 00 00 00 00 00";
const char* const kMci =
    "0f 26 01 02 00 00 01 00 03 01 40 00 34 10 16 fd e7 3f ff fe e9 1e 02 00 00 00 00 00 01 98 33 "
    "00 00 00 01 00 02 02 80 00 1f c0 11 fd d6 9f fc fe 59 1f 02 00 00 00 00 00 ff 97 30 00";
const char* const kMso =
    "0d 0b 00 00 01 02 01 0e 5e 37 5e 37 43 79 6b 20 5e 37 3a 20 5e 38 5e 30 57 5e 31 4f 5e 32 57 "
    "5e 33 21 5e 34 21 5e 35 21 5e 36 21 5e 37 21 5e 39 21 00 00 00";

// Checks each captured sample and several short literal packets against the type their field tests
// read them as, so a wrong bound in kSizes or a mismatched type byte fails here first.
TEST(Insim9Samples, EverySampleIsRecognisedAsItsType) {
  const std::pair<const char*, Type> cases[] = {
      {kVer, Type::Ver},
      {kVerDemo, Type::Ver},
      {kSta, Type::Sta},
      {kIsm, Type::Ism},
      {kNcn, Type::Ncn},
      {kNpl, Type::Npl},
      {kRst, Type::Rst},
      {kRes, Type::Res},
      {kReo, Type::Reo},
      {kMci, Type::Mci},
      {kMso, Type::Mso},
      {"01 03 ff 15", Type::Tiny},
      {"02 04 02 06 af 18 00 00", Type::Small},
      {"02 13 00 1f 01 17 00 00", Type::Cnl},
      {"01 16 00 1e", Type::Plp},
      {"01 17 00 3a", Type::Pll},
      {"05 18 00 3e dc 04 01 00 a6 c4 03 00 02 00 81 00 00 00 00 af", Type::Lap},
      {"04 19 00 36 26 0f 02 00 26 0f 02 00 01 00 00 c5", Type::Spx},
      {"03 0e 00 00 00 00 00 00 6d 69 6e 00", Type::Mtc},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    EXPECT_EQ(recogniseAll(hex(c.first)), c.second);
  }
}

// Two VER captures with different protocol versions (9 and 8) are decoded through the same view.
// Each sample carries request id 1, read through the free function requestId on the view's bytes.
TEST(Insim9Samples, VersionStateAndHost) {
  struct VerCase {
    const char* bytes;
    const char* version;
    const char* product;
    int inSimVersion;
  };
  const VerCase versions[] = {{kVer, "0.7F", "S3", 9}, {kVerDemo, "0.6H", "DEMO", 8}};
  for (const VerCase& c : versions) {
    SCOPED_TRACE(c.bytes);
    const ByteVector bytes = hex(c.bytes);
    const VerPacket ver{view(bytes)};
    EXPECT_EQ(ver.version(), c.version);
    EXPECT_EQ(ver.product(), c.product);
    EXPECT_EQ(ver.inSimVersion(), c.inSimVersion);
    EXPECT_EQ(requestId(ver.bytes), 1);
  }

  // The expected flags value of 18629 is larger than a byte can hold, so flags() must read a field
  // at least 16 bits wide.
  const ByteVector staBytes = hex(kSta);
  const StaPacket sta{view(staBytes)};
  EXPECT_EQ(requestId(sta.bytes), 250);
  EXPECT_EQ(sta.flags(), 18629);
  EXPECT_EQ(sta.viewedPlayer(), 54);
  EXPECT_EQ(sta.playerCount(), 13);
  EXPECT_EQ(sta.connectionCount(), 20);
  EXPECT_EQ(sta.finishedCount(), 0);
  EXPECT_EQ(sta.raceInProgress(), 1);
  EXPECT_EQ(sta.qualifyMinutes(), 0);
  EXPECT_EQ(sta.raceLaps(), 33);
  EXPECT_EQ(sta.track(), "LA1X");
  EXPECT_EQ(sta.weather(), 0);
  EXPECT_EQ(sta.wind(), 1);

  const ByteVector ismBytes = hex(kIsm);
  const IsmPacket ism{view(ismBytes)};
  EXPECT_FALSE(ism.isHost());
  EXPECT_EQ(ism.hostName(), "^0[^7MR^0c]^7 E-Challenge");
}

TEST(Insim9Samples, ConnectionsAndPlayers) {
  // isAdmin() and flags() are checked separately on the same capture, so each reads its own field.
  const ByteVector ncnBytes = hex(kNcn);
  const NcnPacket ncn{view(ncnBytes)};
  EXPECT_EQ(ncn.connectionId(), 4);
  EXPECT_EQ(ncn.userName(), "Bokujishin");
  EXPECT_EQ(ncn.playerName(), "^7Cyk");
  EXPECT_TRUE(ncn.isAdmin());
  EXPECT_EQ(ncn.connectionCount(), 2);
  EXPECT_EQ(ncn.flags(), 4);

  const ByteVector cnlBytes = hex("02 13 00 1f 01 17 00 00");
  const CnlPacket cnl{view(cnlBytes)};
  EXPECT_EQ(cnl.connectionId(), 31);
  EXPECT_EQ(cnl.reason(), 1);
  EXPECT_EQ(cnl.connectionCount(), 23);

  const ByteVector nplBytes = hex(kNpl);
  const NplPacket npl{view(nplBytes)};
  EXPECT_EQ(requestId(npl.bytes), 250);
  EXPECT_EQ(npl.playerId(), 62);
  EXPECT_EQ(npl.connectionId(), 29);
  EXPECT_EQ(npl.playerType(), 4);
  EXPECT_EQ(npl.flags(), 129);
  EXPECT_EQ(npl.playerName(), "^721 C.Bissey");
  EXPECT_EQ(npl.plate(), "- 21 -");
  EXPECT_EQ(npl.skinName(), "ECH_21");
  EXPECT_EQ(npl.playerCount(), 15);
  EXPECT_FALSE(npl.isJoinRequest());

  // Copies the NPL sample and clears one byte only. isJoinRequest must turn true while the
  // untouched sample reports false, which ties the flag to that byte.
  ByteVector joinRequest = nplBytes;
  joinRequest[73] = 0;
  EXPECT_TRUE(NplPacket{view(joinRequest)}.isJoinRequest());

  // PLP and PLL are read through the shared PlayerPacket view. In both four-byte packets the
  // expected id equals the last byte: 0x01 is 1 and 0x37 is 55.
  const std::pair<const char*, int> leaving[] = {{"01 16 00 01", 1}, {"01 17 00 37", 55}};
  for (const auto& c : leaving) {
    const ByteVector bytes = hex(c.first);
    EXPECT_EQ(PlayerPacket{view(bytes)}.playerId(), c.second) << c.first;
  }
}

// The CPR plate takes all 8 bytes from offset 28 to the packet's end at 36 with no NUL, so the
// reader must stop at the field's width. The NPL car name is 4 bytes at offset 40, and byte 44 is
// set to 'S', so reading past the field would give "XFGZS".
TEST(Insim9Samples, CarNameAndPlateFillTheirFieldsWithoutNul) {
  // A CPR and an NPL whose plate and car name use every byte of their fields.
  ByteVector cpr = packet(Type::Cpr, 36);
  const std::string name = "^1Fast";
  std::copy(name.begin(), name.end(), cpr.begin() + 4);
  const std::string plate = "ABCDEFGH";
  std::copy(plate.begin(), plate.end(), cpr.begin() + 28);
  EXPECT_EQ(CprPacket{view(cpr)}.playerName(), "^1Fast");
  EXPECT_EQ(CprPacket{view(cpr)}.plate(), "ABCDEFGH");

  ByteVector npl = packet(Type::Npl, 76);
  const std::string car = "XFGZ";
  std::copy(car.begin(), car.end(), npl.begin() + 40);
  npl[44] = 'S';
  EXPECT_EQ(NplPacket{view(npl)}.carName(), "XFGZ");
}

// In the second lap the lap time equals the elapsed time (184720) with one lap done, as a first
// lap would. The first split likewise has split time equal to elapsed time.
TEST(Insim9Samples, LapAndSplitTimes) {
  struct LapCase {
    const char* bytes;
    int playerId;
    std::uint32_t lapTime, elapsed;
    int lapsDone, flags;
  };
  const LapCase laps[] = {
      {"05 18 00 3e dc 04 01 00 a6 c4 03 00 02 00 81 00 00 00 00 af", 62, 66780, 246950, 2, 129},
      {"05 18 00 2d 90 d1 02 00 90 d1 02 00 01 00 40 00 00 00 00 bc", 45, 184720, 184720, 1, 64},
  };
  for (const LapCase& c : laps) {
    SCOPED_TRACE(c.bytes);
    const ByteVector bytes = hex(c.bytes);
    const LapPacket lap{view(bytes)};
    EXPECT_EQ(lap.playerId(), c.playerId);
    EXPECT_EQ(lap.lapTime(), c.lapTime);
    EXPECT_EQ(lap.elapsedTime(), c.elapsed);
    EXPECT_EQ(lap.lapsDone(), c.lapsDone);
    EXPECT_EQ(lap.flags(), c.flags);
    EXPECT_EQ(lap.pitStops(), 0);
  }

  struct SplitCase {
    const char* bytes;
    int playerId;
    std::uint32_t splitTime, elapsed;
    int split;
  };
  const SplitCase splits[] = {
      {"04 19 00 36 26 0f 02 00 26 0f 02 00 01 00 00 c5", 54, 134950, 134950, 1},
      {"04 19 00 17 d8 5e 00 00 12 63 21 00 01 00 00 11", 23, 24280, 2188050, 1},
  };
  for (const SplitCase& c : splits) {
    SCOPED_TRACE(c.bytes);
    const ByteVector bytes = hex(c.bytes);
    const SpxPacket spx{view(bytes)};
    EXPECT_EQ(spx.playerId(), c.playerId);
    EXPECT_EQ(spx.splitTime(), c.splitTime);
    EXPECT_EQ(spx.elapsedTime(), c.elapsed);
    EXPECT_EQ(spx.split(), c.split);
  }
}

// splitNode accepts the indexes 1 to 3 and returns 0 for 0 and 4. The expected 65535 shows that
// each split node is read as a 16-bit word.
TEST(Insim9Samples, RaceStartResultAndOrder) {
  const ByteVector rstBytes = hex(kRst);
  const RstPacket rst{view(rstBytes)};
  EXPECT_EQ(rst.raceLaps(), 10);
  EXPECT_EQ(rst.qualifyMinutes(), 0);
  EXPECT_EQ(rst.playerCount(), 2);
  EXPECT_EQ(rst.timing(), 66);
  EXPECT_EQ(rst.track(), "BL1");
  EXPECT_EQ(rst.weather(), 1);
  EXPECT_EQ(rst.wind(), 1);
  EXPECT_EQ(rst.flags(), 13411);
  EXPECT_EQ(rst.nodeCount(), 402);
  EXPECT_EQ(rst.finishNode(), 365);
  EXPECT_EQ(rst.splitNode(1), 95);
  EXPECT_EQ(rst.splitNode(2), 255);
  EXPECT_EQ(rst.splitNode(3), 65535);
  EXPECT_EQ(rst.splitNode(0), 0);
  EXPECT_EQ(rst.splitNode(4), 0);

  const ByteVector resBytes = hex(kRes);
  const ResPacket res{view(resBytes)};
  EXPECT_EQ(res.playerId(), 58);
  EXPECT_EQ(res.userName(), "Bokujishin");
  EXPECT_EQ(res.playerName(), "^442 ^7Cyk");
  EXPECT_EQ(res.plate(), "42");
  EXPECT_EQ(res.totalTime(), 7548140u);
  EXPECT_EQ(res.bestLap(), 92410u);
  EXPECT_EQ(res.pitStops(), 1);
  EXPECT_EQ(res.confirm(), 2);
  EXPECT_EQ(res.lapsDone(), 77);
  EXPECT_EQ(res.flags(), 513);
  EXPECT_EQ(res.resultNumber(), 8);
  EXPECT_EQ(res.resultCount(), 11);
  EXPECT_EQ(res.penaltySeconds(), 0);

  const ByteVector reoBytes = hex(kReo);
  const ReoPacket reo{view(reoBytes)};
  ASSERT_EQ(reo.playerCount(), 15u);
  const std::uint8_t order[] = {0x19, 0x05, 0x0b, 0x25, 0x34, 0x35, 0x36, 0x12,
                                0x37, 0x17, 0x30, 0x09, 0x38, 0x3a, 0x43};
  for (std::size_t place = 0; place < reo.playerCount(); ++place) {
    EXPECT_EQ(reo.playerId(place), order[place]) << "place " << place;
  }

  // A NumP of 200 is capped at 40, the places a 44-byte packet holds (44 - 4). playerId(40), one
  // past the last place, reads 0.
  ByteVector tooMany = reoBytes;
  tooMany[3] = 200;
  EXPECT_EQ(ReoPacket{view(tooMany)}.playerCount(), 40u);
  EXPECT_EQ(ReoPacket{view(tooMany)}.playerId(40), 0);
}

TEST(Insim9Samples, CarInformation) {
  const ByteVector bytes = hex(kMci);
  // Both captured cars are checked field by field. Signed x and y and a speed of 0 for both are
  // part of the expected decode.
  const MciPacket mci{view(bytes)};
  ASSERT_EQ(mci.carCount(), 2u);
  struct CarCase {
    int node, lap, playerId, position, info;
    std::int32_t x, y, z;
    int heading, angularVelocity;
  };
  const CarCase cars[] = {
      {0, 1, 3, 1, 64, -48885708, -16826393, 138985, 38913, 51},
      {0, 1, 2, 2, 128, -49168353, -16998442, 139097, 38911, 48},
  };
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const CompCar car = mci.car(i);
    EXPECT_EQ(car.node, cars[i].node);
    EXPECT_EQ(car.lap, cars[i].lap);
    EXPECT_EQ(car.playerId, cars[i].playerId);
    EXPECT_EQ(car.position, cars[i].position);
    EXPECT_EQ(car.info, cars[i].info);
    EXPECT_EQ(car.x, cars[i].x);
    EXPECT_EQ(car.y, cars[i].y);
    EXPECT_EQ(car.z, cars[i].z);
    EXPECT_EQ(car.speed, 0);
    EXPECT_EQ(car.heading, cars[i].heading);
    EXPECT_EQ(car.angularVelocity, cars[i].angularVelocity);
  }
}

// An MCI of `held` cars whose NumC says `reported`; car i has PLID i + 1 and
// speed 1000 * (i + 1), and every byte after the packet would read 0xEE.
ByteVector mciWith(std::size_t held, std::uint8_t reported) {
  // Car record i starts at 4 + 28 * i. Byte 4 of the record is the player id, and bytes 20 and 21
  // hold the speed low byte first, so car 1's 2000 (0x07D0) is stored as D0 07.
  ByteVector bytes = packet(Type::Mci, 4 + 28 * held);
  bytes[3] = reported;
  for (std::size_t i = 0; i < held; ++i) {
    bytes[4 + 28 * i + 4] = static_cast<std::uint8_t>(i + 1);
    const unsigned speed = 1000 * static_cast<unsigned>(i + 1);
    bytes[4 + 28 * i + 20] = static_cast<std::uint8_t>(speed & 0xFF);
    bytes[4 + 28 * i + 21] = static_cast<std::uint8_t>(speed >> 8);
  }
  return bytes;
}

// The expected count is the smaller of NumC and the records that fit, (size - 4) / 28. With 2
// records held, NumC 9 gives 2 and NumC 1 gives 1. With 3 held, NumC 0 gives 0. The 0xEE tail
// means any read past the view would surface as nonzero values.
TEST(Insim9CarInformation, TheCarCountNeverPassesThePacket) {
  struct Case {
    std::size_t held;
    std::uint8_t reported;
    std::size_t cars;
  };
  const Case cases[] = {
      {0, 0, 0}, {0, 5, 0}, {2, 2, 2}, {2, 1, 1}, {2, 9, 2}, {16, 16, 16}, {16, 255, 16}, {3, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("held " + std::to_string(c.held) + " reported " + std::to_string(c.reported));
    ByteVector bytes = mciWith(c.held, c.reported);
    ASSERT_EQ(recogniseAll(bytes), Type::Mci);
    bytes.resize(bytes.size() + 28, 0xEE);  // bytes the view must not reach
    // The view's length leaves out the 28 appended bytes, so they stay just past its end.
    const MciPacket mci{Bytes(bytes.data(), bytes.size() - 28)};
    ASSERT_EQ(mci.carCount(), c.cars);
    for (std::size_t i = 0; i < c.cars; ++i) {
      EXPECT_EQ(mci.car(i).playerId, i + 1);
      EXPECT_EQ(mci.car(i).speed, 1000 * (i + 1));
    }
  }
  // Past the packet every field reads 0, and past 16 cars nothing is read.
  const ByteVector two = mciWith(2, 2);
  const MciPacket mci{view(two)};
  EXPECT_EQ(mci.car(2).playerId, 0);
  EXPECT_EQ(mci.car(2).speed, 0);
  EXPECT_EQ(mci.car(16).playerId, 0);
}

// metresPerSecond is word * 100 / 32768, so 9000 gives 27.4658203125 and 65535 gives
// 199.9969482421875. documentSpeed returns the stored word unchanged in all four cases.
TEST(Insim9CarInformation, SpeedKeepsTheUnitOfTheOldDocuments) {
  // 32768 = 100 m/s in both protocols' car records; the documents show the word.
  const std::pair<std::uint16_t, double> cases[] = {
      {0, 0.0}, {9000, 27.4658203125}, {32768, 100.0}, {65535, 199.9969482421875}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first);
    ByteVector bytes = mciWith(1, 1);
    // Bytes 24 and 25 are car 0's speed (4 + 20 and 4 + 21), overwriting the 1000 that mciWith put
    // there.
    bytes[24] = static_cast<std::uint8_t>(c.first & 0xFF);
    bytes[25] = static_cast<std::uint8_t>(c.first >> 8);
    const std::uint16_t speed = MciPacket{view(bytes)}.car(0).speed;
    EXPECT_EQ(documentSpeed(speed), c.first);
    EXPECT_DOUBLE_EQ(metresPerSecond(speed), c.second);
  }
}

TEST(Insim9Chat, TheTypedTextStartsAtTextStart) {
  // message() is all text from offset 8, and typedText() begins TextStart bytes into it, skipping
  // the sender's name prefix. The second packet is a system message with TextStart 0, so its typed
  // text is the whole message.
  const ByteVector bytes = hex(kMso);
  const MsoPacket mso{view(bytes)};
  EXPECT_EQ(mso.connectionId(), 1);
  EXPECT_EQ(mso.playerId(), 2);
  EXPECT_EQ(mso.userType(), mso::User);
  EXPECT_EQ(mso.message(), "^7^7Cyk ^7: ^8^0W^1O^2W^3!^4!^5!^6!^7!^9!");
  EXPECT_EQ(mso.typedText(), "^0W^1O^2W^3!^4!^5!^6!^7!^9!");

  const ByteVector system = hex("04 0b 00 00 00 00 00 00 54 65 73 74 21 00 00 00");
  EXPECT_EQ(MsoPacket{view(system)}.typedText(), "Test!");
  EXPECT_EQ(MsoPacket{view(system)}.userType(), mso::System);
}

// Each case builds an MSO whose text ends at the packet's end or in its NUL fill. This probes
// whether message() and typedText() stop at the length when no terminator exists, and whether a
// TextStart at or past the text gives "".
TEST(Insim9Chat, TextsWithoutNulOrOddStartsStayInsideThePacket) {
  struct Case {
    std::string text;    // bytes from offset 8, padded with NULs to a multiple of 4
    std::uint8_t start;  // TextStart
    std::string message;
    std::string typed;
  };
  const Case cases[] = {
      {"Name : !save", 7, "Name : !save", "!save"},
      {"abcd", 0, "abcd", "abcd"},          // fills the packet, no NUL
      {"abcdefgh", 4, "abcdefgh", "efgh"},  // no NUL either
      {"abcd", 4, "abcd", ""},              // TextStart at the end
      {"abcd", 200, "abcd", ""},            // TextStart far past it
      {"ab", 3, "ab", ""},                  // TextStart inside the NUL fill
      {std::string(128, 'x'), 100, std::string(128, 'x'), std::string(28, 'x')},  // longest
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 16) + " from " + std::to_string(c.start));
    // The text is rounded up to whole words: "Name : !save" (12 bytes) makes 20 bytes with no NUL
    // at all, and "ab" makes 12 bytes with two NULs. The 128-byte case reaches the 136-byte
    // maximum, and its TextStart of 100 leaves 28 typed bytes.
    const std::size_t length = 8 + (c.text.size() + 3) / 4 * 4;
    ByteVector bytes = packet(Type::Mso, length);
    std::copy(c.text.begin(), c.text.end(), bytes.begin() + 8);
    bytes[6] = mso::User;
    bytes[7] = c.start;
    ASSERT_EQ(recogniseAll(bytes), Type::Mso);
    // Placed just past the view's length, so a reader that ignores the length would append '!'.
    bytes.push_back('!');  // a byte past the packet that must not show
    const MsoPacket mso{Bytes(bytes.data(), length)};
    EXPECT_EQ(mso.message(), c.message);
    EXPECT_EQ(mso.typedText(), c.typed);
  }
}

// Every prefix of each sample must be rejected, and views over it must stay inside it. A u32 read
// at the end gives 0. The NPL name, MCI records and MSO text must fit after their headers. With
// max, a prefix shorter than the header must yield empty text or no cars.
TEST(Insim9Views, TruncatedPacketsAreNoPacketAndReadZeroPastTheirEnd) {
  const char* const samples[] = {kVer, kSta, kNcn, kNpl, kRst, kRes, kReo, kMci, kMso};
  for (const char* sample : samples) {
    const ByteVector whole = hex(sample);
    for (std::size_t length = 0; length < whole.size(); ++length) {
      SCOPED_TRACE(std::string(sample).substr(0, 5) + " cut to " + std::to_string(length));
      EXPECT_EQ(recognise(whole.data(), length), Type::None);
      const Bytes cut(whole.data(), length);
      EXPECT_EQ(cut.u32(length), 0u);
      EXPECT_LE(NplPacket{cut}.playerName().size() + 8, std::max<std::size_t>(length, 8));
      EXPECT_LE(MciPacket{cut}.carCount() * 28 + 4, std::max<std::size_t>(length, 4));
      EXPECT_LE(MsoPacket{cut}.message().size() + 8, std::max<std::size_t>(length, 8));
    }
  }
  // Reads that straddle the end take only the bytes inside.
  const ByteVector three = {0x11, 0x22, 0x33};
  const Bytes bytes(three.data(), three.size());
  EXPECT_EQ(bytes.u16(2), 0x33);
  EXPECT_EQ(bytes.u32(0), 0x332211u);
  EXPECT_EQ(bytes.u32(~std::size_t(0) - 1), 0u);
  EXPECT_TRUE(bytes.text(3, 10).empty());
}

TEST(Insim9Builders, IsiCarriesTheHandshake) {
  // The expected 44 bytes start with Size 11. The version 9 is at offset 8 and the interval 350
  // (0x015E) is at offsets 10 and 11 as 5e 01. The password follows from offset 12.
  const IsiPacket isi = buildIsi(350, "secret");
  ByteVector expected =
      hex("0b 01 01 00 00 00 20 00 09 00 5e 01 73 65 63 72 65 74 00 00 00 00 00 00 00 00 00 00 "
          "54 61 72 6e 62 65 63 6b 00 00 00 00 00 00 00 00");
  EXPECT_EQ(ByteVector(isi.begin(), isi.end()), expected);
  EXPECT_EQ(recognise(isi.data(), isi.size()), Type::Isi);

  struct PasswordCase {
    std::string given;
    std::string sent;
  };
  // The password field covers offsets 12 to 27, 16 bytes. It holds at most 15 characters plus a
  // NUL, so 16 or 40 characters are cut to 15 and an empty password stays empty. The name from
  // offset 28 must stay the same in every case.
  const PasswordCase passwords[] = {
      {"", ""},
      {"fifteen-chars!!", "fifteen-chars!!"},
      {"sixteen-chars!!!", "sixteen-chars!!"},
      {std::string(40, 'p'), std::string(15, 'p')},
  };
  for (const PasswordCase& c : passwords) {
    SCOPED_TRACE(c.given);
    const IsiPacket packet = buildIsi(350, c.given);
    const Bytes bytes(packet.data(), packet.size());
    EXPECT_EQ(bytes.text(12, 16), c.sent);
    EXPECT_EQ(packet[27], 0) << "the password keeps its NUL";
    EXPECT_EQ(bytes.text(28, 16), "Tarnbeck") << "IName is untouched";
  }
}

// Whichever version is asked for is written to byte 8, and the packet must still be recognised as
// ISI for both 9 and 10.
TEST(Insim9Builders, IsiDeclaresTheVersionAsked) {
  for (std::uint8_t version : {std::uint8_t{9}, std::uint8_t{10}}) {
    const IsiPacket isi = buildIsi(350, "pw", version);
    EXPECT_EQ(isi[8], version);
    EXPECT_EQ(recognise(isi.data(), isi.size()), Type::Isi);
  }
}

TEST(Insim9Builders, TinyAndSmall) {
  // For TINY, byte 2 is the request id and byte 3 the subtype, so request 7 for Npl gives 07 0e.
  // For SMALL, the 350 is stored low byte first as 5e 01 00 00 in the four bytes from offset 4.
  const TinyBytes keepAlive = buildTiny(0, tiny::None);
  EXPECT_EQ(ByteVector(keepAlive.begin(), keepAlive.end()), hex("01 03 00 00"));
  const TinyBytes request = buildTiny(7, tiny::Npl);
  EXPECT_EQ(ByteVector(request.begin(), request.end()), hex("01 03 07 0e"));
  const SmallBytes interval = buildSmall(0, small::Nli, 350);
  EXPECT_EQ(ByteVector(interval.begin(), interval.end()), hex("02 04 00 07 5e 01 00 00"));
  EXPECT_EQ(recognise(interval.data(), interval.size()), Type::Small);
}

TEST(Insim9Builders, MtcIsAsLongAsItsTextAndNul) {
  struct Case {
    std::size_t textLength;
    std::size_t size;
  };
  // The size is 8 + text + NUL rounded up to 4, clamped to 12 to 136. So 0 characters gives 9,
  // rounded to 12. 4 gives 13, rounded to 16. 126 gives 135, rounded to 136. 127 fits exactly,
  // while 128 and 500 are cut to 127. The last byte is always the NUL.
  const Case cases[] = {{0, 12}, {1, 12},    {3, 12},    {4, 16},    {7, 16},
                        {8, 20}, {126, 136}, {127, 136}, {128, 136}, {500, 136}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.textLength);
    const std::string text(c.textLength, 'm');
    const MtcPacket mtc = buildMtc(kAllConnections, text);
    ASSERT_EQ(mtc.size, c.size);
    EXPECT_EQ(mtc.bytes[0] * 4u, c.size);
    EXPECT_EQ(mtc.bytes[1], static_cast<std::uint8_t>(Type::Mtc));
    // kAllConnections puts 255 at offset 4, and byte 5 stays 0.
    EXPECT_EQ(mtc.bytes[4], 255);
    EXPECT_EQ(mtc.bytes[5], 0);
    EXPECT_EQ(mtc.bytes[c.size - 1], 0) << "the text ends with a NUL inside the packet";
    EXPECT_EQ(Bytes(mtc.data(), mtc.size).text(8, 128), text.substr(0, 127));
    EXPECT_EQ(recognise(mtc.data(), mtc.size), Type::Mtc);
  }
  // The 27 characters plus the NUL make 28 text bytes, so the packet is 36 bytes with Size 9.
  const MtcPacket sample = buildMtc(255, "Message to all connections!");
  EXPECT_EQ(ByteVector(sample.data(), sample.data() + sample.size),
            hex("09 0e 00 00 ff 00 00 00 4d 65 73 73 61 67 65 20 74 6f 20 61 6c 6c 20 63 6f 6e 6e 65 "
                "63 74 69 6f 6e 73 21 00"));
}

TEST(Insim9Builders, MslHoldsTheTextAndItsNul) {
  // MSL has a fixed 132 bytes, so Size is 33. Text starts at offset 4 and is cut to 127
  // characters, so byte 131 always remains the NUL, as the 300-character case shows. Byte 3 is 0.
  const MslPacket msl = buildMsl("^2race stats were saved!");
  ASSERT_EQ(recognise(msl.data(), msl.size()), Type::Msl);
  EXPECT_EQ(msl[0], 33);
  EXPECT_EQ(msl[3], 0) << "silent";
  EXPECT_EQ(Bytes(msl.data(), msl.size()).text(4, 128), "^2race stats were saved!");
  const MslPacket longest = buildMsl(std::string(300, 'z'));
  EXPECT_EQ(Bytes(longest.data(), longest.size()).text(4, 128), std::string(127, 'z'));
  EXPECT_EQ(longest[131], 0);
}

TEST(Insim9Units, MillisecondsBecomeRaceTimesRoundedDown) {
  struct Case {
    std::uint32_t ms;
    RaceTime time;
  };
  // Values are truncated to hundredths, so 19 ms gives 1 and 9 ms gives 0. 66780 is 1 min 6.78 s,
  // and 7548140 is 2 h 5 min 48.14 s. Hours go past 24 (90000000 gives 25). Anything from 256
  // hours on, 0xFFFFFFFF included, saturates at 255:59:59.99.
  const Case cases[] = {
      {0, {0, 0, 0, 0}},
      {9, {0, 0, 0, 0}},
      {19, {0, 0, 0, 1}},
      {66780, {0, 1, 6, 78}},
      {59999, {0, 0, 59, 99}},
      {3599999, {0, 59, 59, 99}},
      {3600000, {1, 0, 0, 0}},
      {7548140, {2, 5, 48, 14}},
      {90000000, {25, 0, 0, 0}},
      {255u * 3600000u + 3599999u, {255, 59, 59, 99}},
      {256u * 3600000u, {255, 59, 59, 99}},
      {0xFFFFFFFFu, {255, 59, 59, 99}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ms);
    const RaceTime time = raceTimeFromMs(c.ms);
    EXPECT_EQ(time.hours, c.time.hours);
    EXPECT_EQ(time.minutes, c.time.minutes);
    EXPECT_EQ(time.seconds, c.time.seconds);
    EXPECT_EQ(time.hundredths, c.time.hundredths);
  }
}

TEST(Insim9Units, RaceLapsByRange) {
  struct Case {
    std::uint8_t raceLaps;
    RaceLength::Kind kind;
    std::uint16_t count;
  };
  // 0 means practice, and 1 to 100 are that many laps. 101 to 190 count in tens above 100 ((n -
  // 100) * 10 + 100), so 150 gives 600. 191 to 238 are n - 190 hours, so 238 gives 48. 239 to 254
  // are Unknown, and 255 means no lap timing.
  const Case cases[] = {
      {0, RaceLength::Practice, 0},  {1, RaceLength::Laps, 1},          {33, RaceLength::Laps, 33},
      {99, RaceLength::Laps, 99},    {100, RaceLength::Laps, 100},      {101, RaceLength::Laps, 110},
      {150, RaceLength::Laps, 600},  {190, RaceLength::Laps, 1000},     {191, RaceLength::Hours, 1},
      {200, RaceLength::Hours, 10},  {238, RaceLength::Hours, 48},      {239, RaceLength::Unknown, 0},
      {254, RaceLength::Unknown, 0}, {255, RaceLength::NoLapTiming, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.raceLaps));
    const RaceLength length = decodeRaceLaps(c.raceLaps);
    EXPECT_EQ(length.kind, c.kind);
    EXPECT_EQ(length.count, c.count);
  }
}

// Version 10 layouts beside version 9's, for every packet the program reads
// whose layout differs: IS_REO (40 or 48 places), IS_NPL (RIFlags in the
// former spare byte 70), IS_MSO (the code page in the former zero byte 3),
// CompCar (new Info bits).

// An IS_REO of `places` places whose NumP says `reported`; place i holds id i + 1.
ByteVector reoWith(std::size_t places, std::uint8_t reported) {
  // The packet is 4 header bytes plus one byte per place. NumP is set independently, so it may
  // claim more players than there are places.
  ByteVector bytes = packet(Type::Reo, 4 + places);
  bytes[3] = reported;
  for (std::size_t i = 0; i < places; ++i) bytes[4 + i] = static_cast<std::uint8_t>(i + 1);
  return bytes;
}

// places() comes from the length (size - 4), 40 or 48, and playerCount() is capped by it. NumP 41
// gives 40 in a 40-place packet, while 47 stays 47 in a 48-place one. Reading at the place count
// or at 1000 gives 0, never the 0xEE tail.
TEST(Insim10Layouts, StartOrderOfEitherSizeAndNeverPastItsPlaces) {
  struct Case {
    std::size_t places;  // 40: version 9, 48: version 10
    std::uint8_t reported;
    std::size_t players;
  };
  const Case cases[] = {
      {40, 0, 0},   {40, 15, 15}, {40, 40, 40}, {40, 41, 40}, {40, 48, 40}, {40, 255, 40}, {48, 0, 0},
      {48, 15, 15}, {48, 40, 40}, {48, 47, 47}, {48, 48, 48}, {48, 49, 48}, {48, 255, 48},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.places) + " places, NumP " + std::to_string(c.reported));
    ByteVector bytes = reoWith(c.places, c.reported);
    ASSERT_EQ(recogniseAll(bytes), Type::Reo);
    bytes.resize(bytes.size() + 16, 0xEE);  // bytes the view must not reach
    const ReoPacket reo{Bytes(bytes.data(), bytes.size() - 16)};
    EXPECT_EQ(reo.places(), c.places);
    ASSERT_EQ(reo.playerCount(), c.players);
    for (std::size_t place = 0; place < c.players; ++place) EXPECT_EQ(reo.playerId(place), place + 1);
    EXPECT_EQ(reo.playerId(c.places), 0) << "past the last place";
    EXPECT_EQ(reo.playerId(1000), 0);
  }
  // The captured 0.7 sample: 44 bytes, 40 places.
  EXPECT_EQ(ReoPacket{view(hex(kReo))}.places(), 40u);
}

// Each length here is a multiple of 4 but not 44 or 52. At 48 bytes the packet sits between the
// two layouts and is in range, yet it is still rejected.
TEST(Insim10Layouts, StartOrderOfAnyOtherSizeIsNoPacket) {
  for (std::size_t length : {4u, 8u, 40u, 48u, 56u, 100u}) {
    EXPECT_EQ(recogniseAll(reoWith(length - 4, 1)), Type::None) << length << " bytes";
  }
}

TEST(Insim10Layouts, RacerInfoMarksParkedObjects) {
  struct Case {
    std::uint8_t racerInfo;
    bool object;
  };
  // 0: every 0.7 host (a spare byte); 1 late start; 8 alone is no object
  // type; 0x10-0x30 the three unmovable types; 0xC0 bits no header defines.
  const Case cases[] = {
      {0, false},   {0x01, false}, {0x08, false}, {0x10, true},  {0x20, true}, {0x30, true}, {0x18, true},
      {0x39, true}, {0x40, false}, {0x80, false}, {0xC1, false}, {0xF0, true}, {0xFF, true},
  };
  ByteVector bytes = hex(kNpl);
  EXPECT_EQ(NplPacket{view(bytes)}.racerInfo(), 0) << "the 0.7 sample has a spare 0 there";
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.racerInfo));
    // Writes the racer info at offset 70 of the captured NPL. The id and count checks below show
    // that no other field moves.
    bytes[70] = c.racerInfo;
    const NplPacket npl{view(bytes)};
    EXPECT_EQ(npl.racerInfo(), c.racerInfo);
    EXPECT_EQ(npl.isUnmovableObject(), c.object);
    EXPECT_EQ(npl.playerId(), 0x3e) << "the other fields stay where they were";
    EXPECT_EQ(npl.playerCount(), 15);
  }
}

TEST(Insim10Layouts, ChatCarriesItsCodePage) {
  struct Case {
    std::uint8_t data;
    std::uint8_t codePage;
  };
  // codePage() keeps only the low four bits of byte 3, so 0xF5 gives 5, 0x0F gives 15 and 0x80
  // gives 0. The user type and typed text stay as in the untouched sample.
  const Case cases[] = {{0, 0}, {4, 4}, {9, 9}, {0x0F, 15}, {0xF5, 5}, {0x80, 0}};
  ByteVector bytes = hex(kMso);
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.data));
    bytes[3] = c.data;
    const MsoPacket mso{view(bytes)};
    EXPECT_EQ(mso.codePage(), c.codePage);
    EXPECT_EQ(mso.userType(), 1) << "the other fields stay where they were";
    EXPECT_EQ(mso.typedText(), MsoPacket{view(hex(kMso))}.typedText());
  }
}

TEST(Insim10Layouts, CarInfoKeepsEveryBit) {
  // Info sits at record offset 6, byte 10 of the packet, and is returned unmasked, so the Retired
  // bit, 4 and 0xCF all read back as written. The player id next to it stays 1.
  ByteVector bytes = mciWith(1, 1);
  for (std::uint8_t info : {std::uint8_t{0}, car_info::Retired, std::uint8_t{4}, std::uint8_t{0xCF}}) {
    bytes[4 + 6] = info;
    EXPECT_EQ(MciPacket{view(bytes)}.car(0).info, info);
    EXPECT_EQ(MciPacket{view(bytes)}.car(0).playerId, 1);
  }
}

}  // namespace
