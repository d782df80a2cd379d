// The renumbering oracle over a libxml2 document.
#include "RenumberOracle.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "orvenna/catalogue/Errors.h"
#include "orvenna/text/CodePage.h"

namespace orvenna::catalogue::oracle {
namespace {

// This declaration names no encoding, so an XML parser would read the text as UTF-8 and stumble
// over Windows-1251 letters. RenumberMarksPacket replaces it with the one below before parsing.
constexpr std::string_view kPlainDeclaration = R"(<?xml version="1.0" standalone="yes"?>)";
constexpr std::string_view kCodePageDeclaration =
    R"(<?xml version="1.0" encoding="windows-1251" standalone="yes"?>)";
constexpr size_t kExcerptLength = 40;

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct ContextFree {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};
// The buffer filled by xmlDocDumpMemoryEnc comes from libxml2's allocator and must go back through
// xmlFree, not delete.
struct XmlFree {
  void operator()(xmlChar* p) const { xmlFree(p); }
};

// libxml2 takes its strings as unsigned UTF-8 bytes. The cast is enough here because what passes
// through is plain ASCII: element names, attribute names and decimal digits.
const xmlChar* Name(const char* name) { return reinterpret_cast<const xmlChar*>(name); }

// Looks through the siblings from first on, not deeper, and returns the first match. Text and
// comment nodes are passed over, and a null first gives null.
xmlNode* ChildElement(xmlNode* first, const char* name) {
  for (xmlNode* node = first; node != nullptr; node = node->next) {
    if (node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, Name(name))) return node;
  }
  return nullptr;
}

// Throws instead of returning null, so calls can be nested without a check between them. The path
// serves the message alone.
xmlNode* Require(xmlNode* parent, const char* name, const char* path) {
  xmlNode* node = parent == nullptr ? nullptr : ChildElement(parent->children, name);
  if (node == nullptr) {
    throw CatalogueError(std::string("The marks datapacket has no ") + path + " element.");
  }
  return node;
}

// The offending markup: from the last '<' before the error position on its line, at most
// kExcerptLength bytes and never past the end of that line.
std::string Excerpt(std::string_view text, int line, int column) {
  size_t lineStart = 0;
  for (int l = 1; l < line; ++l) {
    size_t next = text.find('\n', lineStart);
    // The text has fewer lines than the error claims. The empty result makes Throw leave the
    // excerpt out of its message.
    if (next == std::string_view::npos) return {};
    lineStart = next + 1;
  }
  size_t lineEnd = std::min(text.find_first_of("\r\n", lineStart), text.size());
  // Columns count from 1, and column 0, meaning none was given, falls back to the start of the
  // line.
  size_t at = lineStart + static_cast<size_t>(std::max(column - 1, 0));
  at = std::min(at, lineEnd);
  // The search starts one byte before the position, except at the start of the line, where at - 1
  // could wrap below zero. With the line at offset 0, column 13 gives at = 12; a '<' at offset 5
  // is 7 bytes back, within the 40, so the excerpt starts at 5. A '<' on an earlier line is
  // ignored.
  size_t tag = text.rfind('<', at == lineStart ? at : at - 1);
  if (tag != std::string_view::npos && tag >= lineStart && at - tag <= kExcerptLength) at = tag;
  return text::CodePageToUtf8(text.substr(at, std::min(kExcerptLength, lineEnd - at)));
}

// Collects the first error of a parse and keeps libxml2 from printing anything meanwhile.
class ErrorCapture {
 public:
  // The handlers are libxml2 settings, not part of one parse, so the old ones are saved here and
  // put back by the destructor. An object must therefore exist before parsing starts.
  ErrorCapture()
      : oldGeneric_(xmlGenericError),
        oldGenericContext_(xmlGenericErrorContext),
        oldStructured_(xmlStructuredError),
        oldStructuredContext_(xmlStructuredErrorContext) {
    xmlSetGenericErrorFunc(nullptr, &Silent);
    xmlSetStructuredErrorFunc(this, &Capture);
  }
  ~ErrorCapture() {
    xmlSetGenericErrorFunc(oldGenericContext_, oldGeneric_);
    xmlSetStructuredErrorFunc(oldStructuredContext_, oldStructured_);
  }
  // libxml2 holds the address of this object as the handler's context, and a copy would restore
  // the old handlers a second time.
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  // The text must be the very one that was parsed, with its declaration already replaced, because
  // line and column refer to it.
  [[noreturn]] void Throw(std::string_view text) const {
    // libxml2 ends its messages with a line break, which would split the message before the line
    // number, so trailing breaks and spaces are cut.
    std::string reason = captured_ ? reason_ : "The XML text is invalid";
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    std::string message = reason + " (line " + std::to_string(line_) + ")";
    std::string excerpt = Excerpt(text, line_, column_);
    if (!excerpt.empty()) message += ": \"" + excerpt + "\"";
    throw CatalogueError(message);
  }

