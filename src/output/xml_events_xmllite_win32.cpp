// The streaming XML parser on Windows: XmlLite's pull reader (part of Windows
// since XP SP3, loaded from xmllite.dll when first needed, as MinGW has no
// import library for it), its nodes handed on as events. A document type
// declaration is prohibited, so no entity is declared or expanded and nothing
// is fetched. XmlLite reads UTF-8 and UTF-16; Wine's refuses ISO-8859-1, the
// encoding of every stats file, so such a document's bytes are turned into
// UTF-8 (and its declaration with them) first. Any thread; one parse per sink.
#include "output/xml_events.h"

#include <objbase.h>
#include <shlwapi.h>
#include <windows.h>
#include <xmllite.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <memory>
#include <string>
#include <utility>

namespace {

// The nesting libxml2 allows without its "huge" option, so that both parsers
// take and refuse the same documents; a stats document nests eight deep.
constexpr UINT kMaxDepth = 256;

// XmlLite's answer to a document type declaration it was told to refuse.
const HRESULT kDtdProhibited = static_cast<HRESULT>(WC_E_DTDPROHIBITED);

template <typename T>
struct Released {
  void operator()(T* object) const {
    if (object) object->Release();
  }
};
template <typename T>
using ComPointer = std::unique_ptr<T, Released<T>>;

using CreateXmlReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

struct XmlLiteLibrary {
  HMODULE module = nullptr;
  CreateXmlReaderFunction create = nullptr;
};

// xmllite.dll stays loaded for the life of the program once it was found.
const XmlLiteLibrary& xmlLite() {
  static const XmlLiteLibrary library = [] {
    XmlLiteLibrary found;
    found.module = LoadLibraryA("xmllite.dll");
    if (found.module) {
      found.create = reinterpret_cast<CreateXmlReaderFunction>(
          reinterpret_cast<void*>(GetProcAddress(found.module, "CreateXmlReader")));
    }
    return found;
  }();
  return library;
}

std::string lowered(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool isLatin1Name(const std::string& encoding) {
  const std::string name = lowered(encoding);
  return name == "iso-8859-1" || name == "iso8859-1" || name == "iso_8859-1" || name == "latin1" ||
         name == "l1" || name == "iso-ir-100" || name == "cp819" || name == "ibm819" || name == "csisolatin1";
}

// Where the value of the declaration's encoding pseudo-attribute lies in
// bytes, as [begin, end); false when the document declares none.
bool declaredEncoding(std::string_view bytes, std::size_t& begin, std::size_t& end) {
  if (bytes.substr(0, 5) != "<?xml") return false;
  const std::size_t close = bytes.find("?>");
  const std::string_view declaration = bytes.substr(0, close);
  const std::size_t name = declaration.find("encoding");
  if (name == std::string_view::npos) return false;
  std::size_t at = name + 8;
  auto skipSpace = [&] {
    while (at < declaration.size() && std::isspace(static_cast<unsigned char>(declaration[at]))) ++at;
  };
  skipSpace();
  if (at >= declaration.size() || declaration[at] != '=') return false;
  ++at;
  skipSpace();
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return false;
  const std::size_t quoteEnd = declaration.find(declaration[at], at + 1);
  if (quoteEnd == std::string_view::npos) return false;
  begin = at + 1;
  end = quoteEnd;
  return true;
}

// The bytes as ISO-8859-1 in UTF-8, the declaration naming UTF-8 from the
// encoding's value on; line numbers stay those of the file.
std::string utf8FromLatin1(std::string_view bytes, std::size_t valueBegin, std::size_t valueEnd) {
  std::string utf8(bytes.substr(0, valueBegin));
  utf8 += "UTF-8";
  utf8.reserve(bytes.size() + bytes.size() / 8);
  for (std::size_t i = valueEnd; i < bytes.size(); ++i) {
    const unsigned char code = static_cast<unsigned char>(bytes[i]);
    if (code < 0x80) {
      utf8 += static_cast<char>(code);
    } else {
      utf8 += static_cast<char>(0xC0 | (code >> 6));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return utf8;
}

bool looksLikeUtf16(std::string_view bytes) {
  if (bytes.size() < 2) return false;
  const auto first = static_cast<unsigned char>(bytes[0]), second = static_cast<unsigned char>(bytes[1]);
  return (first == 0xFF && second == 0xFE) || (first == 0xFE && second == 0xFF) || first == 0 || second == 0;
}

bool validUtf8(std::string_view bytes) {
  return bytes.empty() || MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bytes.data(),
                                              static_cast<int>(bytes.size()), nullptr, 0) > 0;
}

// The line (from 1) of the first bytes that are not UTF-8; a sequence never
// spans a line break, so each line can be judged alone.
std::size_t lineOfInvalidUtf8(std::string_view bytes) {
  std::size_t line = 1;
  for (std::size_t start = 0; start < bytes.size(); ++line) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    if (!validUtf8(bytes.substr(start, end - start))) return line;
    start = end + 1;
  }
  return line;
}

// Where markup that may hold a '&' of its own (a comment, a CDATA section, a
// processing instruction) begins at `at`, the end of its close; else npos.
std::size_t endOfLiteralMarkup(std::string_view bytes, std::size_t at) {
  static constexpr std::pair<std::string_view, std::string_view> kLiteral[] = {
      {"<!--", "-->"}, {"<![CDATA[", "]]>"}, {"<?", "?>"}};
  for (const auto& [open, close] : kLiteral) {
    if (bytes.substr(at, open.size()) != open) continue;
    const std::size_t end = bytes.find(close, at + open.size());
    return end == std::string_view::npos ? bytes.size() : end + close.size();
  }
  return std::string_view::npos;
}

// The line (from 1) of the first reference to an entity other than XML's
// five and character references, 0 when there is none. With no document type
// no other entity can be declared; Wine's XmlLite passes such a reference on
// as text, where Windows' refuses it. A document type declaration ends the
// search: XmlLite refuses the whole document for it.
std::size_t lineOfUndeclaredEntity(std::string_view bytes, std::string& name) {
  static constexpr std::string_view kPredefined[] = {"amp", "lt", "gt", "quot", "apos"};
  std::size_t line = 1;
  for (std::size_t at = 0; at < bytes.size();) {
    if (bytes[at] == '<') {
      if (bytes.substr(at, 9) == "<!DOCTYPE") return 0;
      const std::size_t end = endOfLiteralMarkup(bytes, at);
      if (end != std::string_view::npos) {
        line += static_cast<std::size_t>(std::count(bytes.begin() + at, bytes.begin() + end, '\n'));
        at = end;
        continue;
      }
    }
    if (bytes[at] == '\n') ++line;
    if (bytes[at] == '&' && at + 1 < bytes.size() && bytes[at + 1] != '#') {
      const std::size_t end = bytes.find_first_of(";<&\n", at + 1);
      name.assign(bytes.substr(at + 1, (end == std::string_view::npos ? bytes.size() : end) - at - 1));
      if (std::find(std::begin(kPredefined), std::end(kPredefined), name) == std::end(kPredefined))
        return line;
    }
    ++at;
  }
  return 0;
}

// The document's bytes as XmlLite is to read them: UTF-16 as it is, UTF-8
// checked (Wine's XmlLite passes over bytes that are not UTF-8), ISO-8859-1
// converted. False, with the reason, for bytes no stats file has.
bool bytesForXmlLite(std::string_view bytes, std::string& forReader, std::string& error) {
  std::size_t begin = 0, end = 0;
  if (declaredEncoding(bytes, begin, end)) {
    const std::string encoding(bytes.substr(begin, end - begin));
    if (isLatin1Name(encoding)) {
      forReader = utf8FromLatin1(bytes, begin, end);
      return true;
    }
    const std::string name = lowered(encoding);
    if (name == "utf-16") {
      forReader.assign(bytes);
      return true;
    }
    if (name != "utf-8" && name != "utf8") {
      error = "not well-formed XML (the encoding " + encoding + " is not one this reader knows)";
      return false;
    }
  }
  if (!looksLikeUtf16(bytes) && !validUtf8(bytes)) {
    error = "not well-formed XML (line " + std::to_string(lineOfInvalidUtf8(bytes)) +
            ": the bytes are not UTF-8, the document's encoding)";
    return false;
  }
  forReader.assign(bytes);
  return true;
}

// False, with the reason, when the document refers to an entity it cannot
// have declared. UTF-16 is left to XmlLite.
bool refersOnlyToKnownEntities(std::string_view bytes, std::string& error) {
  std::string name;
  const std::size_t line = looksLikeUtf16(bytes) ? 0 : lineOfUndeclaredEntity(bytes, name);
  if (line == 0) return true;
  error = "not well-formed XML (line " + std::to_string(line) + ": the entity '" + name + "' is not defined)";
  return false;
}

std::string utf8FromWide(const wchar_t* text, UINT length) {
  if (text == nullptr || length == 0) return std::string();
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0)
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), size, nullptr, nullptr);
  return utf8;
}

