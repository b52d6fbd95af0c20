// The game's text decoder on any bytes: the first byte picks the code page in
// force at the start (as a message's code page byte does), the rest is the
// text, read where libFuzzer put it so that a read past its end is caught.
// The UTF-8 is valid and free of control characters, every byte gives at most
// one character, the runs (each a change of colour or code page) join to the
// plain text, and ASCII text without codes comes out as it went in.
#include "output/game_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void require(bool condition) {
  if (!condition) std::abort();
}

// Valid UTF-8 of characters a page may show: no control characters, C0 or
// C1, no surrogates, nothing beyond U+10FFFF, shortest forms only.
bool isShowableUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = 0;
    if (lead < 0x80) {
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
    } else {
      return false;
    }
    if (i + length > text.size()) return false;
    unsigned long code = length == 1 ? lead : lead & (0x7Fu >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return false;
    i += length;
  }
  return true;
}

bool isPlainAscii(std::string_view text) {
  for (char c : text) {
    if (c < 0x20 || c > 0x7E || c == '^') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const GameCodePage start = messageCodePage(data[0]).value_or(GameCodePage::kLatin1);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  const std::string plain = gameTextUtf8(text, start);
  require(isShowableUtf8(plain));
  // One character of at most four bytes for a pair, of three for a byte.
  require(plain.size() <= 3 * text.size());
  if (isPlainAscii(text)) require(plain == text);

  const std::vector<GameTextRun> runs = decodeGameText(text, start);
  std::string joined;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    require(!runs[i].text.empty());
    require(runs[i].colour >= -1 && runs[i].colour <= 7);
    require(static_cast<unsigned>(runs[i].page) < 10);
    if (i > 0) require(runs[i].colour != runs[i - 1].colour || runs[i].page != runs[i - 1].page);
    joined += runs[i].text;
  }
  require(joined == plain);
  return 0;
}
