// What the readers of the XML formats share: a stream that touches nothing outside the bytes,
// and the walks over elements, texts and attributes.
#include "XmlReading.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlreader.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "orvenna/text/CodePage.h"

namespace orvenna::exchange::importing {
namespace {

struct ReaderFree {
  void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};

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

}  // namespace

struct XmlStream::State {
  XmlSource source;
  std::exception_ptr failure;  // what the source threw
  std::unique_ptr<xmlTextReader, ReaderFree> reader;
  std::string error;  // the parser's last complaint
  int errorLine = 0;
  bool skip = false;
  QuietErrors quiet;
};

XmlStream::XmlStream(std::string_view bytes)
    : XmlStream([bytes](char* buffer, size_t size) mutable {
        const size_t n = std::min(size, bytes.size());
        std::memcpy(buffer, bytes.data(), n);
        bytes.remove_prefix(n);
        return n;
      }) {}

XmlStream::XmlStream(XmlSource source) : state_(std::make_unique<State>()) {
  static const bool initialised = (xmlInitParser(), true);
  (void)initialised;
  state_->source = std::move(source);
  auto read = [](void* context, char* buffer, int size) -> int {
    auto* state = static_cast<State*>(context);
    try {
      return static_cast<int>(state->source(buffer, static_cast<size_t>(size)));
    } catch (...) {
      state->failure = std::current_exception();
      return -1;
    }
  };
  constexpr int kOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
  state_->reader.reset(xmlReaderForIO(read, nullptr, state_.get(), nullptr, nullptr, kOptions));
  if (state_->failure) std::rethrow_exception(state_->failure);
  if (!state_->reader) throw ImportFormatError("the file is not well-formed XML");
  xmlTextReaderSetStructuredErrorHandler(
      state_->reader.get(),
      [](void* context, xmlErrorPtr e) {
        auto* state = static_cast<State*>(context);
        if (!e || e->level < XML_ERR_ERROR || !e->message) return;
        state->error = e->message;
        state->errorLine = e->line;
      },
      state_.get());
}

XmlStream::~XmlStream() = default;

void XmlStream::Fail() {
  if (state_->failure) std::rethrow_exception(state_->failure);
  std::string reason = "the file is not well-formed XML";
  if (!state_->error.empty()) {
    std::string message(TrimBlanks(state_->error));
    while (!message.empty() && message.back() == '.') message.pop_back();
    reason += " (line " + std::to_string(state_->errorLine) + ": " + message + ")";
  }
  throw ImportFormatError(reason);
}

// False at the document's end; a fault anywhere fails.
bool XmlStream::Step(int rc) {
  if (rc < 0 || state_->failure) Fail();
  return rc == 1;
}

bool XmlStream::NextElement() {
  xmlTextReader* reader = state_->reader.get();
  bool more = Step(state_->skip ? xmlTextReaderNext(reader) : xmlTextReaderRead(reader));
  state_->skip = false;
  // Next stands on what follows the element already: that may itself be an element.
  while (more && xmlTextReaderNodeType(reader) != XML_READER_TYPE_ELEMENT) {
    more = Step(xmlTextReaderRead(reader));
  }
  return more;
}

std::string_view XmlStream::LocalName() const {
  const xmlChar* name = xmlTextReaderConstLocalName(state_->reader.get());
  return name ? reinterpret_cast<const char*>(name) : "";
}

int XmlStream::Depth() const { return xmlTextReaderDepth(state_->reader.get()); }

const xmlNode* XmlStream::Expand() {
  const xmlNode* node = xmlTextReaderExpand(state_->reader.get());
  if (!node || state_->failure) Fail();
  return node;
}

void XmlStream::Skip() { state_->skip = true; }

void XmlStream::ReadToEnd() {
  while (NextElement()) Skip();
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
