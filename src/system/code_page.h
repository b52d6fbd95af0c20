// The platform's converters for the Windows code pages the simulator writes
// its texts in: iconv on Linux, MultiByteToWideChar on Windows. One character
// at a time, so that both platforms report the same characters and the same
// gaps. Any thread.
#pragma once

#include <cstddef>
#include <string>

// What `bytes` (one or two bytes) stand for in Windows code page `codePage`
// (932, 1252, ...), as UTF-8 in `utf8`: one character, or for two bytes that
// are no pair, the characters of each. False when the converter refuses the
// bytes (no character, an incomplete pair) or does not know the code page;
// `utf8` is then empty.
bool convertCodePageCharacter(unsigned codePage, const unsigned char* bytes, std::size_t length,
                              std::string& utf8);
