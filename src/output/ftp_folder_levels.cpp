// The levels of an FTP folder, as both FTP clients enter them one by one.
// Any thread.
#include "output/ftp_upload.h"

std::vector<std::string> ftpFolderLevels(const std::string& directory) {
  std::vector<std::string> levels;
  if (!directory.empty() && directory.front() == '/') levels.emplace_back("/");
  std::string::size_type start = 0;
  while (start <= directory.size()) {
    std::string::size_type end = directory.find('/', start);
    if (end == std::string::npos) end = directory.size();
    if (end > start) levels.push_back(directory.substr(start, end - start));
    start = end + 1;
  }
  return levels;
}
