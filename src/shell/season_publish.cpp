// Rebuilding and uploading the standings after a saved race.
#include "shell/season_publish.h"

#include "config/settings.h"
#include "output/upload.h"
#include "season/standings.h"
#include "system/log_file.h"
#include "system/program_folder.h"

namespace {

bool isAbsolute(const std::string& path) {
  return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || (path.size() > 1 && path[1] == ':');
}

std::string folderOf(const std::string& path) {
  const auto separator = path.find_last_of("/\\");
  return separator == std::string::npos ? std::string() : path.substr(0, separator + 1);
}

}  // namespace

void publishStandings(const std::string& statsPath, bool upload, const FtpUploadOptions& options) {
  const std::string season = seasonFile();
  if (season.empty()) return;
  const std::string seasonPath = isAbsolute(season) ? season : programFolder() + season;
  // Beside the race files, so the links to the race reports hold there and on the server.
  const StandingsRun run =
      buildStandings(seasonPath, folderOf(statsPath), [](bool problem, const std::string& line) {
        if (problem) writeLog("Standings: " + line);
      });
  if (run.result != StandingsResult::Written) {
    writeLog("Standings were not written: " + run.error);
    return;
  }
  if (!upload) {
    writeLog("Standings " + run.written.front() + " were written");
    return;
  }
  for (const std::string& path : run.written) {
    if (!uploadCompanionFile(path, "Standings", options)) break;
  }
}
