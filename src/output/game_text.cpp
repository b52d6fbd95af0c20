// The game's texts decoded to UTF-8. What each byte and pair of a code page
// stands for is asked of the platform's converter once and kept: the single
// bytes of a code page when it is first used, the pairs of a lead byte when
// that lead byte is first met.
#include "output/game_text.h"

#include "system/code_page.h"

#include <array>
#include <memory>
#include <mutex>

namespace {

constexpr std::size_t kCodePageCount = 10;
const char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

// One character as UTF-8; length 0 where the code page has none.
struct Glyph {
  std::uint8_t length = 0;
  char bytes[4] = {};
};

// The code point of a converter's answer when it is exactly one character a
// page can show: control characters, C1 controls, surrogates and the private
// use area (where Windows puts the bytes a code page leaves undefined) are
// not.
Glyph glyphOf(const std::string& utf8) {
  Glyph glyph;
  const auto* p = reinterpret_cast<const unsigned char*>(utf8.data());
  const std::size_t size = utf8.size();
  if (size == 0 || size > 4) return glyph;
  const std::size_t expected = p[0] < 0x80 ? 1 : p[0] >= 0xF0 ? 4 : p[0] >= 0xE0 ? 3 : p[0] >= 0xC2 ? 2 : 0;
  if (expected != size || p[0] > 0xF4) return glyph;
  unsigned long code = size == 1 ? p[0] : p[0] & (0x7F >> size);
  for (std::size_t i = 1; i < size; ++i) {
    if ((p[i] & 0xC0) != 0x80) return glyph;
    code = (code << 6) | (p[i] & 0x3F);
  }
  const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
  if (code < smallest[size] || code > 0x10FFFF) return glyph;
  if (code < 0x20 || (code >= 0x7F && code <= 0x9F)) return glyph;
  if ((code >= 0xD800 && code <= 0xDFFF) || (code >= 0xE000 && code <= 0xF8FF)) return glyph;
  glyph.length = static_cast<std::uint8_t>(size);
  for (std::size_t i = 0; i < size; ++i) glyph.bytes[i] = utf8[i];
  return glyph;
}

// A byte from 0x80 up is a lead byte where it is no character alone but
// starts a pair that is one. Converters disagree on the bytes a code page
// leaves unused (iconv calls some of them lead bytes, Windows maps them to the
// private use area), so lead bytes are decided from the characters alone.
class CodePageCharacters {
 public:
  explicit CodePageCharacters(unsigned codePage) : codePage_(codePage) {
    std::string utf8;
    for (unsigned byte = 0x80; byte <= 0xFF; ++byte) {
      const auto single = static_cast<unsigned char>(byte);
      if (convertCodePageCharacter(codePage, &single, 1, utf8)) singles_[byte] = glyphOf(utf8);
    }
  }

  const Glyph& single(unsigned char byte) const { return singles_[byte]; }

  bool isLeadByte(unsigned char byte) {
    if (singles_[byte].length != 0) return false;
    findPairs(byte);
    return startsPairs_[byte];
  }

  // Only for a lead byte.
  const Glyph& pair(unsigned char lead, unsigned char trail) {
    findPairs(lead);
    return pairs_[lead][trail];
  }

 private:
  void findPairs(unsigned char lead) {
    std::call_once(pairsFound_[lead], [&] {
      pairs_[lead] = std::make_unique<Glyph[]>(256);
      std::string utf8;
      for (unsigned trail = 0x20; trail <= 0xFF; ++trail) {
        const unsigned char bytes[2] = {lead, static_cast<unsigned char>(trail)};
        if (!convertCodePageCharacter(codePage_, bytes, 2, utf8)) continue;
        pairs_[lead][trail] = glyphOf(utf8);
        if (pairs_[lead][trail].length != 0) startsPairs_[lead] = true;
      }
    });
  }

