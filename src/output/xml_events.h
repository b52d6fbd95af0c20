// A streaming XML parser seen as a series of events: element starts, text and
// element ends, in document order. The platform picks the parser behind it
// (libxml2 on Linux, XmlLite on Windows). Whoever parses owns the sink for
// the call; any thread, one parse per sink at a time.
#pragma once

#include <string>
#include <string_view>

// Receives the events of one document. A handler that returns false stops
// the parse at once; its reason is the sink's to keep.
class XmlEventSink {
 public:
  virtual ~XmlEventSink() = default;
  // The element's local name (without a namespace prefix).
  virtual bool startElement(std::string_view name) = 0;
  // Character data in UTF-8, entities and character references resolved;
  // one text may come in several pieces.
  virtual bool text(std::string_view utf8) = 0;
  virtual bool endElement() = 0;
};

// Why a parse did not run to the end.
enum class XmlParseOutcome {
  Complete,       // well-formed, every event delivered
  StoppedBySink,  // a handler returned false
  Refused,        // the document declares a DTD or entities; reason in error
  Malformed,      // not well-formed XML; reason in error
};

// Parses the bytes, delivering events to the sink. A document type
// declaration, with or without entity declarations, is refused before
// anything in it is read or expanded; nothing is loaded from the network or
// the file system.
XmlParseOutcome parseXmlEvents(std::string_view bytes, XmlEventSink& sink, std::string& error);
