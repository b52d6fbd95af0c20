// The streaming XML parser on libxml2's SAX2 interface: no tree is built, so
// memory stays with the caller's sink whatever the document's size. A
// document type declaration stops the parser before its internal subset is
// read, so no entity is ever declared, let alone expanded.
#include "output/xml_events.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <climits>
#include <memory>

namespace {

struct ParseState {
  XmlEventSink& sink;
  bool sinkStopped = false;
  bool refused = false;
};

ParseState& stateOf(void* context) {
  return *static_cast<ParseState*>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

std::string_view textOf(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view();
}

void stop(void* context) { xmlStopParser(static_cast<xmlParserCtxtPtr>(context)); }

void onStart(void* context, const xmlChar* localName, const xmlChar*, const xmlChar*, int, const xmlChar**,
             int, int, const xmlChar**) {
  ParseState& state = stateOf(context);
  if (state.sinkStopped || state.refused) return;
  if (!state.sink.startElement(textOf(localName))) {
    state.sinkStopped = true;
    stop(context);
  }
}

void onEnd(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  ParseState& state = stateOf(context);
  if (state.sinkStopped || state.refused) return;
  if (!state.sink.endElement()) {
    state.sinkStopped = true;
    stop(context);
  }
}

void onText(void* context, const xmlChar* text, int length) {
  ParseState& state = stateOf(context);
  if (state.sinkStopped || state.refused || length <= 0) return;
  if (!state.sink.text(
          std::string_view(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length)))) {
    state.sinkStopped = true;
    stop(context);
  }
}

// Called at "<!DOCTYPE name [" before the internal subset is parsed.
void onDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
  stateOf(context).refused = true;
  stop(context);
}

void onEntityDeclaration(void* context, const xmlChar*, int, const xmlChar*, const xmlChar*, xmlChar*) {
  stateOf(context).refused = true;
  stop(context);
}

// Errors are read from the context afterwards, not printed.
void onError(void*, xmlErrorPtr) {}

xmlSAXHandler eventHandler() {
  xmlSAXHandler handler{};
  handler.initialized = XML_SAX2_MAGIC;
  handler.startElementNs = onStart;
  handler.endElementNs = onEnd;
  handler.characters = onText;
  handler.ignorableWhitespace = onText;
  handler.cdataBlock = onText;
  handler.internalSubset = onDocumentType;
  handler.externalSubset = onDocumentType;
  handler.entityDecl = onEntityDeclaration;
  handler.serror = onError;
  return handler;
}

// libxml2 prints some errors (bytes that are not the declared encoding)
// through its generic handler whatever the parser's options: while a parse
// runs on this thread they are dropped, the reason is taken from the context.
void silent(void*, const char*, ...) {}

class SilentGenericErrors {
 public:
  SilentGenericErrors() : previous_(xmlGenericError), previousContext_(xmlGenericErrorContext) {
    xmlSetGenericErrorFunc(nullptr, silent);
  }
  ~SilentGenericErrors() { xmlSetGenericErrorFunc(previousContext_, previous_); }
  SilentGenericErrors(const SilentGenericErrors&) = delete;
  SilentGenericErrors& operator=(const SilentGenericErrors&) = delete;

 private:
  xmlGenericErrorFunc previous_;
  void* previousContext_;
};

struct ContextFree {
  void operator()(xmlParserCtxt* context) const {
    // The handler is ours, on the stack: the context must not free it.
    context->sax = nullptr;
    // After some errors in a document type declaration the parser makes a
    // document of its own to hold it, and leaves it to the caller.
    if (context->myDoc != nullptr) xmlFreeDoc(context->myDoc);
    context->myDoc = nullptr;
    xmlFreeParserCtxt(context);
  }
};

std::string parserMessage(xmlParserCtxtPtr context) {
  const xmlError* error = xmlCtxtGetLastError(context);
  if (error == nullptr || error->message == nullptr) return "not well-formed XML";
  // The parser's message may run over lines ("...\nBytes: 0xC3 ..."): the
  // reason is one line of a log.
  std::string message;
  for (const char* c = error->message; *c; ++c) {
    const bool space = *c == '\n' || *c == '\r' || *c == ' ';
    if (space && (message.empty() || message.back() == ' ')) continue;
    message += space ? ' ' : *c;
  }
  while (!message.empty() && message.back() == ' ') message.pop_back();
  return "not well-formed XML (line " + std::to_string(error->line) + ": " + message + ")";
}

}  // namespace

XmlParseOutcome parseXmlEvents(std::string_view bytes, XmlEventSink& sink, std::string& error) {
  if (bytes.empty()) {
    error = "not well-formed XML (the file is empty)";
    return XmlParseOutcome::Malformed;
  }
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
    error = "not well-formed XML (too large)";
    return XmlParseOutcome::Malformed;
  }
  std::unique_ptr<xmlParserCtxt, ContextFree> context(
      xmlCreateMemoryParserCtxt(bytes.data(), static_cast<int>(bytes.size())));
  if (!context) {
    error = "not well-formed XML (the parser could not start)";
    return XmlParseOutcome::Malformed;
  }
  xmlSAXHandler handler = eventHandler();
  xmlFree(context->sax);
  context->sax = &handler;
  context->userData = context.get();
  ParseState state{sink};
  context->_private = &state;
  xmlCtxtUseOptions(context.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  {
    const SilentGenericErrors quiet;
    xmlParseDocument(context.get());
  }
  if (state.refused) {
    error = "not a stats file (it declares a document type or entities, which stats files never have)";
    return XmlParseOutcome::Refused;
  }
  if (state.sinkStopped) return XmlParseOutcome::StoppedBySink;
  if (!context->wellFormed) {
    error = parserMessage(context.get());
    return XmlParseOutcome::Malformed;
  }
  return XmlParseOutcome::Complete;
}
