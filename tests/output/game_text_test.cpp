// The game's texts decoded to UTF-8: names in every code page the game
// switches to, switches mixed in one name, escapes beside colour codes, a
// two-byte character cut off at the end of a name field and bytes a code page
// has no character for. The bytes come from the code pages' published tables;
// the same cases run against iconv on Linux and MultiByteToWideChar under Wine.
#include "output/game_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One decoding case: the game's bytes, the expected UTF-8, and the code page in force before any
// switch (Latin-1 unless given).
struct TextCase {
  const char* what;
  std::string bytes;
  std::string utf8;
  GameCodePage start = GameCodePage::kLatin1;
};

// A caret followed by a capital letter switches the code page for the bytes after it, and switches
// and colour codes leave no text. In the cut-name case, ^J and ten two-byte characters fill 22
// bytes, "a" is the 23rd, and a lead byte is the 24th; its missing trail gives one U+FFFD. In the
// control-character case, removal comes first: dropping 0x01 makes "^1" a colour code, which is
// then dropped too, as are 0x7F and the tab.
const TextCase kCodePageCases[] = {
    {"Latin-1 is where a text starts", "Ren\xE9 M\xFCller \x80", "René Müller €"},
    {"^L Latin-1 switched to", "^LJos\xE9", "José"},
    {"^C Cyrillic", "^C\xC8\xE2\xE0\xED", "Иван"},
    {"^E Central European", "^E\xA3ukasz \xAF\xF3\xB3\xE6", "Łukasz Żółć"},
    {"^G Greek", "^G\xC3\xE9\xFE\xF1\xE3\xEF\xF2", "Γιώργος"},
    {"^T Turkish", "^T\xDE\xFCkr\xFC Yi\xF0it \xFD", "Şükrü Yiğit ı"},
    {"^B Baltic", "^BJ\xE2nis \xD0\x61r\xFBnas", "Jānis Šarūnas"},
    {"^J Japanese", "^J\x8E\x52\x93\x63\x91\xBE\x98\x59", "山田太郎"},
    {"^J half-width katakana are single bytes", "^J\xB1\xB2", "ｱｲ"},
    {"^J trail bytes that are \\ and ^ in ASCII", "^J\x83\x5C\x95\x5C\x83^1", "ソ表タ1"},
    {"^K Korean", "^K\xB1\xE8\xB9\xCE\xBC\xF6", "김민수"},
    {"^S Simplified Chinese", "^S\xCD\xF5\xCE\xB0", "王伟"},
    {"^H Traditional Chinese", "^H\xB3\xAF\xA4j\xA4\xE5", "陳大文"},
    {"^H trail byte ^", "^H\xA1^", "）"},
    {"a message's own code page", "\xC8\xE2\xE0\xED", "Иван", GameCodePage::kCyrillic},
    {"... until a switch", "\x8E\x52^L\xE9", "山é", GameCodePage::kJapanese},
    {"switches mixed in one name", "^C\xC4^L\xC4^G\xC4^E\xA3^J\x8E\x52^K\xB1\xE8^Lx", "ДÄΔŁ山김x"},
    {"every switch holds until the next", "^C\xE0^1\xE0^v\xE0", "аа|а"},
    {"a two-byte character cut at the end of a 24-byte name",
     "^J\x8E\x52\x93\x63\x8E\x52\x93\x63\x8E\x52\x93\x63\x8E\x52\x93\x63\x8E\x52\x93\x63"
     "a\x8E",
     "山田山田山田山田山田a\xEF\xBF\xBD"},
    {"a lead byte takes ^ as its trail", "^J\x8E^1", "賛1"},
    {"a lead byte with an ASCII byte that is no trail", "^J\x8E\x31x",
     "\xEF\xBF\xBD"
     "1x"},
    {"a lead byte with a trail that gives no character", "^K\xB0\xFFx", "\xEF\xBF\xBDx"},
    {"the user-defined rows of 949", "^K\xC9\xA1", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"Windows-1252 has nothing at 0x81", "a\x81z", "a\xEF\xBF\xBDz"},
    {"Windows-1253 has nothing at 0xAA", "^G\xAA\xC1", "\xEF\xBF\xBDΑ"},
    {"Windows-1251 has nothing at 0x98", "^C\x98\xC0", "\xEF\xBF\xBDА"},
    {"Windows-1257 has nothing at 0xA1", "^B\xA1", "\xEF\xBF\xBD"},
    {"932 has nothing at 0xFD", "^J\xFDx", "\xEF\xBF\xBDx"},
    {"escapes", "a^vb^ac^cd^de^sf^qg^th^li^rj^hk^^l", "a|b*c:d\\e/f?g\"h<i>j#k^l"},
    {"unknown codes stay", "^z^V^ ^", "^z^V^ ^"},
    {"control characters go before codes are read",
     "^\x01"
     "1x\x7F\ty",
     "xy"},
    {"empty", "", ""},
};