 private:
  static void Silent(void*, const char*, ...) {}
  static void Capture(void* self, xmlErrorPtr error) {
    auto* capture = static_cast<ErrorCapture*>(self);
    // Later errors are often consequences of the first, so they are dropped, and warnings do not
    // count as a reason.
    if (capture->captured_ || error == nullptr || error->level < XML_ERR_ERROR) return;
    capture->captured_ = true;
    capture->reason_ = error->message != nullptr ? error->message : "";
    capture->line_ = error->line > 0 ? error->line : 1;
    // For parser errors libxml2 passes the column in int2.
    capture->column_ = error->int2;
  }

  xmlGenericErrorFunc oldGeneric_;
  void* oldGenericContext_;
  xmlStructuredErrorFunc oldStructured_;
  void* oldStructuredContext_;
  bool captured_ = false;
  std::string reason_;
  int line_ = 1;
  int column_ = 0;
};

}  // namespace

std::string RenumberMarksPacket(std::string_view packetText) {
  std::string text(packetText);
  if (size_t at = text.find(kPlainDeclaration); at != std::string::npos) {
    text.replace(at, kPlainDeclaration.size(), kCodePageDeclaration);
  }
  // xmlCtxtReadMemory takes the length as an int, so a longer text would be cut or turned negative
  // by the cast below.
  if (text.size() > static_cast<size_t>(INT_MAX)) {
    throw CatalogueError("The marks datapacket is too large to renumber.");
  }

  xmlInitParser();
  // Declared before the context and the document, so it is destroyed after them and stays in place
  // while they are freed.
  ErrorCapture errors;
  std::unique_ptr<xmlParserCtxt, ContextFree> ctxt(xmlNewParserCtxt());
  if (!ctxt) throw std::bad_alloc();
  // Without a recovery option an ill-formed text yields no document, which is what leads to Throw.
  // XML_PARSE_HUGE lifts the parser's built-in size limits, and XML_PARSE_NONET keeps it off the
  // network.
  std::unique_ptr<xmlDoc, DocFree> doc(
      xmlCtxtReadMemory(ctxt.get(), text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                        XML_PARSE_NONET | XML_PARSE_HUGE | XML_PARSE_NOWARNING));
  if (!doc) errors.Throw(text);

  xmlNode* packet = ChildElement(doc->children, "DATAPACKET");
  if (packet == nullptr) throw CatalogueError("The marks datapacket has no DATAPACKET element.");
  xmlNode* params = Require(Require(packet, "METADATA", "DATAPACKET/METADATA"), "PARAMS",
                            "DATAPACKET/METADATA/PARAMS");
  xmlNode* rows = Require(packet, "ROWDATA", "DATAPACKET/ROWDATA");

  int32_t next = 0;
  for (xmlNode* row = rows->children; row != nullptr; row = row->next) {
    // Line breaks and blanks between rows are nodes too and must not use up a number.
    if (row->type != XML_ELEMENT_NODE) continue;
    // xmlSetProp replaces an existing id or adds a missing one, and copies the value, so the
    // temporary string may go at once.
    xmlSetProp(row, Name("id"), Name(std::to_string(next).c_str()));
    ++next;
  }
  // After the loop next equals the number of rows: ids 5, 17 and 40 have become 0, 1 and 2, and
  // the counter is 3. An empty ROWDATA gives 0.
  xmlSetProp(params, Name("AUTOINCVALUE"), Name(std::to_string(next).c_str()));

  xmlChar* out = nullptr;
  int length = 0;
  xmlDocDumpMemoryEnc(doc.get(), &out, &length, "windows-1251");
  // Takes the buffer over before the check and the copy, so it is released however the function
  // ends.
  std::unique_ptr<xmlChar, XmlFree> owned(out);
  if (out == nullptr) throw CatalogueError("The renumbered marks could not be written as text.");
  return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
}

}  // namespace orvenna::catalogue::oracle
