// Files whose writes are on the disk, not just in a cache, when a call says
// so: the race journal and the small bookkeeping files beside the stats
// files. Any thread; one DurableFile belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// A file opened for appending. Closed when destroyed.
class DurableFile {
 public:
  DurableFile() = default;
  ~DurableFile();
  DurableFile(const DurableFile&) = delete;
  DurableFile& operator=(const DurableFile&) = delete;

  // Opens the file at path for appending, creating it when missing.
  bool openForAppend(const std::string& path);
  bool isOpen() const;
  // Appends all bytes or reports false (a full disk, a size limit). Bytes
  // already written before a failure may stay in the file.
  bool append(const void* data, std::size_t size);
  // Waits until everything appended is on the disk (fsync, FlushFileBuffers).
  bool flush();
  void close();

 private:
  // A file descriptor or a HANDLE, as the platform file keeps it.
  std::intptr_t handle_ = -1;
};

// Writes bytes as the whole new content of path: to path + ".new" first,
// flushed to the disk, then put in place in one step. False, with the file
// at path as it was, when it cannot.
bool writeDurableFile(const std::string& path, const std::string& bytes);

// The whole content of the file; false when it cannot be opened or read.
bool readWholeFile(const std::string& path, std::string& bytes);

// Removes a file; true when it is gone (or was never there).
bool removeFile(const std::string& path);
