// FTP upload with libcurl: passive mode, ASCII type, the folder entered level
// by level after login (each one made when it is missing) and the transfer,
// on one connection. Called on the upload thread.
#include "output/ftp_upload.h"

#include <curl/curl.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace {

struct CurlCloser {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct CurlTextFree {
  void operator()(char* text) const { curl_free(text); }
};
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Called by libcurl several times a second, also while it waits for the
// server: a non-zero answer ends the transfer.
// The URL path of the folder: one escaped segment per level, so that curl
// enters each in turn (a first "/" level becomes "%2F", the server's root).
bool folderPath(CURL* handle, const std::string& directory, std::string& path) {
  for (const std::string& level : ftpFolderLevels(directory)) {
    std::unique_ptr<char, CurlTextFree> escaped(
        curl_easy_escape(handle, level.c_str(), static_cast<int>(level.size())));
    if (!escaped) return false;
    path += escaped.get();
    path += '/';
  }
  return true;
}

// Why curl failed, in one line: its own detail when it gave one.
std::string failureText(CURLcode result, const char* detail, const FtpUploadRequest& request) {
  if (result == CURLE_ABORTED_BY_CALLBACK) return "the program stopped before the upload ended";
  std::string text = detail[0] != '\0' ? detail : curl_easy_strerror(result);
  if (result == CURLE_REMOTE_ACCESS_DENIED && !request.directory.empty()) {
    return "the folder \"" + request.directory + "\" could not be entered or made on the server (" + text +
           ")";
  }
  return text;
}

void setFailure(std::string* failure, const std::string& text) {
  if (failure != nullptr) *failure = text;
}

int checkAbandoned(void* abandon, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  const auto* flag = static_cast<const std::atomic<bool>*>(abandon);
  return flag != nullptr && flag->load() ? 1 : 0;
}

}  // namespace

bool ftpPutFile(const FtpUploadRequest& request, const FtpUploadOptions& options, std::string* failure) {
  static std::once_flag curlReady;
  std::call_once(curlReady, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(request.localPath.c_str(), "rb"));
  if (!file) {
    setFailure(failure, "the file cannot be read");
    return false;
  }
  std::unique_ptr<CURL, CurlCloser> curl(curl_easy_init());
  if (!curl) {
    setFailure(failure, "libcurl could not be started");
    return false;
  }
  CURL* handle = curl.get();

  // The names are escaped so that "#", "?" or "%" stay part of them.
  std::string path;
  std::unique_ptr<char, CurlTextFree> name(
      curl_easy_escape(handle, request.remoteName.c_str(), static_cast<int>(request.remoteName.size())));
  if (!name || !folderPath(handle, request.directory, path)) {
    setFailure(failure, "out of memory");
    return false;
  }
  const std::string url =
      "ftp://" + request.host + ":" + std::to_string(options.port) + "/" + path + name.get();

  char detail[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_USERNAME, request.user.c_str());
  curl_easy_setopt(handle, CURLOPT_PASSWORD, request.password.c_str());
  // One CWD per level; a level that is missing is made (MKD) and entered.
  curl_easy_setopt(handle, CURLOPT_FTP_FILEMETHOD, static_cast<long>(CURLFTPMETHOD_MULTICWD));
  curl_easy_setopt(handle, CURLOPT_FTP_CREATE_MISSING_DIRS, static_cast<long>(CURLFTP_CREATE_DIR_RETRY));
  curl_easy_setopt(handle, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(handle, CURLOPT_READDATA, file.get());
  curl_easy_setopt(handle, CURLOPT_TRANSFERTEXT, 1L);
  // Passive mode is curl's default as long as no active port is set.
  curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
  // The connect time-out covers the greeting and the login as well.
  curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, static_cast<long>(options.connectTimeout.count()));
  curl_easy_setopt(handle, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(options.idleTimeout.count()));
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.idleTimeout.count()));
  curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, checkAbandoned);
  curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(options.abandon));
  curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
  const CURLcode result = curl_easy_perform(handle);
  if (result != CURLE_OK) setFailure(failure, failureText(result, detail, request));
  return result == CURLE_OK;
}
