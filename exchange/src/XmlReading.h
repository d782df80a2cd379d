// What the readers of the XML formats share.
#pragma once

#include <libxml/tree.h>

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "ImportSupport.h"
#include "orvenna/text/Message.h"

namespace orvenna::exchange::importing {

// Deeper elements are not looked at (the parser itself refuses documents nested deeper
// than 256 elements).
constexpr int kMostDepth = 256;

// What a reader takes of a document read as a stream.
class XmlElements {
 public:
  virtual ~XmlElements() = default;
  // Whether the element that starts (the root's children are at depth 1) is handed on whole
  // once it ends; what it holds is then part of it.
  virtual bool Wanted(std::string_view localName, int depth) = 0;
  // The element with all it holds, freed once this returns.
  virtual void Take(const xmlNode* element) = 0;
};

// Reads a document as a stream: only the elements wanted are built, with what they hold,
// and each is handed on and freed as soon as it ends; the elements around them are kept for
// their namespaces alone while they last. Entities are kept as references, never expanded or
// fetched; no DTD is loaded; no network. ImportFormatError tells why a document is not
// well-formed, and then, with notRoot, that its root is not an element of rootName.
void ReadXml(const XmlSource& source, std::string_view rootName, text::Form notRoot,
             XmlElements& elements);
void ReadXml(std::string_view bytes, std::string_view rootName, text::Form notRoot,
             XmlElements& elements);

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
