// What the readers of the XML formats share.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <string_view>

#include "ImportSupport.h"

namespace orvenna::exchange::importing {

// Deeper elements are not looked at (the parser itself refuses documents nested deeper
// than 256 elements).
constexpr int kMostDepth = 256;

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
using Document = std::unique_ptr<xmlDoc, DocFree>;

// Entities are kept as references, never expanded or fetched; no DTD is loaded; no network.
// ImportFormatError tells why a document is not well-formed.
Document Parse(std::string_view bytes);

bool Is(const xmlNode* node, const char* localName);
// The first child element of that local name, or null.
const xmlNode* Child(const xmlNode* node, const char* localName);
// The element's text without surrounding blanks, or one CDATA section's content exactly when
// only blanks stand beside it; empty for a null element.
std::string Value(const xmlNode* element);
// An attribute without a namespace, its entity references left out.
std::string Attribute(const xmlNode* element, const char* name);

// The texts of a mark as the file gives them (UTF-8).
struct Texts {
  std::string name;
  std::string description;
  std::string icon;
};

ImportedMark MarkOf(const Texts& texts);

// The first failure among the points.
void Note(PointCheck& check, PointCheck point);

}  // namespace orvenna::exchange::importing