// XmlLite's own words for an error where the system has them, else its code.
std::string errorText(HRESULT result) {
  char* buffer = nullptr;
  const DWORD length = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                                          FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                      xmlLite().module, static_cast<DWORD>(result), 0,
                                      reinterpret_cast<char*>(&buffer), 0, nullptr);
  std::string text;
  for (DWORD i = 0; i < length; ++i) {
    const bool space = buffer[i] == '\r' || buffer[i] == '\n' || buffer[i] == ' ';
    if (space && (text.empty() || text.back() == ' ')) continue;
    text += space ? ' ' : buffer[i];
  }
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == ' ' || text.back() == '.')) text.pop_back();
  char code[40];
  wsprintfA(code, "XmlLite error 0x%08lX", static_cast<unsigned long>(result));
  return text.empty() ? std::string(code) : text + " (" + code + ")";
}

// Pulls the reader's nodes and hands them to the sink.
class EventPump {
 public:
  EventPump(IXmlReader& reader, XmlEventSink& sink, std::size_t bytes)
      : reader_(reader), sink_(sink), maxNodes_(bytes) {}
  XmlParseOutcome run(std::string& error);

 private:
  // False when the sink stops the parse.
  bool deliver(XmlNodeType type);
  XmlParseOutcome malformed(const std::string& why, std::string& error);

