// What the readers of the XML formats share: a stream that touches nothing outside the bytes,
// and the walks over elements, texts and attributes.
#include "XmlReading.h"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "orvenna/text/CodePage.h"

namespace orvenna::exchange::importing {
namespace {

// libxml2 reports some failures, those of a declared encoding among them, to the thread's
// handlers instead of the parser's: the reason goes into the error, never to the terminal.
class QuietErrors {
 public:
  QuietErrors()
      : handler_(xmlStructuredError),
        context_(xmlStructuredErrorContext),
        generic_(xmlGenericError),
        genericContext_(xmlGenericErrorContext) {
    xmlSetStructuredErrorFunc(nullptr, [](void*, xmlErrorPtr) {});
    xmlSetGenericErrorFunc(nullptr, Ignore);
  }
  ~QuietErrors() {
    xmlSetStructuredErrorFunc(context_, handler_);
    xmlSetGenericErrorFunc(genericContext_, generic_);
  }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  static void Ignore(void*, const char*, ...) {}

  xmlStructuredErrorFunc handler_;
  void* context_;
  xmlGenericErrorFunc generic_;
  void* genericContext_;
};

struct ReadState {
  xmlParserCtxt* ctxt = nullptr;
  const XmlSource* source = nullptr;
  XmlElements* elements = nullptr;
  std::string_view rootName;
  std::exception_ptr failure;  // what the source or the reader threw
  bool rootFits = false;
  int depth = -1;        // of the element open innermost
  int wantedDepth = -1;  // of the wanted element being built; -1: none