// gameTextUtf8 gives the text alone, with colour codes dropped, starting each case in its own
// page.
TEST(GameText, NamesInEveryCodePage) {
  for (const TextCase& c : kCodePageCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(gameTextUtf8(c.bytes, c.start), c.utf8);
  }
}

struct RunsCase {
  const char* what;
  std::string bytes;
  std::vector<GameTextRun> runs;
};

// decodeGameText starts in Latin-1 with colour -1, the default. A run ends where the colour or the
// page changes. ^8 and ^9 return to the default, so "y" and "z" stay one run. Runs without text
// are left out.
TEST(GameText, ColourCodesGiveRuns) {
  // Short aliases for the pages in the expected runs.
  const GameCodePage L = GameCodePage::kLatin1, C = GameCodePage::kCyrillic, J = GameCodePage::kJapanese;
  const RunsCase cases[] = {
      {"no colour", "abc", {{-1, L, "abc"}}},
      {"colours 0-7", "^0a^7b", {{0, L, "a"}, {7, L, "b"}}},
      {"^8 and ^9 are the default colour", "^1x^8y^9z", {{1, L, "x"}, {-1, L, "yz"}}},
      {"escapes beside colours", "^1^v^2^^^3^d", {{1, L, "|"}, {2, L, "^"}, {3, L, "\\"}}},
      {"^^ before a digit is ^ and a colour", "^^1x", {{-1, L, "^"}, {1, L, "x"}}},
      {"^^^1", "^^^1x", {{-1, L, "^"}, {1, L, "x"}}},
      {"switches between colours", "^1^C\xC8^2^L\xC8", {{1, C, "И"}, {2, L, "È"}}},
      {"a switch in one colour starts a run", "^1^C\xC8^L\xC8", {{1, C, "И"}, {1, L, "È"}}},
      {"a switch with no text after it is no run", "^C^1a^L", {{1, C, "a"}}},
      {"empty runs are left out", "^1^2^3", {}},
      {"same colour twice is one run", "^1a^1b^C^Cc", {{1, L, "ab"}, {1, C, "c"}}},
      {"a colour code after a two-byte character", "^J\x8E\x52^4\x93\x63", {{-1, J, "山"}, {4, J, "田"}}},
  };
  for (const RunsCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<GameTextRun> runs = decodeGameText(c.bytes);
    ASSERT_EQ(runs.size(), c.runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].colour, c.runs[i].colour) << i;
      EXPECT_EQ(runs[i].page, c.runs[i].page) << i;
      EXPECT_EQ(runs[i].text, c.runs[i].text) << i;
    }
  }
}

// 0x35 & 0x0F is 5, so it decodes as Cyrillic like 5 itself. 10 and 0x0F lie outside 0 to 9 and
// give nullopt. For each page, the Windows code page number and the language tag are fixed too;
// the tag is empty for the single-byte pages.
TEST(GameText, MessageCodePageByte) {
  const struct {
    std::uint8_t byte;
    std::optional<GameCodePage> page;
    unsigned windows;
    const char* language;
  } cases[] = {
      {0, GameCodePage::kLatin1, 1252, ""},
      {1, GameCodePage::kCentralEuropean, 1250, ""},
      {2, GameCodePage::kTurkish, 1254, ""},
      {3, GameCodePage::kBaltic, 1257, ""},
      {4, GameCodePage::kJapanese, 932, "ja"},
      {5, GameCodePage::kCyrillic, 1251, ""},
      {6, GameCodePage::kGreek, 1253, ""},
      {7, GameCodePage::kTraditionalChinese, 950, "zh-Hant"},
      {8, GameCodePage::kSimplifiedChinese, 936, "zh-Hans"},
      {9, GameCodePage::kKorean, 949, "ko"},
      {0x35, GameCodePage::kCyrillic, 1251, ""},  // the high bits are not the code page
      {10, std::nullopt, 0, ""},
      {0x0F, std::nullopt, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.byte));
    EXPECT_EQ(messageCodePage(c.byte), c.page);
    // The Windows number and language are checked only for bytes that name a page.
    if (c.page) {
      EXPECT_EQ(windowsCodePage(*c.page), c.windows);
      EXPECT_STREQ(codePageLanguage(*c.page), c.language);
    }
  }
}

