// The file-system questions the program asks the platform. Any thread.
#pragma once

#include <string>
#include <vector>

// True when something exists at path; an empty path never exists. A path
// ending in a folder separator only exists as a folder.
bool pathExists(const std::string& path);

// Creates one folder; its parent must exist. True when it was created.
bool makeDirectory(const std::string& path);

// Puts the file at `from` in place of the one at `to` in one step: a reader
// of `to` sees the old file or the new one, never a mix. Both paths must be
// in one folder. False, with both files as they were, when it cannot.
bool replaceFile(const std::string& from, const std::string& to);

// Writes bytes as a new file at path, byte for byte, readable and writable by
// its owner alone where the platform has file modes (Linux: 0600, narrowed
// further by the umask); on Windows the folder's permissions apply. A file
// already at path keeps its mode. A file that could not be written whole is
// removed. False when nothing usable was written.
bool writeOwnerOnlyFile(const std::string& path, const std::string& bytes);

// The names (without folder) of the regular files in folder, in no set
// order; empty when the folder cannot be read.
std::vector<std::string> filesInFolder(const std::string& folder);
