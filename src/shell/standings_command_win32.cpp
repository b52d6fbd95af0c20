// The standings command in the tray program, which has no console of its
// own: started from a console (or with its output redirected) it writes its
// lines there as the Linux program does; started from Explorer or a shortcut
// it shows what it did in one message box at the end, so a league organiser
// sees the outcome either way. The exit code is the same in both cases.
#include "shell/standings_command.h"

#include <windows.h>

#include <cstdio>

namespace {

bool leadsSomewhere(DWORD which) {
  const HANDLE handle = GetStdHandle(which);
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// The console of the program that started this one, when there is one.
bool attachToParentConsole() {
  if (!AttachConsole(ATTACH_PARENT_PROCESS)) return false;
  return std::freopen("CONOUT$", "w", stdout) != nullptr && std::freopen("CONOUT$", "w", stderr) != nullptr;
}

// The message box shows the problems and the files written; the read files
// are only counted, a season has many.
int runWithMessageBox(int argc, char** argv) {
  std::string problems;
  std::string written;
  int read = 0;
  const int code = runStandingsCommand(argc, argv, [&](bool problem, const std::string& line) {
    if (problem) {
      problems += line + "\n";
    } else if (line.compare(0, 6, "wrote ") == 0) {
      written += line.substr(6) + "\n";
    } else {
      ++read;
    }
  });
  std::string text;
  if (code == 0) text = std::to_string(read) + " stats files read. The standings were written:\n" + written;
  if (!problems.empty()) text += (text.empty() ? "" : "\n") + problems;
  MessageBoxA(nullptr, text.c_str(), "Tarnbeck standings", code == 0 ? MB_ICONINFORMATION : MB_ICONERROR);
  return code;
}

}  // namespace

int runStandingsCommandWithoutConsole(int argc, char** argv) {
  if (!(leadsSomewhere(STD_OUTPUT_HANDLE) || leadsSomewhere(STD_ERROR_HANDLE)) && !attachToParentConsole())
    return runWithMessageBox(argc, argv);
  return runStandingsCommand(argc, argv, [](bool problem, const std::string& line) {
    std::FILE* stream = problem ? stderr : stdout;
    std::fprintf(stream, "%s\n", line.c_str());
    std::fflush(stream);
  });
}
