// What the stats folder remembers of the files saved into it, so that
// nothing saved is lost afterwards: which race each file holds (a race saved
// again replaces its own file, another race gets a free name beside it) and
// which files still wait for their upload (taken up again at the next
// start). Two small text files in the stats folder, ".race-files" and
// ".upload-queue", each written to the disk before the call returns. Any
// thread: each call takes the module's own lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The path a race saves to when its template gives `path`: the path itself
// when no file is there or the file there holds this race (or the race is
// not known, raceId 0); otherwise the first free "name-2.ext", "name-3.ext"...
std::string statsFilePathFor(const std::string& path, std::uint64_t raceId);
// The file at path now holds the race.
void rememberStatsFileRace(const std::string& path, std::uint64_t raceId);

// A saved file waits for its upload; the upload of a file is over (done,
// failed or logged: not abandoned by a stop).
void rememberWaitingUpload(const std::string& path);
void forgetWaitingUpload(const std::string& path);
// The files of the stats folder still waiting, oldest first, each once; a
// file no longer there is left out.
std::vector<std::string> waitingUploads(const std::string& statsFolder);
