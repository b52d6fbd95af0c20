// The simulator's texts (player names, host names, track texts, chat) as
// people read them: the game's byte strings decoded to UTF-8, with their
// colour codes kept apart as runs. The one decoder for every page, report and
// console line this program shows; the stats file keeps the game's bytes.
// Pure functions, any thread.
//
// The rules, in the order they apply to each position of the text:
//  - Control characters (below 0x20, and 0x7F) are left out first.
//  - In a two-byte code page a lead byte takes the next byte as its trail,
//    even where that is "^". A lead byte at the end, or a trail the code page
//    has no character for, gives U+FFFD; an ASCII byte after the lead is then
//    read again on its own.
//  - "^0".."^7" start a run in that colour, "^8" and "^9" a run in the
//    default colour. "^^" followed by a digit is a "^" and a colour code.
//  - "^L" "^G" "^C" "^E" "^T" "^B" "^J" "^S" "^K" "^H" switch the code page
//    (Windows 1252 1253 1251 1250 1254 1257 932 936 949 950) until the next
//    switch; they show nothing.
//  - "^v" | "^a" * "^c" : "^d" \ "^s" / "^q" ? "^t" " "^l" < "^r" > "^h" #
//    "^^" ^. Any other "^" stays as it is.
//  - Bytes 0x20-0x7E are ASCII in every code page; a byte or pair from 0x80 up
//    is the code page's character, U+FFFD where it has none (including what
//    converters give as C1 controls or private-use characters).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The game's code pages, numbered as the protocol's language ids (the low
// four bits of a message's code page byte since 0.8C27).
enum class GameCodePage : std::uint8_t {
  kLatin1 = 0,              // ^L, Windows-1252: where every text starts
  kCentralEuropean = 1,     // ^E, Windows-1250
  kTurkish = 2,             // ^T, Windows-1254
  kBaltic = 3,              // ^B, Windows-1257
  kJapanese = 4,            // ^J, 932 (two-byte)
  kCyrillic = 5,            // ^C, Windows-1251
  kGreek = 6,               // ^G, Windows-1253
  kTraditionalChinese = 7,  // ^H, 950 (two-byte)
  kSimplifiedChinese = 8,   // ^S, 936 (two-byte)
  kKorean = 9,              // ^K, 949 (two-byte)
};

// The code page of a message from its code page byte; nothing for a value
// the protocol does not define.
std::optional<GameCodePage> messageCodePage(std::uint8_t codePageByte);

// The Windows code page number (1252, 932, ...).
unsigned windowsCodePage(GameCodePage page);

// The language tag of text in a code page of one language's script ("ja",
// "ko", "zh-Hans", "zh-Hant"); empty for the code pages several languages
// share.
const char* codePageLanguage(GameCodePage page);

// One stretch of text in one colour and code page. `colour` is 0-7, or -1
// for the default colour; `page` is the code page it was written in, which
// tells the language of Chinese, Japanese and Korean text (their characters
// share code points but not their shapes); `text` is UTF-8 and never empty.
struct GameTextRun {
  int colour = -1;
  GameCodePage page = GameCodePage::kLatin1;
  std::string text;
};

// The text as runs of one colour and code page each, adjacent runs of the
// same colour and code page joined. `start` is the code page in force before
// any switch.
std::vector<GameTextRun> decodeGameText(std::string_view bytes, GameCodePage start = GameCodePage::kLatin1);

// The text as UTF-8 without its colours.
std::string gameTextUtf8(std::string_view bytes, GameCodePage start = GameCodePage::kLatin1);
