// The code page converter on MultiByteToWideChar: invalid bytes are refused
// (MB_ERR_INVALID_CHARS) and the UTF-16 result is written as UTF-8 here.
#include "system/code_page.h"

#include <windows.h>

namespace {

// UTF-16 to UTF-8; false for a lone surrogate.
bool appendUtf8(const wchar_t* units, int count, std::string& utf8) {
  for (int i = 0; i < count; ++i) {
    unsigned long code = static_cast<unsigned short>(units[i]);
    // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < count) {
      const unsigned long low = static_cast<unsigned short>(units[i + 1]);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      ++i;
    } else if (code >= 0xD800 && code <= 0xDFFF) {
      return false;
    }
    // Standard UTF-8 lengths: under 0x80 one byte, under 0x800 two, under 0x10000 three, otherwise
    // four; 0xE9 becomes C3 A9.
    if (code < 0x80) {
      utf8 += static_cast<char>(code);
    } else if (code < 0x800) {
      utf8 += static_cast<char>(0xC0 | (code >> 6));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      utf8 += static_cast<char>(0xE0 | (code >> 12));
      utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      utf8 += static_cast<char>(0xF0 | (code >> 18));
      utf8 += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return true;
}

}  // namespace

bool convertCodePageCharacter(unsigned codePage, const unsigned char* bytes, std::size_t length,
                              std::string& utf8) {
  utf8.clear();
  if (length == 0 || length > 2) return false;
  // Four units give each of the at most two input bytes room for two units.
  wchar_t units[4];
  const int count = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(bytes),
                                        static_cast<int>(length), units, 4);
  // A count of zero covers refused bytes, an unknown code page and a buffer too small; utf8 is
  // cleared so a partial result never leaks out.
  if (count <= 0 || !appendUtf8(units, count, utf8)) {
    utf8.clear();
    return false;
  }
  return true;
}
