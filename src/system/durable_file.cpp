// The durable file operations that need no platform call. Any thread.
#include "system/durable_file.h"

#include <fstream>
#include <iterator>

bool readWholeFile(const std::string& path, std::string& bytes) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return !file.bad();
}
