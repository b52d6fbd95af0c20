// The race journal's record format and its reader.
//
// File: the 8 bytes "TBRJ" 0x01 0 0 0, then records. Record: a type byte,
// the payload's length (u32), the payload, and a CRC-32 of type, length and
// payload (u32). Numbers are little-endian; a text is a length byte and its
// bytes. Network thread (writer), start-up (reader).
#include "race/race_journal.h"

#include <array>
#include <iterator>

namespace {

// The explicit length keeps the embedded zero bytes; built from the literal alone, the string
// would stop at the first of them.
const std::string kMagic("TBRJ\x01\0\0\0", 8);
// Per record: the type byte, the u32 length and the u32 CRC around the payload.
constexpr std::size_t kRecordOverhead = 1 + 4 + 4;
// Longer than any record the writer makes (a player with 65535 laps of
// three splits would still fit); a larger length means a damaged record.
constexpr std::uint32_t kLongestPayload = 64u << 20;

enum RecordType : std::uint8_t { kBeginRecord = 1, kInfoRecord = 2, kPlayerRecord = 3 };

// Table-driven reflected CRC-32 with the polynomial 0xEDB88320, an all-ones start and an all-ones
// final xor. The table is built once, on the first call. The caller keeps from + size within
// bytes, since nothing here checks it.
std::uint32_t crc32(const std::string& bytes, std::size_t from, std::size_t size) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> entries{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      entries[n] = c;
    }
    return entries;
  }();
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::size_t i = from; i < from + size; ++i)
    crc = table[(crc ^ static_cast<unsigned char>(bytes[i])) & 0xFF] ^ (crc >> 8);
  return crc ^ 0xFFFFFFFFu;
}

class Writer {
 public:
  void u8(std::uint8_t value) { bytes.push_back(static_cast<char>(value)); }
  void u16(std::uint16_t value) { number(value, 2); }
  void u32(std::uint32_t value) { number(value, 4); }
  void u64(std::uint64_t value) { number(value, 8); }
  void text(const std::string& value) {
    // Capped at 255 so the length fits its byte; a longer text is stored cut short and reads back
    // shorter.
    const std::size_t size = value.size() < 255 ? value.size() : 255;
    u8(static_cast<std::uint8_t>(size));
    bytes.append(value, 0, size);
  }
  void time(const RaceTime& value) {
    for (std::uint8_t part : {value.hours, value.minutes, value.seconds, value.hundredths}) u8(part);
  }
  std::string bytes;

 private:
  void number(std::uint64_t value, int size) {
    // Lowest byte first: u16 0x1234 is written as 0x34 then 0x12.
    for (int i = 0; i < size; ++i) u8(static_cast<std::uint8_t>(value >> (8 * i)));
  }
};