  // The state of the document's own parse; null for that of an entity's content, which
  // libxml2 parses apart and builds as it always does.
  static ReadState* Of(void* ctx) {
    auto* ctxt = static_cast<xmlParserCtxt*>(ctx);
    auto* state = static_cast<ReadState*>(ctxt->_private);
    return state && state->ctxt == ctxt ? state : nullptr;
  }
  // True when content at this point is built: inside a wanted element.
  static bool Builds(void* ctx) {
    const ReadState* state = Of(ctx);
    return !state || state->wantedDepth >= 0;
  }
  void Fail() {
    failure = std::current_exception();
    xmlStopParser(ctxt);
  }
};

void StartElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri,
                  int namespaceCount, const xmlChar** namespaces, int attributeCount,
                  int defaultedCount, const xmlChar** attributes) {
  if (ReadState* s = ReadState::Of(ctx)) {
    const std::string_view name = reinterpret_cast<const char*>(localName);
    if (++s->depth == 0) s->rootFits = name == s->rootName;
    if (!s->rootFits || s->failure) return;
    if (s->wantedDepth < 0) {
      try {
        if (s->elements->Wanted(name, s->depth)) s->wantedDepth = s->depth;
      } catch (...) {
        s->Fail();
        return;
      }
    }
  }
  xmlSAX2StartElementNs(ctx, localName, prefix, uri, namespaceCount, namespaces, attributeCount,
                        defaultedCount, attributes);
}

void EndElement(void* ctx, const xmlChar* localName, const xmlChar* prefix, const xmlChar* uri) {
  ReadState* s = ReadState::Of(ctx);
  if (!s) {
    xmlSAX2EndElementNs(ctx, localName, prefix, uri);
    return;
  }
  const int depth = s->depth--;
  if (!s->rootFits || s->failure) return;
  xmlNode* node = s->ctxt->node;
  xmlSAX2EndElementNs(ctx, localName, prefix, uri);
  if (s->wantedDepth >= 0 && depth > s->wantedDepth) return;  // part of the wanted one
  if (depth == s->wantedDepth) {
    s->wantedDepth = -1;
    try {
      s->elements->Take(node);
    } catch (...) {
      s->Fail();
    }
  }
  if (depth > 0 && node) {
    xmlUnlinkNode(node);
    xmlFreeNode(node);
  }
}

void Characters(void* ctx, const xmlChar* text, int length) {
  if (ReadState::Builds(ctx)) xmlSAX2Characters(ctx, text, length);
}
void CdataBlock(void* ctx, const xmlChar* text, int length) {
  if (ReadState::Builds(ctx)) xmlSAX2CDataBlock(ctx, text, length);
}
void Reference(void* ctx, const xmlChar* name) {
  if (ReadState::Builds(ctx)) xmlSAX2Reference(ctx, name);
}
void Comment(void* ctx, const xmlChar* text) {
  if (ReadState::Builds(ctx)) xmlSAX2Comment(ctx, text);
}
void Instruction(void* ctx, const xmlChar* target, const xmlChar* data) {
  if (ReadState::Builds(ctx)) xmlSAX2ProcessingInstruction(ctx, target, data);
}

struct ContextFree {
  void operator()(xmlParserCtxt* ctxt) const {
    if (ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
    ctxt->myDoc = nullptr;
    xmlFreeParserCtxt(ctxt);
  }
};

}  // namespace

void ReadXml(const XmlSource& source, std::string_view rootName, text::Form notRoot,
             XmlElements& elements) {
  static const bool initialised = (xmlInitParser(), true);
  (void)initialised;
  xmlSAXHandler sax{};
  xmlSAXVersion(&sax, 2);
  sax.startElementNs = StartElement;
  sax.endElementNs = EndElement;
  sax.characters = Characters;
  sax.ignorableWhitespace = Characters;
  sax.cdataBlock = CdataBlock;
  sax.reference = Reference;
  sax.comment = Comment;
  sax.processingInstruction = Instruction;
  ReadState state;
  state.source = &source;
  state.elements = &elements;
  state.rootName = rootName;
  auto read = [](void* context, char* buffer, int size) -> int {
    auto* s = static_cast<ReadState*>(context);
    if (s->failure) return -1;
    try {
      return static_cast<int>((*s->source)(buffer, static_cast<size_t>(size)));
    } catch (...) {
      s->failure = std::current_exception();
      return -1;
    }
  };
  const QuietErrors quiet;
  std::unique_ptr<xmlParserCtxt, ContextFree> ctxt(
      xmlCreateIOParserCtxt(&sax, nullptr, read, nullptr, &state, XML_CHAR_ENCODING_NONE));
  if (!ctxt) throw std::bad_alloc();
  state.ctxt = ctxt.get();
  ctxt->_private = &state;
  constexpr int kOptions =
      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_COMPACT;
  xmlCtxtUseOptions(ctxt.get(), kOptions);
  xmlParseDocument(ctxt.get());
  if (state.failure) std::rethrow_exception(state.failure);
  if (!ctxt->wellFormed) {
    text::Message reason(text::Form("the file is not well-formed XML"));
    if (const xmlError* e = xmlCtxtGetLastError(ctxt.get()); e && e->message) {
      std::string message(TrimBlanks(e->message));
      while (!message.empty() && message.back() == '.') message.pop_back();
      reason = text::Message(text::Form("the file is not well-formed XML (line %1: %2)"),
                             {std::to_string(e->line), message});
    }
    throw ImportFormatError(reason);
  }
  if (!state.rootFits) throw ImportFormatError(text::Message(notRoot));
}

void ReadXml(std::string_view bytes, std::string_view rootName, text::Form notRoot,
             XmlElements& elements) {
  ReadXml(
      [&bytes](char* buffer, size_t size) {
        const size_t n = std::min(size, bytes.size());
        std::memcpy(buffer, bytes.data(), n);
        bytes.remove_prefix(n);
        return n;
      },
      rootName, notRoot, elements);
}

bool Is(const xmlNode* node, const char* localName) {
  return node->type == XML_ELEMENT_NODE &&
         std::strcmp(reinterpret_cast<const char*>(node->name), localName) == 0;
}

const xmlNode* Child(const xmlNode* node, const char* localName) {
  if (!node) return nullptr;
  for (const xmlNode* c = node->children; c; c = c->next) {
    if (Is(c, localName)) return c;
  }
  return nullptr;
}

namespace {

void CollectText(const xmlNode* node, std::string& out, int depth) {
  for (const xmlNode* c = node->children; c; c = c->next) {
    if ((c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) && c->content) {
      out += reinterpret_cast<const char*>(c->content);
    } else if (c->type == XML_ELEMENT_NODE && depth < kMostDepth) {
      CollectText(c, out, depth + 1);
    }
  }
}

}  // namespace

// The element's text without surrounding blanks, or one CDATA section's content exactly when
// only blanks stand beside it. Sections that follow each other with nothing between count as
// one: that is how a text holding "]]>" is written. Entity references contribute nothing.
std::string Value(const xmlNode* element) {
  if (!element) return {};
  std::string cdata;
  int runs = 0;  // runs of adjacent CDATA sections
  bool inRun = false;
  bool onlyBlanksBeside = true;
  for (const xmlNode* c = element->children; c; c = c->next) {
    if (c->type == XML_CDATA_SECTION_NODE) {
      if (!inRun) ++runs;
      inRun = true;
      if (c->content) cdata += reinterpret_cast<const char*>(c->content);
      continue;
    }
    inRun = false;
    if (c->type == XML_TEXT_NODE) {
      if (c->content && !TrimBlanks(reinterpret_cast<const char*>(c->content)).empty()) {
        onlyBlanksBeside = false;
      }
    } else if (c->type == XML_ELEMENT_NODE || c->type == XML_ENTITY_REF_NODE) {
      onlyBlanksBeside = false;
    }
  }
  if (runs == 1 && onlyBlanksBeside) return cdata;
  std::string all;
  CollectText(element, all, 0);
  return std::string(TrimBlanks(all));
}

// An attribute without a namespace, its entity references left out.
std::string Attribute(const xmlNode* element, const char* name) {
  for (const xmlAttr* a = element->properties; a; a = a->next) {
    if (a->ns || std::strcmp(reinterpret_cast<const char*>(a->name), name) != 0) continue;
    std::string value;
    for (const xmlNode* c = a->children; c; c = c->next) {
      if (c->type == XML_TEXT_NODE && c->content)
        value += reinterpret_cast<const char*>(c->content);
    }
    return value;
  }
  return {};
}

ImportedMark MarkOf(const Texts& texts) {
  ImportedMark mark;
  mark.name = text::Utf8ToCodePage(texts.name, mark.lostCharacters);
  mark.description = text::Utf8ToCodePage(texts.description, mark.lostCharacters);
  mark.iconName = text::Utf8ToCodePage(texts.icon, mark.lostCharacters);
  return mark;
}

// The first failure among the points.
void Note(PointCheck& check, PointCheck point) {
  if (check == PointCheck::Ok) check = point;
}

}  // namespace orvenna::exchange::importing
