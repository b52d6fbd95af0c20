// The stats folder's two bookkeeping files: ".race-files" (one line per
// save: the race id in 16 hex digits, a space, the file name) and
// ".upload-queue" (one path per line). Any thread, under one lock.
#include "output/saved_races.h"

#include "system/durable_file.h"
#include "system/executable_path.h"
#include "system/file_system.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <sstream>

namespace {

// One mutex serves both bookkeeping files of every folder. Each public function holds it across
// its whole read, rewrite or append, so two threads never interleave changes to the same file.
std::mutex filesLock;
constexpr const char* kRaceFilesName = ".race-files";
constexpr const char* kUploadQueueName = ".upload-queue";

// Index just past the last '/' or platform separator, or 0 when there is none: "stats/race.xml"
// gives 6. A path ending in a separator gives its own length, which statsFilePathFor treats as
// naming no file.
std::string::size_type nameStart(const std::string& path) {
  const std::string::size_type separator = path.find_last_of(std::string("/") + pathSeparator());
  return separator == std::string::npos ? 0 : separator + 1;
}

std::string folderOf(const std::string& path) { return path.substr(0, nameStart(path)); }

// A missing or unreadable file reads as no lines. A trailing '\r' is cut so CRLF files match, and
// blank lines are dropped.
std::vector<std::string> lines(const std::string& path) {
  std::string bytes;
  std::vector<std::string> result;
  if (!readWholeFile(path, bytes)) return result;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) result.push_back(line);
  }
  return result;
}

// True only when the open, the append and the flush all succeed; the && chain stops at the first
// failure.
bool appendLine(const std::string& path, const std::string& line) {
  DurableFile file;
  const std::string bytes = line + "\n";
  return file.openForAppend(path) && file.append(bytes.data(), bytes.size()) && file.flush();
}

// Always 16 lowercase, zero-padded digits (255 gives "00000000000000ff"), which is what
// raceOfFile's check of column 16 relies on.
std::string hex(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// The race whose file the name last was; 0 when none is known.
std::uint64_t raceOfFile(const std::string& path) {
  // Every line is read and a later match overrides an earlier one, so the newest save of a name
  // wins. Lines too short or without the space at column 16 are skipped.
  const std::string name = path.substr(nameStart(path));
  std::uint64_t race = 0;
  for (const std::string& line : lines(folderOf(path) + kRaceFilesName)) {
    if (line.size() > 17 && line[16] == ' ' && line.compare(17, std::string::npos, name) == 0)
      race = std::strtoull(line.substr(0, 16).c_str(), nullptr, 16);
  }
  return race;
}

// "stats/race.xml" with 2 gives "stats/race-2.xml". A dot counts as the extension only inside the
// file name, so "my.dir/race" gives "my.dir/race-2".
std::string withSuffix(const std::string& path, int number) {
  const std::string::size_type dot = path.rfind('.');
  const bool hasExtension = dot != std::string::npos && dot > nameStart(path);
  const std::string stem = hasExtension ? path.substr(0, dot) : path;
  const std::string extension = hasExtension ? path.substr(dot) : "";
  return stem + "-" + std::to_string(number) + extension;
}

}  // namespace

std::string statsFilePathFor(const std::string& path, std::uint64_t raceId) {
  // A template that names no file names the folder: the save fails as it is.
  if (raceId == 0 || nameStart(path) == path.size()) return path;
  std::lock_guard<std::mutex> lock(filesLock);
  std::string candidate = path;
  // A file with no record reads as race 0, never equal to the nonzero raceId here, so an unknown
  // file is stepped over rather than replaced.
  for (int number = 2; pathExists(candidate) && raceOfFile(candidate) != raceId; ++number)
    candidate = withSuffix(path, number);
  return candidate;
}

void rememberStatsFileRace(const std::string& path, std::uint64_t raceId) {
  if (raceId == 0) return;
  std::lock_guard<std::mutex> lock(filesLock);
  // Only the bare file name is stored, because the record sits in the file's own folder. The file
  // only grows, and raceOfFile takes the last line.
  appendLine(folderOf(path) + kRaceFilesName, hex(raceId) + " " + path.substr(nameStart(path)));
}

void rememberWaitingUpload(const std::string& path) {
  std::lock_guard<std::mutex> lock(filesLock);
  // The full path is stored, so waitingUploads can test it directly and forgetWaitingUpload
  // matches the exact string.
  appendLine(folderOf(path) + kUploadQueueName, path);
}

void forgetWaitingUpload(const std::string& path) {
  std::lock_guard<std::mutex> lock(filesLock);
  const std::string queue = folderOf(path) + kUploadQueueName;
  std::vector<std::string> waiting = lines(queue);
  // Every copy of the path goes. When there was none the queue is left untouched, and an emptied
  // queue is deleted rather than rewritten empty.
  const auto kept = std::remove(waiting.begin(), waiting.end(), path);
  if (kept == waiting.end()) return;
  waiting.erase(kept, waiting.end());
  if (waiting.empty()) {
    removeFile(queue);
    return;
  }
  std::string bytes;
  for (const std::string& line : waiting) bytes += line + "\n";
  writeDurableFile(queue, bytes);
}

std::vector<std::string> waitingUploads(const std::string& statsFolder) {
  std::lock_guard<std::mutex> lock(filesLock);
  std::vector<std::string> result;
  // The first copy of a path, the oldest, sets its place. Vanished files are skipped here but stay
  // in the queue file.
  for (const std::string& path : lines(statsFolder + kUploadQueueName)) {
    if (std::find(result.begin(), result.end(), path) == result.end() && pathExists(path))
      result.push_back(path);
  }
  return result;
}
