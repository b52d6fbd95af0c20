// Recognition of binary InSim packets by type and size, the variable-size
// views, the builders of the packets the program sends, and unit conversions.
#include "link/insim9_packets.h"

#include "link/packet_bytes.h"

#include <cstring>

namespace insim9 {
namespace {

// The lengths a packet type may have; fixed-size packets have one.
struct SizeRule {
  Type type;
  std::size_t smallest;
  std::size_t largest;
};

// Each type appears once, so recognise() stops at the first rule whose type matches. The MCI
// maximum is 4 + 16 * 28 = 452 bytes, which is a Size byte of 113.
constexpr SizeRule kSizeRules[] = {
    {Type::Isi, 44, 44},  {Type::Ver, 20, 20},         {Type::Tiny, 4, 4},    {Type::Small, 8, 8},
    {Type::Sta, 28, 28},  {Type::Ism, 40, 40},         {Type::Mso, 12, 136},  {Type::Mst, 68, 68},
    {Type::Mtc, 12, 136}, {Type::Rst, 28, 28},         {Type::Ncn, 56, 56},   {Type::Cnl, 8, 8},
    {Type::Cpr, 36, 36},  {Type::Npl, 76, 76},         {Type::Plp, 4, 4},     {Type::Pll, 4, 4},
    {Type::Lap, 20, 20},  {Type::Spx, 16, 16},         {Type::Toc, 8, 8},     {Type::Res, 84, 84},
    {Type::Reo, 44, 52},  {Type::Mci, 4, 4 + 16 * 28}, {Type::Msl, 132, 132}, {Type::Crs, 4, 4},
};

constexpr std::size_t kHeaderSize = 4;
// This works out to 44 bytes, and 52 on the next line. recognise() accepts IS_REO only at these
// two lengths.
constexpr std::size_t kReoSize9 = kHeaderSize + ReoPacket::kPlacesVersion9;
constexpr std::size_t kReoSize10 = kHeaderSize + ReoPacket::kMaxPlayers;
constexpr std::size_t kMsoTextOffset = 8;

// Size stores the length in 4-byte units, so callers pass multiples of 4. For example, 44 bytes
// becomes 11, and 4 becomes 1.
void putHeader(std::uint8_t* packet, std::size_t size, Type type, std::uint8_t requestId, std::uint8_t data) {
  packet[0] = static_cast<std::uint8_t>(size / 4);
  packet[1] = static_cast<std::uint8_t>(type);
  packet[2] = requestId;
  packet[3] = data;
}

}  // namespace

std::string_view Bytes::text(std::size_t offset, std::size_t width) const {
  // Passes the view's own pointer and length, so the text can never run past the packet.
  return packetText(bytes_, length_, offset, width);
}

Type recognise(const void* data, std::size_t length) {
  if (data == nullptr || length < kHeaderSize || length > kMaxPacketSize) return Type::None;
  const auto* bytes = static_cast<const unsigned char*>(data);
  // The length must be exactly Size times 4. This also rejects any length that is not a multiple
  // of 4, and a trailing partial packet.
  if (static_cast<std::size_t>(bytes[0]) * 4 != length) return Type::None;
  for (const SizeRule& rule : kSizeRules) {
    if (static_cast<std::uint8_t>(rule.type) != bytes[1]) continue;
    // A known type at the wrong length is rejected here and is not tried against other rules. For
    // example, a 48-byte IS_REO passes this range but fails the two-layout check below.
    if (length < rule.smallest || length > rule.largest) return Type::None;
    // IS_REO has two layouts and nothing between them.
    if (rule.type == Type::Reo && length != kReoSize9 && length != kReoSize10) return Type::None;
    return rule.type;
  }
  // The type byte is not in the table.
  return Type::None;
}

// The field width is the whole packet length, so the text runs from byte 8 to its first NUL or to
// the packet's end.
std::string_view MsoPacket::message() const { return bytes.text(kMsoTextOffset, bytes.length()); }

std::string_view MsoPacket::typedText() const {
  const std::string_view line = message();
  const std::size_t start = textStart();
  // TextStart counts from the start of the line. For example, with TextStart 10 on a 6-character
  // line, the result is empty.
  return start < line.size() ? line.substr(start) : std::string_view();
}

std::size_t ReoPacket::places() const {
  // A 44-byte packet has 40 places and a 52-byte packet has 48. Anything shorter than a header
  // gives 0.
  const std::size_t room = bytes.length() > kHeaderSize ? bytes.length() - kHeaderSize : 0;
  return room < kMaxPlayers ? room : kMaxPlayers;
}

std::size_t ReoPacket::playerCount() const {
  const std::size_t count = bytes.u8(3);
  return count < places() ? count : places();
}

std::size_t MciPacket::carCount() const {
  // This is the number of whole 28-byte records after the header. For example, a 60-byte packet
  // holds 2 cars, so a NumC of 5 reads as 2.
  const std::size_t room = bytes.length() > kHeaderSize ? (bytes.length() - kHeaderSize) / kCarSize : 0;
  std::size_t count = reportedCount();
  if (count > room) count = room;
  return count < kMaxCars ? count : kMaxCars;
}

CompCar MciPacket::car(std::size_t index) const {
  CompCar car;
  // An index below 16 but past carCount() still reads zeros, because reads outside the packet give
  // 0.
  if (index >= kMaxCars) return car;
  // For example, index 2 starts at 4 + 56 = 60.
  const std::size_t at = kHeaderSize + kCarSize * index;
  car.node = bytes.u16(at);
  car.lap = bytes.u16(at + 2);
  car.playerId = bytes.u8(at + 4);
  car.position = bytes.u8(at + 5);
  car.info = bytes.u8(at + 6);
  car.x = bytes.i32(at + 8);
  car.y = bytes.i32(at + 12);
  car.z = bytes.i32(at + 16);
  car.speed = bytes.u16(at + 20);
  car.direction = bytes.u16(at + 22);
  car.heading = bytes.u16(at + 24);
  car.angularVelocity = bytes.i16(at + 26);
  return car;
}

IsiPacket buildIsi(std::uint16_t intervalMs, std::string_view adminPassword, std::uint8_t inSimVersion) {
  IsiPacket packet{};
  // ReqI 1 asks the host to answer with IS_VER.
  putHeader(packet.data(), packet.size(), Type::Isi, 1, 0);
  putU16(packet.data() + 4, 0);  // UDPPort 0: car information comes the way the link goes
  putU16(packet.data() + 6, kFlagMci);
  packet[8] = inSimVersion;
  packet[9] = 0;  // no host message prefix
  putU16(packet.data() + 10, intervalMs);
  putText(packet.data() + 12, adminPassword, kMaxAdminPasswordLength);
  putText(packet.data() + 28, "Tarnbeck", 15);
  return packet;
}

TinyBytes buildTiny(std::uint8_t requestId, std::uint8_t subType) {
  TinyBytes packet{};
  putHeader(packet.data(), packet.size(), Type::Tiny, requestId, subType);
  return packet;
}

SmallBytes buildSmall(std::uint8_t requestId, std::uint8_t subType, std::uint32_t value) {
  SmallBytes packet{};
  putHeader(packet.data(), packet.size(), Type::Small, requestId, subType);
  putU32(packet.data() + 4, value);
  return packet;
}

MtcPacket buildMtc(std::uint8_t connectionId, std::string_view text) {
  MtcPacket packet;
  const std::size_t length = putText(packet.bytes.data() + 8, text, kMaxMessageLength);
  // The NUL, then zero fill up to the next multiple of 4.
  packet.size = 8 + ((length + 1 + 3) / 4) * 4;
  // The header is written after the text because its Size byte depends on the text length.
  putHeader(packet.bytes.data(), packet.size, Type::Mtc, 0, 0);  // Sound 0: silent
  packet.bytes[4] = connectionId;
  packet.bytes[5] = 0;  // PLID 0: the connection decides
  return packet;
}

MslPacket buildMsl(std::string_view text) {
  // The packet is zero-filled, so the text gets its NUL, and IS_MSL is always the full 132 bytes.
  MslPacket packet{};
  putHeader(packet.data(), packet.size(), Type::Msl, 0, 0);  // Sound 0: silent
  putText(packet.data() + 4, text, kMaxMessageLength);
  return packet;
}

RaceTime raceTimeFromMs(std::uint32_t ms) {
  constexpr std::uint32_t kMsPerHour = 3600000;
  const std::uint32_t hours = ms / kMsPerHour;
  // For example, 3,723,456 ms works out to hours 1, minutes 62 % 60 = 2, seconds 3723 % 60 = 3 and
  // hundredths 372345 % 100 = 45, giving 1:02:03.45.
  if (hours > 255) return RaceTime{255, 59, 59, 99};
  RaceTime time;
  time.hours = static_cast<std::uint8_t>(hours);
  time.minutes = static_cast<std::uint8_t>(ms / 60000 % 60);
  time.seconds = static_cast<std::uint8_t>(ms / 1000 % 60);
  time.hundredths = static_cast<std::uint8_t>(ms / 10 % 100);
  return time;
}

RaceLength decodeRaceLaps(std::uint8_t raceLaps) {
  RaceLength length;
  if (raceLaps == 0) {
    length.kind = RaceLength::Practice;
  } else if (raceLaps <= 99) {
    length.kind = RaceLength::Laps;
    length.count = raceLaps;
  } else if (raceLaps <= 190) {
    length.kind = RaceLength::Laps;
    // Counts go up in steps of ten. For example, 150 gives 50 * 10 + 100 = 600 laps, and 190 gives
    // 1000 laps.
    length.count = static_cast<std::uint16_t>((raceLaps - 100) * 10 + 100);
  } else if (raceLaps <= 238) {
    length.kind = RaceLength::Hours;
    // 191 gives 1 hour and 238 gives 48 hours.
    length.count = static_cast<std::uint16_t>(raceLaps - 190);
  } else if (raceLaps == 255) {
    length.kind = RaceLength::NoLapTiming;
  } else {
    length.kind = RaceLength::Unknown;
  }
  return length;
}

}  // namespace insim9
