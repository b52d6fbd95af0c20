// "tarnbeck --standings SEASON.ini [OUTDIR]": the season's standings from its
// saved stats files, without the rest of the program (no lock, no settings
// file). Main thread.
#pragma once

#include <cstdio>

// True when the command line asks for standings.
bool isStandingsCommand(int argc, char** argv);

// Writes standings.html and standings.json and returns the exit code: 0 when
// they were written; 2 when the arguments are wrong or the season file cannot
// be read or names no round (a line naming the file and its line on err); 1
// when they cannot be written. One line per stats file read goes to out, the
// files left out and other problems to err.
int runStandingsCommand(int argc, char** argv, std::FILE* out, std::FILE* err);
