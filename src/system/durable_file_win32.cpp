// Durable appends and whole-file replacement on Windows: WriteFile in a
// loop, FlushFileBuffers, and MoveFileEx with write-through.
#include "system/durable_file.h"

#include <windows.h>

#include <cstdio>

namespace {

// Turns the integer kept in handle_ back into a HANDLE; -1 while closed has the same bits as
// INVALID_HANDLE_VALUE, which is why isOpen tests for -1.
HANDLE asHandle(std::intptr_t value) { return reinterpret_cast<HANDLE>(value); }

// WriteFile may write fewer bytes than asked, so this loops until every byte is out; a call that
// reports 0 bytes counts as failure, so the loop cannot spin forever.
bool writeAll(HANDLE file, const void* data, std::size_t size) {
  const char* next = static_cast<const char*>(data);
  while (size > 0) {
    // WriteFile takes a DWORD count, so a size_t above 0x10000000 goes out in pieces of that size,
    // and each piece fits a DWORD.
    const DWORD chunk = size > 0x10000000 ? 0x10000000 : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!WriteFile(file, next, chunk, &written, nullptr) || written == 0) return false;
    next += written;
    size -= written;
  }
  return true;
}

}  // namespace

DurableFile::~DurableFile() { close(); }

bool DurableFile::openForAppend(const std::string& path) {
  // Any handle already open is closed first, so opening again leaks nothing.
  close();
  // FILE_APPEND_DATA sends every write to the end of the file, OPEN_ALWAYS creates the file when
  // it is missing, and the share flags let others read or delete it but not write to it.
  HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

bool DurableFile::isOpen() const { return handle_ != -1; }

bool DurableFile::append(const void* data, std::size_t size) {
  return isOpen() && writeAll(asHandle(handle_), data, size);
}

bool DurableFile::flush() { return isOpen() && FlushFileBuffers(asHandle(handle_)) != FALSE; }

// Setting handle_ back to -1 makes a second close, or the destructor after close, do nothing.
void DurableFile::close() {
  if (!isOpen()) return;
  CloseHandle(asHandle(handle_));
  handle_ = -1;
}

// The bytes go to path + ".new", for example trbk.ini.new, and are flushed before MoveFileExA puts
// that file over path; on any failure the .new file is deleted and the old file stays as it was.
bool writeDurableFile(const std::string& path, const std::string& bytes) {
  const std::string fresh = path + ".new";
  HANDLE file =
      CreateFileA(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const bool whole = writeAll(file, bytes.data(), bytes.size()) && FlushFileBuffers(file) != FALSE;
  // The handle was opened with no sharing, so it is closed before the move.
  CloseHandle(file);
  if (!whole ||
      !MoveFileExA(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    DeleteFileA(fresh.c_str());
    return false;
  }
  return true;
}

bool removeFile(const std::string& path) {
  // A file that is already gone counts as removed; GetLastError is read only after DeleteFileA has
  // failed.
  return DeleteFileA(path.c_str()) != FALSE || GetLastError() == ERROR_FILE_NOT_FOUND;
}
