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

namespace orvenna::exchange::importing {

// Deeper elements are not looked at (the parser itself refuses documents nested deeper
// than 256 elements).
constexpr int kMostDepth = 256;

// Fills the buffer with the document's next bytes and returns how many; 0 at its end. It may
// throw: the read then fails with that exception.
using XmlSource = std::function<size_t(char* buffer, size_t size)>;

// A document read as a stream, element by element: only the element asked for is built, with
// what it holds, and it is freed once the reader moves past it. Entities are kept as
// references, never expanded or fetched; no DTD is loaded; no network. ImportFormatError
// tells why a document is not well-formed.
class XmlStream {
 public:
  explicit XmlStream(XmlSource source);
  explicit XmlStream(std::string_view bytes);
  ~XmlStream();
  XmlStream(const XmlStream&) = delete;
  XmlStream& operator=(const XmlStream&) = delete;

  // Moves to the start of the next element, entering the current one unless Skip passed it;
  // false at the document's end.
  bool NextElement();
  // Of the current element: its local name, and its depth (the root's is 0).
  std::string_view LocalName() const;
  int Depth() const;
  // The current element with everything it holds, valid until the reader moves on.
  const xmlNode* Expand();
  // Passes what the current element holds: the next NextElement moves beyond it.
  void Skip();
  // Reads the rest of the document, so that a fault anywhere in it is told.
  void ReadToEnd();

 private:
  struct State;
  bool Step(int rc);
  [[noreturn]] void Fail();

  std::unique_ptr<State> state_;
};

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
