// FTP upload on Windows with WinINet: a direct session, a passive connection,
// the folder entered level by level (each one made when it is missing) and
// FtpPutFileA in ASCII mode, every handle closed on the way out. The calls run on a worker thread so the
// caller can give up after the time-outs even where WinINet itself would wait longer (Wine waits a fixed
// minute for a server that never answers).
#include "output/ftp_upload.h"

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace {

struct InternetHandleCloser {
  void operator()(HINTERNET handle) const { InternetCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetHandleCloser>;

enum class Stage { Connecting, Transferring, Done };

// Shared by the caller and the worker; the worker may outlive the call.
struct Transfer {
  FtpUploadRequest request;
  FtpUploadOptions options;
  std::mutex lock;
  std::condition_variable changed;
  Stage stage = Stage::Connecting;
  bool stored = false;
  std::string failure;

  void enter(Stage next, bool result = false, std::string why = std::string()) {
    std::lock_guard<std::mutex> guard(lock);
    stage = next;
    stored = result;
    failure = std::move(why);
    changed.notify_all();
  }
};

// Why the last WinINet call failed: the server's own reply when it sent one
// (it names the FTP code), else the error number.
std::string lastFailure(const char* what) {
  const DWORD error = GetLastError();
  std::string text = std::string(what) + " (WinINet error " + std::to_string(error) + ")";
  DWORD serverError = 0;
  char reply[512] = {};
  DWORD length = sizeof reply;
  if (InternetGetLastResponseInfoA(&serverError, reply, &length) && length > 0) {
    std::string line(reply, std::min<DWORD>(length, sizeof reply - 1));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' '))
      line.pop_back();
    for (char& c : line) {
      if (c == '\r' || c == '\n') c = ' ';
    }
    if (!line.empty()) text += ": " + line;
  }
  return text;
}

// Enters the folder one level at a time, making each level that cannot be
// entered; false with why when a level can be neither entered nor made.
bool enterFolder(HINTERNET connection, const std::string& directory, std::string& failure) {
  for (const std::string& level : ftpFolderLevels(directory)) {
    if (FtpSetCurrentDirectoryA(connection, level.c_str())) continue;
    if (!FtpCreateDirectoryA(connection, level.c_str()) ||
        !FtpSetCurrentDirectoryA(connection, level.c_str())) {
      failure = lastFailure(
          ("the folder \"" + directory + "\" could not be entered or made on the server").c_str());
      return false;
    }
  }
  return true;
}

void setTimeout(HINTERNET handle, DWORD option, std::chrono::seconds timeout) {
  DWORD milliseconds = static_cast<DWORD>(std::chrono::milliseconds(timeout).count());
  InternetSetOptionA(handle, option, &milliseconds, sizeof milliseconds);
}

bool putFile(Transfer& transfer, std::string& failure) {
  const FtpUploadRequest& request = transfer.request;
  const FtpUploadOptions& options = transfer.options;
  if (!std::ifstream(request.localPath, std::ios::binary).is_open()) {
    failure = "the file cannot be read";
    return false;
  }
  // No INTERNET_FLAG_ASYNC: without a status callback it would let every call
  // report success at once (Wine) while nothing is transferred.
  InternetHandle session(InternetOpenA("Tarnbeck", INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  if (!session) {
    failure = lastFailure("WinINet could not be started");
    return false;
  }
  setTimeout(session.get(), INTERNET_OPTION_CONNECT_TIMEOUT, options.connectTimeout);
  setTimeout(session.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, options.idleTimeout);
  setTimeout(session.get(), INTERNET_OPTION_SEND_TIMEOUT, options.idleTimeout);
  setTimeout(session.get(), INTERNET_OPTION_DATA_RECEIVE_TIMEOUT, options.idleTimeout);
  setTimeout(session.get(), INTERNET_OPTION_DATA_SEND_TIMEOUT, options.idleTimeout);

  InternetHandle connection(InternetConnectA(session.get(), request.host.c_str(), options.port,
                                             request.user.c_str(), request.password.c_str(),
                                             INTERNET_SERVICE_FTP, INTERNET_FLAG_PASSIVE, 0));
  if (!connection) {
    failure = lastFailure("the server could not be connected to or logged into");
    return false;
  }
  transfer.enter(Stage::Transferring);
  if (!enterFolder(connection.get(), request.directory, failure)) return false;
  if (!FtpPutFileA(connection.get(), request.localPath.c_str(), request.remoteName.c_str(),
                   FTP_TRANSFER_TYPE_ASCII, 0)) {
    failure = lastFailure("the file could not be stored");
    return false;
  }
  return true;
}

}  // namespace

bool ftpPutFile(const FtpUploadRequest& request, const FtpUploadOptions& options, std::string* failure) {
  auto transfer = std::make_shared<Transfer>();
  transfer->request = request;
  transfer->options = options;
  std::thread worker([transfer] {
    std::string why;
    const bool stored = putFile(*transfer, why);
    transfer->enter(Stage::Done, stored, std::move(why));
  });

  std::unique_lock<std::mutex> guard(transfer->lock);
  // Waits in short slices so that a stopping program is not kept waiting.
  auto waitFor = [&](std::chrono::seconds limit, auto reached) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!reached()) {
      if (options.abandon != nullptr && options.abandon->load()) return false;
      const auto now = std::chrono::steady_clock::now();
      if (now >= deadline) return false;
      transfer->changed.wait_for(guard, std::min<std::chrono::steady_clock::duration>(
                                            deadline - now, std::chrono::milliseconds(100)));
    }
    return true;
  };
  bool finished = waitFor(options.connectTimeout, [&] { return transfer->stage != Stage::Connecting; }) &&
                  waitFor(options.idleTimeout, [&] { return transfer->stage == Stage::Done; });
  bool stored = finished && transfer->stored;
  if (failure != nullptr && !stored) {
    if (finished) {
      *failure = transfer->failure;
    } else if (options.abandon != nullptr && options.abandon->load()) {
      *failure = "the program stopped before the upload ended";
    } else {
      *failure = "the server did not answer in time";
    }
  }
  guard.unlock();

  // A worker that is still waiting for the server ends on WinINet's own
  // time-outs; it owns everything it uses.
  if (finished) {
    worker.join();
  } else {
    worker.detach();
  }
  return stored;
}