// Reads a payload; any read past its end marks the reader failed.
class Reader {
 public:
  Reader(const std::string& bytes, std::size_t from, std::size_t size)
      : bytes_(bytes), next_(from), end_(from + size) {}
  std::uint8_t u8() {
    // Once past the end, next_ stays put, so every later read also fails and yields 0.
    if (next_ >= end_) {
      failed_ = true;
      return 0;
    }
    return static_cast<std::uint8_t>(bytes_[next_++]);
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(number(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
  std::uint64_t u64() { return number(8); }
  std::string text() {
    const std::size_t size = u8();
    // next_ never passes end_, so this subtraction cannot wrap.
    if (end_ - next_ < size) {
      failed_ = true;
      return {};
    }
    next_ += size;
    return bytes_.substr(next_ - size, size);
  }
  RaceTime time() {
    RaceTime value;
    value.hours = u8();
    value.minutes = u8();
    value.seconds = u8();
    value.hundredths = u8();
    return value;
  }
  // Trailing bytes the record type does not use count as damage, as does any short read.
  bool whole() const { return !failed_ && next_ == end_; }
  bool failed() const { return failed_; }
  // A value no writer makes: the record is damaged.
  void refuse() { failed_ = true; }

 private:
  std::uint64_t number(int size) {
    std::uint64_t value = 0;
    for (int i = 0; i < size; ++i) value |= static_cast<std::uint64_t>(u8()) << (8 * i);
    return value;
  }
  const std::string& bytes_;
  std::size_t next_;
  std::size_t end_;
  bool failed_ = false;
};

std::string record(RecordType type, const std::string& payload) {
  Writer out;
  out.u8(type);
  out.u32(static_cast<std::uint32_t>(payload.size()));
  out.bytes += payload;
  // The CRC covers every byte written so far: the type, the length and the payload.
  out.u32(crc32(out.bytes, 0, out.bytes.size()));
  return out.bytes;
}

std::string beginRecord(std::uint64_t raceId) {
  Writer out;
  out.u64(raceId);
  return record(kBeginRecord, out.bytes);
}

void writeLap(Writer& out, const LapRecord& lap) {
  out.time(lap.time);
  out.u16(lap.speed);
  out.u8(lap.position);
  // The model holds at most kSplitsPerLap splits a lap.
  out.u8(static_cast<std::uint8_t>(lap.splits.size()));
  for (const SplitRecord& split : lap.splits) {
    out.time(split.time);
    out.u16(split.speed);
    out.u8(split.position);
    out.u8(split.number);
  }
}

LapRecord readLap(Reader& in) {
  LapRecord lap;
  lap.time = in.time();
  lap.speed = in.u16();
  lap.position = in.u8();
  const std::size_t splits = in.u8();
  // The count is checked before the loop, so a damaged count never grows the vector beyond
  // kSplitsPerLap entries.
  if (splits > kSplitsPerLap) in.refuse();
  for (std::size_t i = 0; i < splits && !in.failed(); ++i) {
    SplitRecord& split = lap.splits.emplace_back();
    split.time = in.time();
    split.speed = in.u16();
    split.position = in.u8();
    split.number = in.u8();
    if (split.number > kSplitsPerLap) in.refuse();
  }
  return lap;
}

void writeResult(Writer& out, const std::optional<ResultRecord>& result) {
  out.u8(result ? 1 : 0);
  if (!result) return;
  out.time(result->totalTime);
  out.u16(result->totalTimeLead);
  out.u8(result->pitStops);
  out.u16(result->penaltyFlags);
  out.u8(result->position);
}

std::optional<ResultRecord> readResult(Reader& in) {
  // A failed read gives 0 here, so a truncated payload yields nullopt and whole() reports the
  // failure.
  if (in.u8() == 0) return std::nullopt;
  ResultRecord result;
  result.totalTime = in.time();
  result.totalTimeLead = in.u16();
  result.pitStops = in.u8();
  result.penaltyFlags = in.u16();
  result.position = in.u8();
  return result;
}

// Found by address, so player must be an element of stats.players; otherwise the result is
// players.size().
std::size_t slotOf(const RaceStats& stats, const PlayerStats& player) {
  std::size_t slot = 0;
  for (const PlayerStats& each : stats.players) {
    if (&each == &player) break;
    ++slot;
  }
  return slot;
}

bool applyInfo(Reader& in, RaceStats& stats) {
  if (in.u8() == 0) {
    stats.info.reset();
  } else {
    RaceInfo& info = stats.info.emplace();
    info.track = in.text();
    info.laps = in.u8();
    info.weather = in.u8();
    info.wind = in.u8();
    info.qualifyMinutes = in.u8();
    info.host = in.text();
    info.version = in.text();
  }
  // Read whether or not the info part was present.
  stats.finishedCount = in.u8();
  stats.nodeCount = in.u16();
  stats.finishNode = in.u16();
  return in.whole();
}

void readPlayerHeader(Reader& in, PlayerStats& player) {
  // The id is stored as the u16 of an int16, so -1 is written as 0xFFFF and comes back as -1.
  player.id = static_cast<std::int16_t>(in.u16());
  player.name = in.text();
  player.userName = in.text();
  player.carName = in.text();
  player.startOrder = in.u8();
  player.flags = in.u16();
  player.bestSpeed = in.u16();
  player.firstLap = in.u16();
  player.bestLap = in.time();
  player.result = readResult(in);
}

bool applyPlayer(Reader& in, RaceStats& stats) {
  const std::size_t slot = in.u16();
  // A slot equal to the count appends a new player; anything beyond would leave a gap and is
  // refused, so slots must arrive in order.
  if (in.failed() || slot > stats.players.size()) return false;
  PlayerStats player;
  readPlayerHeader(in, player);
  const std::size_t lapCount = in.u32();
  const std::size_t firstLap = in.u32();
  // Refused first, so lapCount - firstLap below cannot wrap.
  if (in.failed() || firstLap > lapCount) return false;
  std::vector<LapRecord> newest;
  while (newest.size() < lapCount - firstLap && !in.failed()) newest.push_back(readLap(in));
  if (!in.whole()) return false;
  // The laps before firstLap come from earlier records: a damaged count
  // never conjures up laps (nor a huge allocation).
  const auto known = std::next(stats.players.begin(), static_cast<std::ptrdiff_t>(slot));
  // For example, firstLap 3 against a slot holding 2 laps is refused, and a player new to this
  // replay must start at lap 0.
  if (firstLap > (slot < stats.players.size() ? known->laps.size() : 0)) return false;
  if (slot == stats.players.size()) stats.players.emplace_back();
  PlayerStats& target = *std::next(stats.players.begin(), static_cast<std::ptrdiff_t>(slot));
  // Earlier laps are taken over from the slot; the header fields are all replaced by this
  // record's.
  player.laps = std::move(target.laps);
  // Laps before firstLap are those earlier records gave; a player reset
  // since then has fewer laps and drops them.
  player.laps.resize(lapCount);
  // With lapCount 5 and firstLap 3, laps 0 to 2 stay as earlier records left them, and laps 3 and
  // 4 come from this record.
  for (std::size_t i = 0; i < newest.size(); ++i) player.laps[firstLap + i] = std::move(newest[i]);
  target = std::move(player);
  return true;
}

// The begin record must come first and only once; info and player records before it are refused.
bool applyRecord(std::uint8_t type, Reader& in, JournalledRace& race, bool& begun) {
  switch (type) {
    case kBeginRecord:
      if (begun) return false;
      begun = true;
      race.raceId = in.u64();
      // whole() makes the begin payload exactly the eight id bytes.
      return in.whole();
    case kInfoRecord:
      return begun && applyInfo(in, race.stats);
    case kPlayerRecord:
      return begun && applyPlayer(in, race.stats);
    default:
      return false;
  }
}

}  // namespace

std::string journalInfoRecord(const RaceStats& stats) {
  Writer out;
  out.u8(stats.info ? 1 : 0);
  if (stats.info) {
    out.text(stats.info->track);
    out.u8(stats.info->laps);
    out.u8(stats.info->weather);
    out.u8(stats.info->wind);
    out.u8(stats.info->qualifyMinutes);
    out.text(stats.info->host);
    out.text(stats.info->version);
  }
  out.u8(stats.finishedCount);
  out.u16(stats.nodeCount);
  out.u16(stats.finishNode);
  return record(kInfoRecord, out.bytes);
}

std::string journalPlayerRecord(const RaceStats& stats, const PlayerStats& player, std::size_t firstLap) {
  Writer out;
  // The slot is the player's index now; a reader replaying in order finds it filled or next to be
  // appended.
  out.u16(static_cast<std::uint16_t>(slotOf(stats, player)));
  out.u16(static_cast<std::uint16_t>(player.id));
  out.text(player.name);
  out.text(player.userName);
  out.text(player.carName);
  out.u8(player.startOrder);
  out.u16(player.flags);
  out.u16(player.bestSpeed);
  out.u16(player.firstLap);
  out.time(player.bestLap);
  writeResult(out, player.result);
  // Clamped so a firstLap past the laps writes no laps rather than a count the reader refuses.
  if (firstLap > player.laps.size()) firstLap = player.laps.size();
  out.u32(static_cast<std::uint32_t>(player.laps.size()));
  out.u32(static_cast<std::uint32_t>(firstLap));
  for (std::size_t i = firstLap; i < player.laps.size(); ++i) writeLap(out, player.laps[i]);
  return record(kPlayerRecord, out.bytes);
}

std::string journalSnapshot(const RaceStats& stats, std::uint64_t raceId) {
  // Every player from lap 0 in slot order, so a replay onto an empty model rebuilds each slot in
  // turn.
  std::string bytes = kMagic + beginRecord(raceId) + journalInfoRecord(stats);
  for (const PlayerStats& player : stats.players) bytes += journalPlayerRecord(stats, player, 0);
  return bytes;
}

JournalRead readJournal(const std::string& bytes) {
  JournalRead read;
  if (bytes.empty()) return read;
  // With fewer than eight bytes, compare looks only at the bytes present.
  if (bytes.compare(0, kMagic.size(), kMagic) != 0) {
    // A file cut within its first bytes is a journal that never got a race.
    read.status = kMagic.compare(0, bytes.size(), bytes) == 0 ? JournalRead::Empty : JournalRead::Unreadable;
    return read;
  }
  bool begun = false;
  std::size_t next = kMagic.size();
  read.status = JournalRead::Whole;
  while (next < bytes.size()) {
    // Fails when fewer than the five header bytes remain.
    Reader header(bytes, next, bytes.size() - next);
    const std::uint8_t type = header.u8();
    const std::uint32_t size = header.u32();
    // The length is bounded before its sum with kRecordOverhead is taken, and the stored CRC is
    // read only once the whole record is known to be present.
    if (header.failed() || size > kLongestPayload || bytes.size() - next < kRecordOverhead + size ||
        Reader(bytes, next + 5 + size, 4).u32() != crc32(bytes, next, 5 + size)) {
      read.status = JournalRead::TornTail;
      break;
    }
    Reader payload(bytes, next + 5, size);
    // A record with a valid checksum but content no writer makes also ends the read as TornTail;
    // earlier records stand.
    if (!applyRecord(type, payload, read.race, begun)) {
      read.status = JournalRead::TornTail;
      break;
    }
    next += kRecordOverhead + size;
  }
  // A file of only the eight magic bytes never enters the loop, leaves Whole unchanged and becomes
  // Empty; a first record that is damaged makes it Unreadable.
  if (!begun) read.status = read.status == JournalRead::Whole ? JournalRead::Empty : JournalRead::Unreadable;
  return read;
}
