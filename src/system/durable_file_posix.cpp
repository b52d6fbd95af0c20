// Durable appends and whole-file replacement on Linux: write() in a loop,
// fdatasync(), rename(), and an fsync of the folder so the rename itself
// survives a power cut.
#include "system/durable_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace {

// write() may take fewer bytes than asked, so the loop resumes at the rest; EINTR is retried, and
// a return of 0 ends it as a failure rather than spinning.
bool writeAll(int fd, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t written = ::write(fd, next, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    next += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

// The folder keeps its trailing slash ("races/a.xml" gives "races/"), a bare name uses "."; a
// failed folder sync is ignored since the file is already in place.
void flushFolderOf(const std::string& path) {
  const std::string::size_type slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

DurableFile::~DurableFile() { close(); }

bool DurableFile::openForAppend(const std::string& path) {
  // Closing first keeps a second open from leaking the earlier descriptor.
  close();
  // O_APPEND puts every write at the current end; O_CLOEXEC keeps the descriptor out of started
  // programs.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

bool DurableFile::isOpen() const { return handle_ >= 0; }

bool DurableFile::append(const void* data, std::size_t size) {
  return isOpen() && writeAll(static_cast<int>(handle_), data, size);
}

bool DurableFile::flush() { return isOpen() && ::fdatasync(static_cast<int>(handle_)) == 0; }

void DurableFile::close() {
  if (!isOpen()) return;
  ::close(static_cast<int>(handle_));
  // -1 marks the file closed, so close() twice does nothing.
  handle_ = -1;
}

bool writeDurableFile(const std::string& path, const std::string& bytes) {
  const std::string fresh = path + ".new";
  // O_TRUNC drops whatever an earlier failed attempt left in the ".new" file.
  const int fd = ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool whole = writeAll(fd, bytes.data(), bytes.size()) && ::fdatasync(fd) == 0;
  ::close(fd);
  // The rename happens only after every byte is written and synced; otherwise the ".new" file is
  // removed and path stays untouched.
  if (!whole || std::rename(fresh.c_str(), path.c_str()) != 0) {
    std::remove(fresh.c_str());
    return false;
  }
  flushFolderOf(path);
  return true;
}

// errno is read only when remove fails; a file that was never there counts as removed.
bool removeFile(const std::string& path) { return std::remove(path.c_str()) == 0 || errno == ENOENT; }
