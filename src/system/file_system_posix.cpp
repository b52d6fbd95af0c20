// Folder operations on Linux.
#include "system/file_system.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

bool pathExists(const std::string& path) {
  struct stat status;
  return !path.empty() && ::stat(path.c_str(), &status) == 0;
}

bool makeDirectory(const std::string& path) { return ::mkdir(path.c_str(), 0777) == 0; }

bool replaceFile(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::vector<std::string> filesInFolder(const std::string& folder) {
  std::vector<std::string> names;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()), &::closedir);
  if (!dir) return names;
  const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
  while (const dirent* entry = ::readdir(dir.get())) {
    struct stat status;
    const std::string name = entry->d_name;
    if (::stat((prefix + name).c_str(), &status) == 0 && S_ISREG(status.st_mode)) names.push_back(name);
  }
  return names;
}
