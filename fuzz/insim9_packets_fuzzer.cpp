// Binary InSim recognition and field views over any bytes of any length, in
// the layouts of versions 9 and 10: the
// type must be the one the header and the size rules call for, no view may
// read outside the packet, every text ends inside it, the car count never
// passes the packet; then the builders and conversions on values taken from
// the input.
#include "fuzz_support.h"
#include "link/insim9_packets.h"

#include <cstring>
#include <vector>

namespace {

using namespace insim9;

struct Rule {
  std::uint8_t type;
  std::size_t smallest;
  std::size_t largest;
};

// The layouts' sizes, written out again from the reference, not taken from
// the code under test.
const Rule kRules[] = {
    {1, 44, 44},   {2, 20, 20},  {3, 4, 4},     {4, 8, 8},    {5, 28, 28},    {10, 40, 40},
    {11, 12, 136}, {13, 68, 68}, {14, 12, 136}, {17, 28, 28}, {18, 56, 56},   {19, 8, 8},
    {20, 36, 36},  {21, 76, 76}, {22, 4, 4},    {23, 4, 4},   {24, 20, 20},   {25, 16, 16},
    {31, 8, 8},    {35, 84, 84}, {36, 44, 52},  {38, 4, 452}, {40, 132, 132}, {41, 4, 4},
};

// IS_REO: 40 places (version 9) or 48 (version 10), no size between.
constexpr std::uint8_t kReoType = 36;
bool reoLayout(std::size_t size) { return size == 44 || size == 52; }

Type expectedType(const std::uint8_t* data, std::size_t size) {
  // Only a header that agrees with the length can name a type. The length must be at least 4, a
  // multiple of 4, and byte 0 times 4. For example, a 44-byte packet needs byte 0 = 11, and a
  // 45-byte packet is None whatever it holds.
  if (size < 4 || size % 4 != 0 || data[0] * 4u != size) return Type::None;
  // A type missing from the table gives None. A known type gives None when its size is outside its
  // range: type 11 passes at 12 to 136 bytes, and its 140-byte form does not.
  for (const Rule& rule : kRules) {
    if (rule.type == data[1]) {
      const bool fits =
          size >= rule.smallest && size <= rule.largest && (rule.type != kReoType || reoLayout(size));
      return fits ? static_cast<Type>(rule.type) : Type::None;
    }
  }
  return Type::None;
}

// A text view lies inside the packet and holds no NUL.
void checkText(const std::uint8_t* data, std::size_t size, std::string_view text) {
  // An empty view's pointer is not checked, so it may point anywhere.
  if (text.empty()) return;
  const auto* start = reinterpret_cast<const std::uint8_t*>(text.data());
  FUZZ_CHECK(start >= data && start + text.size() <= data + size, "a text stays inside the packet");
  FUZZ_CHECK(text.find('\0') == std::string_view::npos, "a text ends before its NUL");
}

void readEveryView(const Bytes& bytes, const std::uint8_t* data, std::size_t size) {
  // Being volatile, the sum is really computed, so every getter's read happens where the sanitizer
  // sees it.
  volatile unsigned sink = 0;
  const VerPacket ver{bytes};
  checkText(data, size, ver.version());
  checkText(data, size, ver.product());
  const StaPacket sta{bytes};
  checkText(data, size, sta.track());
  sink = sink + sta.flags() + sta.playerCount() + sta.raceLaps() + sta.weather() + sta.wind();
  checkText(data, size, IsmPacket{bytes}.hostName());
  const MsoPacket mso{bytes};
  checkText(data, size, mso.message());
  checkText(data, size, mso.typedText());
  // Packets of 3 bytes or fewer have no byte 3 and must give 0. For example, byte 3 = 0x2B gives
  // code page 11.
  FUZZ_CHECK(mso.codePage() < 16 && mso.codePage() == (size > 3 ? (data[3] & 0x0F) : 0),
             "the code page is the low 4 bits of byte 3");
  const std::string_view line = mso.message();
  const std::string_view typed = mso.typedText();
  // The typed text is a suffix of the message: both views end at the same address.
  FUZZ_CHECK(typed.empty() || typed.data() + typed.size() == line.data() + line.size(),
             "the typed text is the end of the line");
  const RstPacket rst{bytes};
  checkText(data, size, rst.track());
  sink = sink + rst.nodeCount() + rst.finishNode() + rst.splitNode(1) + rst.splitNode(3);
  const NcnPacket ncn{bytes};
  checkText(data, size, ncn.userName());
  checkText(data, size, ncn.playerName());
  checkText(data, size, CprPacket{bytes}.playerName());
  checkText(data, size, CprPacket{bytes}.plate());
  const NplPacket npl{bytes};
  checkText(data, size, npl.playerName());
  checkText(data, size, npl.plate());
  checkText(data, size, npl.carName());
  checkText(data, size, npl.skinName());
  sink = sink + npl.flags() + npl.isJoinRequest();
  // Byte 70 only exists when the packet is at least 71 bytes long.
  const std::uint8_t racerInfo = size > 70 ? data[70] : 0;
  FUZZ_CHECK(npl.racerInfo() == racerInfo, "RIFlags is byte 70, 0 past the packet");
  // Either SAI bit counts: 0x10 or 0x20 marks an object, and 0x0F does not.
  FUZZ_CHECK(npl.isUnmovableObject() == ((racerInfo & 0x30) != 0), "an object by its SAI bits only");
  const LapPacket lap{bytes};
  sink = sink + lap.lapTime() + lap.elapsedTime() + lap.lapsDone();
  const SpxPacket spx{bytes};
  sink = sink + spx.splitTime() + spx.split();
  const ResPacket res{bytes};
  checkText(data, size, res.userName());
  checkText(data, size, res.playerName());
  checkText(data, size, res.carName());
  sink = sink + res.totalTime() + res.bestLap() + res.resultNumber() + res.penaltySeconds();
  const ReoPacket reo{bytes};
  FUZZ_CHECK(reo.playerCount() <= reo.places() && reo.places() <= 48,
             "at most the places it has, 48 at most");
  // The places are the bytes after the 4-byte header, at most 48. For example, 44 bytes give 40,
  // 20 bytes give 16 and 60 bytes give 48.
  FUZZ_CHECK(size < 4 || reo.places() == (size - 4 < 48 ? size - 4 : 48), "the places fill the packet");
  if (reoLayout(size) && data[1] == kReoType) {
    FUZZ_CHECK(reo.places() == (size == 44 ? 40u : 48u), "40 places in 44 bytes, 48 in 52");
    // NumP in byte 3 is capped by the places: NumP 45 in a 44-byte packet gives 40.
    const std::size_t expected = data[3] < reo.places() ? data[3] : reo.places();
    FUZZ_CHECK(reo.playerCount() == expected, "NumP, cut to the places");
  }
  // The loop runs one index past the last place, so an index outside the packet is also seen to
  // give 0.
  for (std::size_t place = 0; place <= ReoPacket::kMaxPlayers; ++place) {
    const std::uint8_t id = reo.playerId(place);
    // Place p is read from byte 4 + p.
    FUZZ_CHECK(place < reo.places() ? id == data[4 + place] : id == 0, "a place inside the packet, or 0");
  }
  sink = sink + TocPacket{bytes}.newConnectionId() + PlayerPacket{bytes}.playerId();

  const MciPacket mci{bytes};
  const std::size_t cars = mci.carCount();
  FUZZ_CHECK(cars <= MciPacket::kMaxCars, "at most 16 cars");
  FUZZ_CHECK(cars <= mci.reportedCount(), "no more cars than NumC");
  // Each car takes 28 bytes after the 4-byte header, so 3 cars need at least 88 bytes.
  FUZZ_CHECK(cars == 0 || size >= 4 + 28 * cars, "every car lies inside the packet");
  // The loop asks for one car past the count, so car() is exercised on an index it must not read
  // from.
  for (std::size_t i = 0; i <= cars; ++i) {
    const CompCar car = mci.car(i);
    sink = sink + car.node + car.lap + car.playerId + car.speed + static_cast<unsigned>(car.x);
  }
}

void checkBuilders(FuzzInput& input) {
  const std::string password = input.shortText();
  // The low bit of the next byte picks between the two protocol versions.
  const std::uint8_t version = (input.byte() & 1) != 0 ? kLatestVersion : kVersion;
  const IsiPacket isi = buildIsi(input.u16(), password, version);
  FUZZ_CHECK(recognise(isi.data(), isi.size()) == Type::Isi, "the ISI is an ISI");
  // The password field ends with a NUL at byte 27, and the program's name starts at byte 28. The 9
  // compared bytes include its terminating NUL.
  FUZZ_CHECK(isi[27] == 0 && std::memcmp(isi.data() + 28, "Tarnbeck", 9) == 0, "password NUL and IName");
  FUZZ_CHECK(isi[2] == 1 && isi[8] == version, "ReqI 1 and the version asked for");

  // The text asks for an even number of bytes, up to 510, and may hold NUL bytes.
  const std::string text = input.bytes(input.byte() * 2u);
  const MtcPacket mtc = buildMtc(input.byte(), text);
  FUZZ_CHECK(recognise(mtc.data(), mtc.size) == Type::Mtc, "an MTC of any text is an MTC");
  FUZZ_CHECK(mtc.bytes[mtc.size - 1] == 0, "the MTC text ends inside the packet");
  const std::size_t copied = text.size() < kMaxMessageLength ? text.size() : kMaxMessageLength;
  // The 8-byte header is followed by the text and its NUL, rounded up to 4. Five characters give 8
  // + (5 + 4) / 4 * 4 = 16, and an empty text gives 12.
  FUZZ_CHECK(mtc.size == 8 + (copied + 4) / 4 * 4, "the MTC is as long as its text and NUL, rounded to 4");
  // The read stops at the first NUL. So the kept text must be a prefix of what was copied, and it
  // may only end early where the source holds a NUL.
  const std::string_view kept = Bytes(mtc.data(), mtc.size).text(8, 128);
  FUZZ_CHECK(kept == std::string_view(text).substr(0, copied).substr(0, kept.size()) &&
                 (kept.size() == copied || text[kept.size()] == '\0'),
             "the MTC carries the text, cut to 127 characters");
  const MslPacket msl = buildMsl(text);
  // Byte 131 is the last byte of the 132-byte MSL, so the text's NUL stays inside it.
  FUZZ_CHECK(msl[131] == 0 && recognise(msl.data(), msl.size()) == Type::Msl, "the MSL keeps its NUL");

  // The low half is read first, then the high half.
  const std::uint32_t ms = input.u16() | (static_cast<std::uint32_t>(input.u16()) << 16);
  const RaceTime time = raceTimeFromMs(ms);
  FUZZ_CHECK(time.minutes < 60 && time.seconds < 60 && time.hundredths < 100, "a time's parts stay in range");
  // The round trip is only checked below 256 hours. For example, ms 3723456 gives 1:02:03.45,
  // which rebuilds to 3723450, a difference of 6.
  if (ms < 256u * 3600000u) {
    const std::uint32_t back =
        ((time.hours * 60u + time.minutes) * 60u + time.seconds) * 1000u + time.hundredths * 10u;
    FUZZ_CHECK(back <= ms && ms - back < 10, "rounded down to the hundredth");
  }
  const std::uint8_t raceLaps = input.byte();
  const RaceLength length = decodeRaceLaps(raceLaps);
  FUZZ_CHECK(length.count <= 1000, "at most 1000 laps or 48 hours");
  // Exactly one raw value, 255, means no lap timing.
  FUZZ_CHECK((length.kind == RaceLength::NoLapTiming) == (raceLaps == 255), "255: no lap timing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact copy, so reading one byte past the packet is caught.
  const std::vector<std::uint8_t> bytes(data, data + size);
  // An empty vector gives a null pointer with size 0. expectedType returns None before reading
  // from it.
  const std::uint8_t* copy = bytes.empty() ? nullptr : bytes.data();
  FUZZ_CHECK(recognise(copy, size) == expectedType(copy, size), "recognition by header and size rule");
  readEveryView(Bytes(copy, size), copy, size);

  // The same bytes are read again from the start, now as a stream of values for the builders.
  FuzzInput input(data, size);
  checkBuilders(input);
  return 0;
}
