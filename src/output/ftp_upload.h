// Puts one file on an FTP server: the platform's FTP client behind one call
// (WinINet on Windows, libcurl elsewhere).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

struct FtpUploadOptions {
  std::uint16_t port = 21;
  // Longest wait for the server to accept the connection and greet.
  std::chrono::seconds connectTimeout{20};
  // Longest time the transfer may go without any progress. WinINet reports no
  // progress, so there the folder change and the transfer together must end
  // within it; a stats file of some kilobytes does on any working link.
  std::chrono::seconds idleTimeout{60};
  // When set and it turns true, the upload gives up within a fraction of a
  // second and fails (the program is stopping).
  const std::atomic<bool>* abandon = nullptr;
};

struct FtpUploadRequest {
  std::string host;
  std::string user;
  std::string password;
  // Folder to change into after login, relative to the login folder unless it
  // starts with "/". Empty: the login folder. Each level is entered in turn
  // and made when it does not exist; a level that can be neither entered nor
  // made fails the upload (the file never lands elsewhere).
  std::string directory;
  std::string localPath;
  std::string remoteName;
};

// Passive mode, ASCII transfer type. True only when the server reports the
// file as stored in the requested folder; a failed connection, login, folder
// or transfer and every time-out give false, with why in `failure` (when
// given): one line in words, never the password.
bool ftpPutFile(const FtpUploadRequest& request, const FtpUploadOptions& options,
                std::string* failure = nullptr);

// The folder's levels in the order they are entered: empty levels (from
// doubled or trailing "/") are dropped; a leading "/" becomes a first level
// "/" (the server's root).
std::vector<std::string> ftpFolderLevels(const std::string& directory);
