// Bounded reading of the values of a stats file.
#include "output/stats_values.h"

namespace {

// Longer values are cut in the refusal message: it is one line of a log.
constexpr std::size_t kQuotedValueChars = 40;

}  // namespace

// Digits are read one by one into a 64-bit total, so no prefix of an accepted value can wrap. A
// sign, a space or anything but '0' to '9' is refused.
std::optional<std::uint32_t> StatsValueReader::optionalNumber(const std::string& value, std::string_view name,
                                                              std::uint32_t max) {
  if (value.empty()) return std::nullopt;
  std::uint64_t number = 0;
  for (char c : value) {
    // The total is checked before each further digit. It is then at most max, below 2^32, so times
    // ten plus nine still fits in 64 bits.
    if (c < '0' || c > '9' || number > max) {
      fail(name, value);
      return std::nullopt;
    }
    number = number * 10 + static_cast<unsigned>(c - '0');
  }
  // This catches a value whose last digit takes it past max, e.g. "300" with max 255.
  if (number > max) {
    fail(name, value);
    return std::nullopt;
  }
  return static_cast<std::uint32_t>(number);
}

std::int32_t StatsValueReader::signedNumber(const std::string& value, std::string_view name, std::int32_t min,
                                            std::int32_t max, std::int32_t empty) {
  if (value.empty()) return empty;
  const bool negative = value[0] == '-';
  const std::string digits = negative ? value.substr(1) : value;
  // A negative value is read as a magnitude bounded by -min, e.g. min -128 gives limit 128. A lone
  // "-" leaves no digits and fails.
  const std::uint32_t limit = static_cast<std::uint32_t>(negative ? -static_cast<std::int64_t>(min) : max);
  const std::optional<std::uint32_t> magnitude =
      digits.empty() ? std::nullopt : optionalNumber(digits, name, limit);
  if (!magnitude) {
    // When optionalNumber has already failed, failWith keeps that earlier reason, which quotes the
    // digits without the sign.
    fail(name, value);
    return empty;
  }
  return negative ? -static_cast<std::int32_t>(*magnitude) : static_cast<std::int32_t>(*magnitude);
}

RaceTime StatsValueReader::time(const std::string& value, std::string_view name, std::uint32_t* lead) {
  if (value.empty()) return RaceTime{};
  unsigned fields[5] = {0, 0, 0, 0, 0};
  const unsigned wanted = lead ? 5 : 4;
  unsigned count = 0;
  std::size_t i = 0;
  while (count < wanted && i < value.size()) {
    std::size_t digits = 0;
    unsigned field = 0;
    // At most six digits per field keep the unsigned total small. A seventh digit is neither ':'
    // nor the end, so the value is refused.
    for (; i < value.size() && value[i] >= '0' && value[i] <= '9' && digits < 6; ++i, ++digits) {
      field = field * 10 + static_cast<unsigned>(value[i] - '0');
    }
    if (digits == 0) break;
    fields[count++] = field;
    if (i < value.size() && value[i] == ':')
      ++i;
    else
      break;
  }
  const unsigned* t = lead ? fields + 1 : fields;
  // With lead, "12:1:02:03:04" gives fields 12,1,2,3,4, and t starts at the second one.
  if (count != wanted || i != value.size() || t[0] > 255 || t[1] > 255 || t[2] > 255 || t[3] > 255 ||
      (lead && fields[0] > 65535)) {
    fail(name, value);
    return RaceTime{};
  }
  if (lead) *lead = fields[0];
  return RaceTime{static_cast<std::uint8_t>(t[0]), static_cast<std::uint8_t>(t[1]),
                  static_cast<std::uint8_t>(t[2]), static_cast<std::uint8_t>(t[3])};
}

void StatsValueReader::fail(std::string_view name, const std::string& value) {
  std::string shown = value.size() > kQuotedValueChars ? value.substr(0, kQuotedValueChars) + "..." : value;
  // The reason is one line: control characters of the value are not shown as such.
  for (char& c : shown) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  failWith("element " + std::string(name) + " holds \"" + shown + "\", not what a stats file writes there");
}

void StatsValueReader::failWith(const std::string& reason) {
  // Only the first failure is kept; later ones change nothing.
  if (error_.empty()) error_ = reason;
}

std::string latin1FromUtf8(std::string_view utf8) {
  std::string latin1;
  latin1.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    unsigned code = static_cast<unsigned char>(utf8[i++]);
    if (code >= 0x80) {
      // A lead byte's own bits are kept by shifting 0x3F right: 0xC3 gives 3, then the byte A9
      // makes (3<<6)|0x29 = 0xE9, which is é.
      int extra = code >= 0xF0 ? 3 : code >= 0xE0 ? 2 : 1;
      code &= 0x3Fu >> extra;
      for (; extra > 0 && i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80; --extra)
        code = (code << 6) | (static_cast<unsigned char>(utf8[i++]) & 0x3Fu);
    }
    latin1 += code <= 0xFF ? static_cast<char>(code) : '?';
  }
  return latin1;
}
