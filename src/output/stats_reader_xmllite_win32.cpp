// The stats file reader on Windows: XmlLite (part of Windows since XP SP3,
// loaded when first needed) pulls the file into a small element tree, which
// is then walked into the race report. DTDs are refused, so no entity is
// expanded and nothing is fetched; nesting is bounded. XmlLite reads UTF-8
// and UTF-16 by itself; a stats file is ISO-8859-1, so its bytes are turned
// into UTF-8 (and its declaration with them) before XmlLite sees them.
#include "output/stats_reader.h"

#include <objbase.h>
#include <shlwapi.h>
#include <windows.h>
#include <xmllite.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// Stats documents nest six deep (TRBKSTATS/PLAYERS/PLAYER/LAPS/LAP/SPLITS/SPLIT/SPLITTIME).
constexpr unsigned kMaxDepth = 16;

// A node of the pulled tree: the element's local name, all of its direct text joined together, and
// its child elements in order.
struct Element {
  std::string name;
  std::string text;  // ISO-8859-1, like the file (a character beyond it as "?")
  std::vector<Element> children;
};

// Deleter that releases one COM reference, so a ComPointer owns exactly the reference it was
// given.
template <typename T>
struct Released {
  void operator()(T* object) const {
    if (object) object->Release();
  }
};
template <typename T>
using ComPointer = std::unique_ptr<T, Released<T>>;

using CreateXmlReaderFunction = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// xmllite.dll stays loaded for the life of the program once it was found.
CreateXmlReaderFunction xmlReaderFactory() {
  // Initialized once, on the first call. The library is never freed. When the DLL or its export is
  // missing, the null result is kept for every later call.
  static const CreateXmlReaderFunction factory = [] {
    HMODULE library = LoadLibraryA("xmllite.dll");
    return library ? reinterpret_cast<CreateXmlReaderFunction>(
                         reinterpret_cast<void*>(GetProcAddress(library, "CreateXmlReader")))
                   : nullptr;
  }();
  return factory;
}

// Each UTF-16 unit up to 0xFF becomes the byte with the same value, so 0xE9 becomes 0xE9. Any
// higher unit becomes '?', and that includes each half of a surrogate pair.
std::string latin1(const wchar_t* text, UINT length) {
  std::string bytes;
  bytes.reserve(length);
  for (UINT i = 0; i < length; ++i) bytes += text[i] <= 0xFF ? static_cast<char>(text[i]) : '?';
  return bytes;
}

