// Any bytes as a stats file given to `tarnbeck --report`: the reader refuses
// them or gives a race report within the bounds of what the program writes,
// and the page drawn from it is no larger than a fixed multiple of the file,
// so time and memory stay bounded by the input. (The page's markup is the
// report fuzzer's concern.)
#include "fuzz_support.h"
#include "output/html_report.h"
#include "output/stats_reader.h"
#include "race/race_model.h"

#include <string>

namespace {

void checkBounds(const RaceReport& report) {
  std::size_t laps = 0;
  for (const ReportPlayer& player : report.players) {
    for (std::size_t j = 0; j < player.laps.size(); ++j) {
      const ReportLap& lap = player.laps[j];
      FUZZ_CHECK(lap.splits.size() <= kSplitsPerLap, "a lap with more splits than a track has");
      FUZZ_CHECK(lap.number <= 0xFFFFu + j, "a lap number the program cannot write");
      FUZZ_CHECK(lap.position <= 0xFF, "a lap position the program cannot write");
      for (const ReportSplit& split : lap.splits)
        FUZZ_CHECK(split.speed <= 0xFFFF, "a split speed out of range");
    }
    laps += player.laps.size();
    FUZZ_CHECK(player.lfsId >= -1 && player.lfsId <= 0xFF, "an id the program cannot write");
  }
  FUZZ_CHECK(laps <= kMaxStatsLaps, "more laps than the reader allows");
  FUZZ_CHECK(report.players.size() <= kMaxStatsPlayers, "more players than the reader allows");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  RaceReport report;
  std::string error;
  if (!readStatsText(bytes, report, error)) {
    FUZZ_CHECK(!error.empty() && error.find('\n') == std::string::npos,
               "a refusal without a one-line reason");
    return 0;
  }
  FUZZ_CHECK(error.empty(), "a report read with an error: " + error);
  checkBounds(report);
  const std::string page = renderHtmlReport(report);
  // The page's frame, then a bounded amount per byte of the file.
  FUZZ_CHECK(page.size() <= 16384 + 600 * size,
             "the page is " + std::to_string(page.size()) + " bytes from " + std::to_string(size));
  return 0;
}
