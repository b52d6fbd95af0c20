// The standings command: arguments in, the season's lines and exit code out.
#include "shell/standings_command.h"

#include "season/standings.h"

#include <string>

namespace {
const char kOption[] = "--standings";
}  // namespace

bool isStandingsCommand(int argc, char** argv) { return argc > 1 && std::string(argv[1]) == kOption; }

int runStandingsCommand(int argc, char** argv, std::FILE* out, std::FILE* err) {
  if (argc < 3 || argc > 4) {
    std::fprintf(err, "usage: tarnbeck --standings SEASON.ini [OUTDIR]\n");
    return 2;
  }
  const StandingsRun run =
      buildStandings(argv[2], argc == 4 ? argv[3] : "", [&](bool problem, const std::string& line) {
        std::fprintf(problem ? err : out, "%s\n", line.c_str());
        std::fflush(problem ? err : out);
      });
  if (run.result != StandingsResult::Written) {
    std::fprintf(err, "tarnbeck: %s\n", run.error.c_str());
    return run.result == StandingsResult::SeasonUnusable ? 2 : 1;
  }
  for (const std::string& path : run.written) std::fprintf(out, "wrote %s\n", path.c_str());
  return 0;
}