  const unsigned codePage_;
  std::array<Glyph, 256> singles_{};
  std::array<std::once_flag, 256> pairsFound_;
  std::array<std::unique_ptr<Glyph[]>, 256> pairs_;
  std::array<bool, 256> startsPairs_{};  // written once, under pairsFound_
};

CodePageCharacters& charactersOf(GameCodePage page) {
  static std::array<std::once_flag, kCodePageCount> made;
  static std::array<std::unique_ptr<CodePageCharacters>, kCodePageCount> pages;
  // A value from outside the enumeration is read as the starting code page.
  const auto index = static_cast<std::size_t>(page) < kCodePageCount ? static_cast<std::size_t>(page) : 0;
  std::call_once(made[index], [&] {
    pages[index] = std::make_unique<CodePageCharacters>(windowsCodePage(static_cast<GameCodePage>(index)));
  });
  return *pages[index];
}

// The letters of the code page switches, by code page number.
const char kSwitchLetters[kCodePageCount + 1] = "LETBJCGHSK";

std::optional<GameCodePage> switchedCodePage(char letter) {
  for (std::size_t i = 0; i < kCodePageCount; ++i) {
    if (kSwitchLetters[i] == letter) return static_cast<GameCodePage>(i);
  }
  return std::nullopt;
}

// The characters the game writes as "^" and a letter.
char escapedCharacter(char code) {
  static const char kEscapes[][2] = {{'v', '|'}, {'a', '*'}, {'c', ':'}, {'d', '\\'}, {'s', '/'}, {'q', '?'},
                                     {'t', '"'}, {'l', '<'}, {'r', '>'}, {'h', '#'},  {'^', '^'}};
  for (const auto& escape : kEscapes) {
    if (escape[0] == code) return escape[1];
  }
  return 0;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

class Decoder {
 public:
  Decoder(std::string_view text, GameCodePage start)
      : text_(withoutControls(text)), pageNumber_(start), page_(&charactersOf(start)) {}

  std::vector<GameTextRun> decode() {
    while (at_ < text_.size()) {
      if (!takePair() && !takeCode()) takeSingle();
    }
    return std::move(runs_);
  }

 private:
  static std::string withoutControls(std::string_view text) {
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
      const auto code = static_cast<unsigned char>(c);
      if (code >= 0x20 && code != 0x7F) kept += c;
    }
    return kept;
  }

  unsigned char byteAt(std::size_t i) const { return static_cast<unsigned char>(text_[i]); }

  void append(const char* bytes, std::size_t length) {
    if (runs_.empty() || runs_.back().colour != colour_ || runs_.back().page != pageNumber_) {
      runs_.push_back(GameTextRun{colour_, pageNumber_, std::string()});
    }
    runs_.back().text.append(bytes, length);
  }
  void append(const Glyph& glyph) {
    if (glyph.length == 0) {
      append(kReplacement, 3);
    } else {
      append(glyph.bytes, glyph.length);
    }
  }

  // A lead byte of a two-byte code page with its trail.
  bool takePair() {
    const unsigned char lead = byteAt(at_);
    if (lead < 0x80 || !page_->isLeadByte(lead)) return false;
    if (at_ + 1 == text_.size()) {
      append(kReplacement, 3);
      ++at_;
      return true;
    }
    const unsigned char trail = byteAt(at_ + 1);
    const Glyph& glyph = page_->pair(lead, trail);
    append(glyph);
    // A rejected ASCII trail is read again: it may be text or a code.
    at_ += glyph.length == 0 && trail < 0x80 ? 1 : 2;
    return true;
  }

  // "^" with a colour, a code page switch or an escaped character.
  bool takeCode() {
    if (text_[at_] != '^' || at_ + 1 == text_.size()) return false;
    const char code = text_[at_ + 1];
    if (isDigit(code)) {
      colour_ = code >= '8' ? -1 : code - '0';
    } else if (code == '^' && at_ + 2 < text_.size() && isDigit(text_[at_ + 2])) {
      // Colours are read before escapes: "^^1" is a "^" and colour 1.
      append("^", 1);
      ++at_;
      return true;
    } else if (const char escaped = escapedCharacter(code)) {
      append(&escaped, 1);
    } else if (const auto page = switchedCodePage(code)) {
      pageNumber_ = *page;
      page_ = &charactersOf(*page);
    } else {
      return false;
    }
    at_ += 2;
    return true;
  }

  void takeSingle() {
    const unsigned char byte = byteAt(at_++);
    if (byte < 0x80) {
      const char c = static_cast<char>(byte);
      append(&c, 1);
    } else {
      append(page_->single(byte));
    }
  }

  const std::string text_;
  GameCodePage pageNumber_;
  CodePageCharacters* page_;
  std::size_t at_ = 0;
  int colour_ = -1;
  std::vector<GameTextRun> runs_;
};

}  // namespace

std::optional<GameCodePage> messageCodePage(std::uint8_t codePageByte) {
  const unsigned page = codePageByte & 0x0Fu;
  if (page >= kCodePageCount) return std::nullopt;
  return static_cast<GameCodePage>(page);
}

unsigned windowsCodePage(GameCodePage page) {
  static const unsigned kNumbers[kCodePageCount] = {1252, 1250, 1254, 1257, 932, 1251, 1253, 950, 936, 949};
  return kNumbers[static_cast<std::size_t>(page) % kCodePageCount];
}

const char* codePageLanguage(GameCodePage page) {
  switch (page) {
    case GameCodePage::kJapanese:
      return "ja";
    case GameCodePage::kKorean:
      return "ko";
    case GameCodePage::kSimplifiedChinese:
      return "zh-Hans";
    case GameCodePage::kTraditionalChinese:
      return "zh-Hant";
    default:
      return "";
  }
}

std::vector<GameTextRun> decodeGameText(std::string_view bytes, GameCodePage start) {
  return Decoder(bytes, start).decode();
}

std::string gameTextUtf8(std::string_view bytes, GameCodePage start) {
  std::string utf8;
  for (const GameTextRun& run : decodeGameText(bytes, start)) utf8 += run.text;
  return utf8;
}
