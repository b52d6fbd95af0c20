// The standings command: arguments in, the season's lines and exit code out.
#include "shell/standings_command.h"

#include "season/standings.h"

namespace {
const char kOption[] = "--standings";
}  // namespace

bool isStandingsCommand(int argc, char** argv) { return argc > 1 && std::string(argv[1]) == kOption; }

int runStandingsCommand(int argc, char** argv, const StandingsOutput& output) {
  // argc counts the program name and the option too, so 3 means SEASON.ini alone and 4 adds
  // OUTDIR.
  if (argc < 3 || argc > 4) {
    output(true, "usage: tarnbeck --standings SEASON.ini [OUTDIR]");
    return 2;
  }
  // Without OUTDIR an empty string goes to buildStandings as the folder, and the same output
  // receives buildStandings' own lines.
  const StandingsRun run = buildStandings(argv[2], argc == 4 ? argv[3] : "", output);
  if (run.result != StandingsResult::Written) {
    output(true, "tarnbeck: " + run.error);
    // An unusable season file gives 2, as wrong arguments do; any other failure gives 1.
    return run.result == StandingsResult::SeasonUnusable ? 2 : 1;
  }
  for (const std::string& path : run.written) output(false, "wrote " + path);
  return 0;
}
