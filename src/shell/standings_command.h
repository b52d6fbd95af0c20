// "tarnbeck --standings SEASON.ini [OUTDIR]": the season's standings from its
// saved stats files, without the rest of the program (no lock, no settings
// file). Main thread.
#pragma once

#include <functional>
#include <string>

// True when the command line asks for standings.
bool isStandingsCommand(int argc, char** argv);

// Where the command's lines go: problem false for one line per stats file
// read and per file written, true for files left out, other problems and the
// error that ends the command.
using StandingsOutput = std::function<void(bool problem, const std::string& line)>;

// Writes standings.html and standings.json and returns the exit code: 0 when
// they were written; 2 when the arguments are wrong or the season file cannot
// be read or names no round (a line naming the file and its line); 1 when
// they cannot be written.
int runStandingsCommand(int argc, char** argv, const StandingsOutput& output);

// The Windows tray program's way to run it: lines to the standard output and
// error when they lead somewhere (redirected, or a console to attach to),
// otherwise one message box with the outcome when it is done.
int runStandingsCommandWithoutConsole(int argc, char** argv);
