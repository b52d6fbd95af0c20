// The values of a stats file read back: numbers and times, each held
// to what the program writes in that element. The first value that does not
// fit is kept as the reason for refusing the file. Any thread; one reader per
// file.
#pragma once

#include "race/race_time.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class StatsValueReader {
 public:
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // A decimal number of at most `max`; an empty value gives nothing.
  std::optional<std::uint32_t> optionalNumber(const std::string& value, std::string_view name,
                                              std::uint32_t max);
  std::uint32_t number(const std::string& value, std::string_view name, std::uint32_t max) {
    return optionalNumber(value, name, max).value_or(0);
  }
  // A signed number in [min, max]; an empty value gives `empty`.
  std::int32_t signedNumber(const std::string& value, std::string_view name, std::int32_t min,
                            std::int32_t max, std::int32_t empty);
  // "hh:mm:ss:hh", each field at most 255; with a leading count (at most
  // 65535) first when lead is asked for. An empty value is no time.
  RaceTime time(const std::string& value, std::string_view name, std::uint32_t* lead = nullptr);

  void fail(std::string_view name, const std::string& value);
  void failWith(const std::string& reason);

 private:
  std::string error_;
};

// UTF-8 from the parser back into the file's ISO-8859-1; a character beyond
// it, which the program never writes, becomes "?".
std::string latin1FromUtf8(std::string_view utf8);
