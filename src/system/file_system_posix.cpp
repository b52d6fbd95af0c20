// Folder and file operations on Linux.
#include "system/file_system.h"

#include <fcntl.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>

// stat follows symbolic links, so a link whose target is gone does not exist here; a trailing '/'
// after a regular file makes stat fail, so only a folder matches such a path.
bool pathExists(const std::string& path) {
  struct stat status;
  return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

// 0777 is narrowed by the process umask.
bool makeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

// On POSIX, rename replaces an existing target in one step.
bool replaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

namespace {

// Loops over short writes; EINTR retries the same write, and any other error or a zero count gives
// false.
bool writeAll(int descriptor, const std::string& bytes) {
  std::string::size_type written = 0;
  while (written < bytes.size()) {
    const ssize_t count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) return false;
    written += static_cast<std::string::size_type>(count);
  }
  return true;
}

}  // namespace

bool writeOwnerOnlyFile(const std::string& path, const std::string& bytes) {
  // The mode only counts when the file is made here: an admin who opened up
  // an existing file keeps what was chosen.
  const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (descriptor < 0) return false;
  const bool written = writeAll(descriptor, bytes);
  // Write errors can first show up at close, so close's result counts as well.
  const bool closed = ::close(descriptor) == 0;
  if (written && closed) return true;
  std::remove(path.c_str());
  return false;
}

std::vector<std::string> filesInFolder(const std::string& folder) {
  std::vector<std::string> names;
  // The unique_ptr calls closedir on every return; an empty folder means the current folder.
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), &::closedir);
  if (!dir) return names;
  // A '/' is added unless one is already there; an empty folder keeps an empty prefix, so names
  // resolve against the current folder.
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  while (const dirent* entry = ::readdir(dir.get())) {
    struct stat status;
    const std::string name = entry->d_name;
    // stat follows links, so a link to a regular file is listed; "." and ".." fail S_ISREG and are
    // left out.
    if (::stat((prefix + name).c_str(), &status) == 0 && S_ISREG(status.st_mode)) names.push_back(name);
  }
  return names;
}
