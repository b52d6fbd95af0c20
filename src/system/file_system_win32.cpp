// Folder operations on Windows, with the ANSI functions the rest of the
// program's paths go through.
#include "system/file_system.h"

#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

bool pathExists(const std::string& path) {
  return !path.empty() && GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool makeDirectory(const std::string& path) { return CreateDirectoryA(path.c_str(), nullptr) != FALSE; }

bool replaceFile(const std::string& from, const std::string& to) {
  // Unlike rename() on Windows, this replaces a file that exists.
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}

bool writeOwnerOnlyFile(const std::string& path, const std::string& bytes) {
  // The folder's permissions apply: the program folder is the user's own.
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (!file) return false;
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    if (file) return true;
  }
  std::remove(path.c_str());
  return false;
}

std::vector<std::string> filesInFolder(const std::string& folder) {
  std::vector<std::string> names;
  const std::string prefix = folder.empty()                                  ? std::string()
                             : folder.back() == '\\' || folder.back() == '/' ? folder
                                                                             : folder + "\\";
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((prefix + "*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names.push_back(found.cFileName);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}