// Every single byte and every pair in every code page: the text is always
// valid UTF-8, whatever the converter answers.
bool isValidUtf8(const std::string& text) {
  // Walks the text one sequence at a time, taking each length from the lead byte. Bytes 0x80 to
  // 0xC1 get length 0, since continuation bytes cannot lead and C0 and C1 only start overlong
  // two-byte forms.
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80                    ? 1
                               : lead >= 0xF0 && lead <= 0xF4 ? 4
                               : lead >= 0xE0                 ? 3
                               : lead >= 0xC2                 ? 2
                                                              : 0;
    // Leads F5 to FF fall into the length-3 branch, so the second condition refuses them. A
    // sequence running past the end is refused as well.
    if (length == 0 || (lead >= 0xF0 && length != 4) || i + length > text.size()) return false;
    // 0x7F >> length keeps the lead's payload bits: 0x1F for two bytes, 0x0F for three, 0x07 for
    // four.
    unsigned long code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    // The smallest code for each length refuses overlong forms: E0 80 80 decodes to 0, below
    // 0x800, and fails. Codes past 0x10FFFF and the surrogates D800 to DFFF fail too.
    const unsigned long smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

// Each byte from 0x80 up alone, and with every trail, decoded one by one.
std::vector<std::string> everyByteAndPair(GameCodePage page) {
  std::vector<std::string> texts;
  // Each of 128 lead bytes gives one single-byte text plus 224 pairs with trails 0x20 to 0xFF.
  // That is 225 texts per lead and 28800 per page; trails below 0x20 are not tried.
  for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
    texts.push_back(gameTextUtf8(std::string(1, static_cast<char>(lead)), page));
    for (unsigned trail = 0x20; trail <= 0xFF; ++trail) {
      texts.push_back(gameTextUtf8(std::string{static_cast<char>(lead), static_cast<char>(trail)}, page));
    }
  }
  return texts;
}

std::uint64_t fnv1a(const std::vector<std::string>& texts) {
  // The 64-bit FNV-1a offset basis and prime.
  std::uint64_t hash = 14695981039346656037ull;
  for (const std::string& text : texts) {
    // A '\n' after each text keeps the boundaries in the hash: "ab" then "c" hashes differently
    // from "a" then "bc".
    for (char c : text + '\n') hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  }
  return hash;
}

// Every byte and pair of every code page gives valid UTF-8, and the same
// characters from iconv and from MultiByteToWideChar: the digests were taken
// on Linux and hold under Wine (288000 decodings, every one the same).
TEST(GameText, EveryByteAndPairIsValidUtf8AndTheSameOnEveryPlatform) {
  // By code page number: a converter whose table changes shows here.
  const std::uint64_t kDigests[10] = {
      0x149304BF0F044853ull,  // 1252
      0x94410EB82EC82532ull,  // 1250
      0x60F4FE423FCB8195ull,  // 1254
      0xFCC42EB7509C428Full,  // 1257
      0x7440B6353B88A54Dull,  // 932
      0xC42D5F385930C324ull,  // 1251
      0x6856E6924644B261ull,  // 1253
      0x2472284A6D98D283ull,  // 950
      0xA0E7AFEA4FBF495Dull,  // 936
      0xF7D0ECD022EDE6FAull,  // 949
  };
  // The index is cast straight to GameCodePage, so kDigests follows the enum's order. The trace
  // names each page by its Windows number.
  for (unsigned page = 0; page < 10; ++page) {
    SCOPED_TRACE(windowsCodePage(static_cast<GameCodePage>(page)));
    const std::vector<std::string> texts = everyByteAndPair(static_cast<GameCodePage>(page));
    for (const std::string& text : texts) {
      ASSERT_TRUE(isValidUtf8(text)) << text;
      // No input vanishes: each one yields at least one character or a replacement.
      ASSERT_FALSE(text.empty());
    }
    // One digest stands for all 28800 texts of a page, so a mismatch shows which page changed but
    // not which byte.
    EXPECT_EQ(fnv1a(texts), kDigests[page]);
  }
}

}  // namespace
