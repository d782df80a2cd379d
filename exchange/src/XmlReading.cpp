// What the readers of the XML formats share: a parse that touches nothing outside the bytes,
// and the walks over elements, texts and attributes.
#include "XmlReading.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <climits>
#include <cstring>
#include <memory>

#include "orvenna/text/CodePage.h"

namespace orvenna::exchange::importing {
namespace {

struct ContextFree {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};

// libxml2 reports some failures, those of a declared encoding among them, to the thread's
// handlers instead of the parser's: the reason goes into the error, never to the terminal.
class QuietErrors {
 public:
  QuietErrors() : handler_(xmlStructuredError), context_(xmlStructuredErrorContext) {
    xmlSetStructuredErrorFunc(nullptr, [](void*, xmlErrorPtr) {});
  }
  ~QuietErrors() { xmlSetStructuredErrorFunc(context_, handler_); }
  QuietErrors(const QuietErrors&) = delete;
  QuietErrors& operator=(const QuietErrors&) = delete;

 private:
  xmlStructuredErrorFunc handler_;
  void* context_;
};

}  // namespace

// Entities are kept as references, never expanded or fetched; no DTD is loaded; no network.
Document Parse(std::string_view bytes) {
  static const bool initialised = (xmlInitParser(), true);
  (void)initialised;
  if (bytes.size() > INT_MAX) {
    throw ImportFormatError(text::Message(text::Form("the file is too large to read as XML")));
  }
  std::unique_ptr<xmlParserCtxt, ContextFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) throw std::bad_alloc();
  constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  const QuietErrors quiet;
  Document doc(xmlCtxtReadMemory(ctxt.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr,
                                 nullptr, kOptions));
  if (!doc || !ctxt->wellFormed) {
    text::Message reason(text::Form("the file is not well-formed XML"));
    if (const xmlError* e = xmlCtxtGetLastError(ctxt.get()); e && e->message) {
      std::string message(TrimBlanks(e->message));
      while (!message.empty() && message.back() == '.') message.pop_back();
      reason = text::Message(text::Form("the file is not well-formed XML (line %1: %2)"),
                             {std::to_string(e->line), message});
    }
    throw ImportFormatError(reason);
  }
  return doc;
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
