// Well-formedness and XPath checks on top of the platform's way of running xmllint.
#include "support/xml_check.h"

namespace {

// Characters above 0x7F come back from xmllint as two-byte UTF-8 sequences.
std::string utf8ToLatin1(const std::string& text) {
  std::string latin1;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Only the lead bytes 0xC2 and 0xC3 are folded; they cover U+0080 to U+00FF. Every other byte,
    // including longer sequences, is copied unchanged, and a lead byte at the very end is kept as
    // it is.
    if ((c == 0xC2 || c == 0xC3) && i + 1 < text.size()) {
      const unsigned char next = static_cast<unsigned char>(text[++i]);
      // The lead byte's low two bits become the top two bits: 0xC3 0xA4 gives (3 << 6) | 0x24 =
      // 0xE4.
      latin1 += static_cast<char>(((c & 0x03) << 6) | (next & 0x3F));
    } else {
      latin1 += static_cast<char>(c);
    }
  }
  return latin1;
}

}  // namespace

::testing::AssertionResult isWellFormedXml(const std::string& document) {
  const XmllintRun run = runXmllint(document, {"--noout"});
  if (!run.ran) return ::testing::AssertionFailure() << "xmllint could not be run: " << run.err;
  // Any message on stderr counts as a rejection even with exit code 0, so warnings fail the check
  // too.
  if (run.exitCode != 0 || !run.err.empty()) {
    return ::testing::AssertionFailure() << "xmllint rejects the document (exit " << run.exitCode << "):\n"
                                         << run.err << "\ndocument:\n"
                                         << document;
  }
  return ::testing::AssertionSuccess();
}

std::optional<std::string> xpathUtf8(const std::string& document, const std::string& expression) {
  // Wrapping the expression in string() makes xmllint print the value itself rather than
  // serialized nodes.
  const XmllintRun run = runXmllint(document, {"--xpath", "string(" + expression + ")"});
  if (!run.ran || run.exitCode != 0) return std::nullopt;
  std::string value = run.out;
  if (!value.empty() && value.back() == '\n') value.pop_back();  // xmllint ends the value with a line feed
  return value;
}

std::optional<std::string> xpathString(const std::string& document, const std::string& expression) {
  const std::optional<std::string> value = xpathUtf8(document, expression);
  if (!value) return std::nullopt;
  // Characters outside Latin-1 stay as their UTF-8 bytes.
  return utf8ToLatin1(*value);
}