  IXmlReader& reader_;
  XmlEventSink& sink_;
  std::size_t maxNodes_;
  std::size_t depth_ = 0;
  bool rootSeen_ = false;
};

bool EventPump::deliver(XmlNodeType type) {
  const wchar_t* text = nullptr;
  UINT length = 0;
  switch (type) {
    case XmlNodeType_Element: {
      reader_.GetLocalName(&text, &length);
      rootSeen_ = true;
      if (!sink_.startElement(utf8FromWide(text, length))) return false;
      // An empty element has no end node of its own.
      if (reader_.IsEmptyElement()) return sink_.endElement();
      ++depth_;
      return true;
    }
    case XmlNodeType_EndElement:
      --depth_;
      return sink_.endElement();
    case XmlNodeType_Text:
    case XmlNodeType_CDATA:
    case XmlNodeType_Whitespace:
      reader_.GetValue(&text, &length);
      return length == 0 || sink_.text(utf8FromWide(text, length));
    default:
      return true;
  }
}

XmlParseOutcome EventPump::malformed(const std::string& why, std::string& error) {
  UINT line = 0;
  reader_.GetLineNumber(&line);
  error = "not well-formed XML (line " + std::to_string(line) + ": " + why + ")";
  return XmlParseOutcome::Malformed;
}

XmlParseOutcome EventPump::run(std::string& error) {
  XmlNodeType type = XmlNodeType_None;
  HRESULT result;
  std::size_t nodes = 0;
  while ((result = reader_.Read(&type)) == S_OK) {
    if (type == XmlNodeType_DocumentType) {
      result = kDtdProhibited;
      break;
    }
    // A document has fewer nodes than bytes: a reader that hands out more
    // (Wine's XmlLite does so, forever, at the end of a file cut short) is
    // stopped, as is an end without a start.
    if (++nodes > maxNodes_ || (type == XmlNodeType_EndElement && depth_ == 0))
      return malformed("the file ends inside an element", error);
    if (!deliver(type)) return XmlParseOutcome::StoppedBySink;
  }
  if (result == kDtdProhibited) {
    error = "not a stats file (it declares a document type or entities, which stats files never have)";
    return XmlParseOutcome::Refused;
  }
  if (FAILED(result)) return malformed(errorText(result), error);
  if (depth_ != 0) return malformed("the file ends inside an element", error);
  if (!rootSeen_) return malformed("the document has no root element", error);
  return XmlParseOutcome::Complete;
}

ComPointer<IXmlReader> readerOver(IStream* stream, std::string& error) {
  IXmlReader* raw = nullptr;
  if (FAILED(xmlLite().create(__uuidof(IXmlReader), reinterpret_cast<void**>(&raw), nullptr))) {
    error = "XmlLite cannot make a reader";
    return nullptr;
  }
  ComPointer<IXmlReader> reader(raw);
  if (FAILED(reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit)) ||
      FAILED(reader->SetProperty(XmlReaderProperty_MaxElementDepth, kMaxDepth)) ||
      FAILED(reader->SetInput(stream))) {
    error = "XmlLite cannot read the document";
    return nullptr;
  }
  return reader;
}

}  // namespace

XmlParseOutcome parseXmlEvents(std::string_view bytes, XmlEventSink& sink, std::string& error) {
  if (bytes.empty()) {
    error = "not well-formed XML (the file is empty)";
    return XmlParseOutcome::Malformed;
  }
  if (bytes.size() > static_cast<std::size_t>(INT_MAX) / 2) {
    error = "not well-formed XML (too large)";
    return XmlParseOutcome::Malformed;
  }
  if (xmlLite().create == nullptr) {
    error = "XmlLite (xmllite.dll) is not available";
    return XmlParseOutcome::Malformed;
  }
  std::string forReader;
  if (!bytesForXmlLite(bytes, forReader, error) || !refersOnlyToKnownEntities(forReader, error))
    return XmlParseOutcome::Malformed;
  ComPointer<IStream> stream(SHCreateMemStream(reinterpret_cast<const BYTE*>(forReader.data()),
                                               static_cast<UINT>(forReader.size())));
  if (!stream) {
    error = "the document does not fit in memory";
    return XmlParseOutcome::Malformed;
  }
  ComPointer<IXmlReader> reader = readerOver(stream.get(), error);
  if (!reader) return XmlParseOutcome::Malformed;
  return EventPump(*reader, sink, forReader.size()).run(error);
}