std::string hresultText(HRESULT result) {
  // "0x", eight hex digits and the terminating zero take 11 of the 16 bytes.
  char text[16];
  wsprintfA(text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

// Pulls the whole document into root; false with a one-line reason. A
// document has fewer nodes than bytes: a reader that hands out more (Wine's
// XmlLite does so, forever, at the end of a file cut short) is stopped.
bool pullTree(IXmlReader* reader, std::size_t bytes, Element& root, std::string& error) {
  // Stack of open elements, starting with root, the document node whose first child will be the
  // root element. The pointers stay valid because new children are added only to the innermost
  // open element, never to an element that still has a child open.
  std::vector<Element*> open{&root};
  XmlNodeType type;
  HRESULT result;
  std::size_t nodes = 0;
  while ((result = reader->Read(&type)) == S_OK) {
    // Each node read uses up one of the file's bytes, so even a reader that never stops ends after
    // that many nodes.
    if (++nodes > bytes) {
      error = "not well-formed XML (the file ends inside an element)";
      return false;
    }
    const wchar_t* text = nullptr;
    UINT length = 0;
    if (type == XmlNodeType_Element) {
      reader->GetLocalName(&text, &length);
      open.back()->children.push_back(Element{latin1(text, length), "", {}});
      // An empty element gets no end node, so it is never pushed.
      if (!reader->IsEmptyElement()) open.push_back(&open.back()->children.back());
    } else if (type == XmlNodeType_EndElement) {
      // The document node is never popped, so a stray end node cannot empty the stack.
      if (open.size() > 1) open.pop_back();
    } else if (type == XmlNodeType_Text || type == XmlNodeType_CDATA) {
      reader->GetValue(&text, &length);
      // Text and CDATA are added to the innermost open element's text, so text before and after a
      // child element ends up in one string.
      open.back()->text += latin1(text, length);
    } else if (type == XmlNodeType_DocumentType) {
      error = "the file holds a document type declaration (DTD), which no stats file has";
      return false;
    }
  }
  // Read returns S_FALSE at the end of the document. Only a failure code is reported, together
  // with the line where XmlLite stopped.
  if (FAILED(result)) {
    UINT line = 0;
    reader->GetLineNumber(&line);
    error =
        "not well-formed XML (line " + std::to_string(line) + ", XmlLite error " + hresultText(result) + ")";
    return false;
  }
  return true;
}

std::string lowered(std::string text) {
  // Converts to unsigned char first, because tolower on a negative char is undefined.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The file as UTF-8 (or UTF-16, left as it is) for XmlLite: an ISO-8859-1
// document is converted and its declaration says UTF-8 from then on.
bool bytesForXmlLite(std::string& bytes, std::string& error) {
  // Only a declaration at the very start is examined. Anything else, including a byte order mark,
  // is passed to XmlLite unchanged.
  if (bytes.compare(0, 5, "<?xml") != 0) return true;
  const auto end = bytes.find("?>");
  if (end == std::string::npos) return true;  // XmlLite names the fault
  const std::string declaration = bytes.substr(0, end);
  const auto name = declaration.find("encoding");
  if (name == std::string::npos) return true;
  // The value lies between the first quote after "encoding" and the next quote of the same kind,
  // so both double and single quotes work.
  const auto open = declaration.find_first_of("\"'", name);
  const auto close = open == std::string::npos ? open : declaration.find(declaration[open], open + 1);
  if (close == std::string::npos) return true;
  const std::string encoding = lowered(declaration.substr(open + 1, close - open - 1));
  // The comparison is on the lowercased value, so "UTF-8" and "utf-8" match alike.
  if (encoding == "utf-8" || encoding == "utf-16") return true;
  // Three spellings count as ISO-8859-1. Any other named encoding is refused, and the error shows
  // its name as written.
  if (encoding != "iso-8859-1" && encoding != "latin1" && encoding != "iso_8859-1") {
    error = "the file is in the encoding " + declaration.substr(open + 1, close - open - 1) +
            ", not the ISO-8859-1 of a stats file";
    return false;
  }
  // The new declaration keeps only the version and the new encoding. Copying from end brings in
  // the original "?>" and everything after it.
  std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"";
  // Each byte from 0x80 up takes two bytes in UTF-8, so an extra eighth is reserved up front.
  utf8.reserve(bytes.size() + bytes.size() / 8);
  for (std::size_t i = end; i < bytes.size(); ++i) {
    const unsigned char code = static_cast<unsigned char>(bytes[i]);
    if (code < 0x80) {
      utf8 += static_cast<char>(code);
    } else {
      // For example, 0xE9 gives 0xC0 | 0x03 = 0xC3 and 0x80 | 0x29 = 0xA9, the two bytes C3 A9.
      utf8 += static_cast<char>(0xC0 | (code >> 6));
      utf8 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  bytes.swap(utf8);
  return true;
}

bool parseFile(const std::string& path, Element& document, std::string& error) {
  const CreateXmlReaderFunction create = xmlReaderFactory();
  // A null factory means xmllite.dll or its CreateXmlReader export was not found.
  if (create == nullptr) {
    error = "XmlLite (xmllite.dll) is not available";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) {
    error = "the file cannot be opened";
    return false;
  }
  // The whole file is read into memory because its declaration may have to be rewritten before
  // parsing.
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "the file cannot be read";
    return false;
  }
  if (!bytesForXmlLite(bytes, error)) return false;
  // The stream is made over the bytes after conversion; a null result is reported as the file not
  // fitting in memory.
  ComPointer<IStream> stream(
      SHCreateMemStream(reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size())));
  if (!stream) {
    error = "the file does not fit in memory";
    return false;
  }
  IXmlReader* rawReader = nullptr;
  if (FAILED(create(__uuidof(IXmlReader), reinterpret_cast<void**>(&rawReader), nullptr))) {
    error = "XmlLite cannot make a reader";
    return false;
  }
  // From here on, the reader is released on every return.
  ComPointer<IXmlReader> reader(rawReader);
  reader->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
  // Keeps nesting within kMaxDepth, so both the pulled tree and the recursion in TreeReader::text
  // stay shallow.
  reader->SetProperty(XmlReaderProperty_MaxElementDepth, kMaxDepth);
  if (FAILED(reader->SetInput(stream.get()))) {
    error = "the file cannot be read";
    return false;
  }
  // The byte count after conversion bounds how many nodes pullTree accepts.
  return pullTree(reader.get(), bytes.size(), document, error);
}

// Reading stops at the first value that does not fit; the reason is kept.
class TreeReader {
 public:
  // A failure is a non-empty error; fail and failWith keep only the first reason.
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }

  // Returns the first child with that name, or null when there is none or parent is null. Later
  // children with the same name are ignored.
  static const Element* child(const Element* parent, std::string_view name) {
    if (parent == nullptr) return nullptr;
    for (const Element& element : parent->children) {
      if (element.name == name) return &element;
    }
    return nullptr;
  }

  // The element's text with the text of everything inside it, as a whole-tree parser gives it.
  static std::string text(const Element* element) {
    if (element == nullptr) return "";
    std::string all = element->text;
    // The recursion goes no deeper than XmlLite's depth bound allows.
    for (const Element& inner : element->children) all += text(&inner);
    return all;
  }
  std::string text(const Element* parent, std::string_view name) { return text(child(parent, name)); }

  std::optional<std::uint32_t> optionalNumber(const Element* parent, std::string_view name) {
    const std::string value = text(parent, name);
    // A missing or empty element means no value, not a failure.
    if (value.empty()) return std::nullopt;
    char* end = nullptr;
    const unsigned long long number = std::strtoull(value.c_str(), &end, 10);
    // The whole text must be digits that strtoull accepts. "12x" leaves end on 'x' and fails, a
    // leading '-' fails, and anything above 4294967295 fails.
    if (*end != '\0' || value[0] == '-' || number > 0xFFFFFFFFull) {
      fail(name, value);
      return std::nullopt;
    }
    return static_cast<std::uint32_t>(number);
  }
  std::uint32_t number(const Element* parent, std::string_view name) {
    // Missing or bad values read as 0; a bad value has already recorded its failure.
    return optionalNumber(parent, name).value_or(0);
  }

  std::int32_t signedNumber(const Element* parent, std::string_view name) {
    const std::string value = text(parent, name);
    // A missing value reads as -1.
    if (value.empty()) return -1;
    char* end = nullptr;
    const long number = std::strtol(value.c_str(), &end, 10);
    // Text after the number, or a value outside -32768 to 65535, records the failure. The number
    // is still returned, and the read as a whole fails.
    if (*end != '\0' || number < -32768 || number > 65535) fail(name, value);
    return static_cast<std::int32_t>(number);
  }

  // "hh:mm:ss:hh"; with a leading count first when lead is asked for.
  RaceTime time(const std::string& value, std::string_view name, std::uint32_t* lead = nullptr) {
    // Fields are read in order. Each takes up to six digits, which keeps it far from overflow, and
    // each is followed by ':' before the next field.
    unsigned fields[5] = {0, 0, 0, 0, 0};
    const unsigned wanted = lead ? 5 : 4;
    unsigned count = 0;
    std::size_t i = 0;
    while (count < wanted && i < value.size()) {
      std::size_t digits = 0;
      unsigned field = 0;
      for (; i < value.size() && value[i] >= '0' && value[i] <= '9' && digits < 6; ++i, ++digits) {
        field = field * 10 + static_cast<unsigned>(value[i] - '0');
      }
      if (digits == 0) break;
      fields[count++] = field;
      if (i < value.size() && value[i] == ':')
        ++i;
      else
        break;
    }
    // For example, "00:01:23:45" without a lead gives the fields 0, 1, 23, 45. With a lead,
    // "3:00:01:23:45" puts 3 in *lead and the same four fields after it.
    const unsigned* t = lead ? fields + 1 : fields;
    // Accepts only when every wanted field is present, nothing is left over, each time field is at
    // most 255 and the lead is at most 65535. Otherwise it records the failure and returns a zero
    // time.
    if (count != wanted || i != value.size() || t[0] > 255 || t[1] > 255 || t[2] > 255 || t[3] > 255 ||
        (lead && fields[0] > 65535)) {
      fail(name, value);
      return RaceTime{};
    }
    if (lead) *lead = fields[0];
    return RaceTime{static_cast<std::uint8_t>(t[0]), static_cast<std::uint8_t>(t[1]),
                    static_cast<std::uint8_t>(t[2]), static_cast<std::uint8_t>(t[3])};
  }
  RaceTime time(const Element* parent, std::string_view name) {
    const std::string value = text(parent, name);
    // A missing or empty time gives a zero time without a failure.
    return value.empty() ? RaceTime{} : time(value, name);
  }

  // Keeps only the first failure, so the error names the first value that did not fit.
  void fail(std::string_view name, const std::string& value) {
    if (error_.empty())
      error_ =
          "element " + std::string(name) + " holds \"" + value + "\", not what a stats file writes there";
  }
  void failWith(const std::string& reason) {
    if (error_.empty()) error_ = reason;
  }

 private:
  std::string error_;
};

template <typename Visit>
void forEachChild(const Element* parent, std::string_view name, Visit visit) {
  if (parent == nullptr) return;
  for (const Element& element : parent->children) {
    if (element.name == name) visit(&element);
  }
}

ReportLap readLap(TreeReader& reader, const Element* node) {
  ReportLap lap;
  lap.number = reader.number(node, "LAPNUMBER");
  lap.position = reader.number(node, "LAPPOSITION");
  lap.time = reader.time(node, "LAPTIME");
  lap.speed = reader.number(node, "LAPSPEED");
  // Splits come only from the first SPLITS element of the lap.
  forEachChild(TreeReader::child(node, "SPLITS"), "SPLIT", [&](const Element* split) {
    lap.splits.push_back(ReportSplit{reader.time(split, "SPLITTIME"), reader.number(split, "SPLITSPEED"),
                                     reader.number(split, "SPLITPOSITION")});
  });
  return lap;
}

ReportPlayer readPlayer(TreeReader& reader, const Element* node) {
  ReportPlayer player;
  player.name = reader.text(node, "NAME");
  player.userName = reader.text(node, "UNAME");
  player.carName = reader.text(node, "CARNAME");
  const std::string start = reader.text(node, "STARTORDER");
  // "Rejoined" leaves startOrder empty.
  if (start != "Rejoined") player.startOrder = reader.optionalNumber(node, "STARTORDER");
  player.lfsId = reader.signedNumber(node, "LFSID");
  const std::string total = reader.text(node, "TOTALTIME");
  // A result exists only when TOTALTIME has text; its leading count goes into totalTimeLead.
  if (!total.empty()) {
    ReportResult result;
    result.totalTime = reader.time(total, "TOTALTIME", &result.totalTimeLead);
    result.pitStops = reader.number(node, "PITCOUNT");
    result.penaltyFlags = reader.number(node, "PENALTYFLAGS");
    player.result = result;
  }
  player.overallPosition = reader.optionalNumber(node, "OVERALLPOS");
  const RaceTime best = reader.time(node, "BESTLAP");
  // A zero best lap leaves bestLap unset.
  if (!best.isZero()) player.bestLap = best;
  player.bestSpeed = reader.number(node, "BESTSPEED");
  player.flags = reader.number(node, "PLAYERFLAGS");
  // Laps come only from the first LAPS element of the player.
  forEachChild(TreeReader::child(node, "LAPS"), "LAP",
               [&](const Element* lap) { player.laps.push_back(readLap(reader, lap)); });
  return player;
}

void readInfo(TreeReader& reader, const Element* root, RaceReport& report) {
  const Element* track = TreeReader::child(root, "TRACK");
  // The race info is set only when the first TRACK has a TRACKNAME. HOST and LFSVERSION are then
  // read from the root and may be empty.
  if (TreeReader::child(track, "TRACKNAME") == nullptr) return;
  ReportRaceInfo info;
  info.track = reader.text(track, "TRACKNAME");
  info.host = reader.text(root, "HOST");
  info.version = reader.text(root, "LFSVERSION");
  info.laps = reader.number(track, "TOTALLAPS");
  info.weather = reader.number(track, "WEATHER");
  info.wind = reader.number(track, "WIND");
  info.qualifyMinutes = reader.number(track, "QUALMINS");
  report.info = info;
}

}  // namespace

bool readStatsFile(const std::string& path, RaceReport& report, std::string& error) {
  Element document;
  if (!parseFile(path, document, error)) return false;
  // Only elements are stored in the tree, so the document node's first child is the root element.
  const Element* root = document.children.empty() ? nullptr : &document.children.front();
  if (root == nullptr) {
    error = "not well-formed XML (no root element)";
    return false;
  }
  if (root->name != "TRBKSTATS") {
    error = "not a stats file (its root element is not TRBKSTATS)";
    return false;
  }
  TreeReader reader;
  RaceReport read;
  readInfo(reader, root, read);
  const Element* players = TreeReader::child(root, "PLAYERS");
  // A missing PLAYERS records the failure, and forEachChild then visits nothing.
  if (players == nullptr) reader.failWith("not a stats file (it has no PLAYERS element)");
  forEachChild(players, "PLAYER",
               [&](const Element* node) { read.players.push_back(readPlayer(reader, node)); });
  // On any failure, report keeps its old contents; it is assigned only after a complete read.
  if (reader.failed()) {
    error = reader.error();
    return false;
  }
  report = std::move(read);
  return true;
}
