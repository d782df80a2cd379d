// The catalogue's failures.
#pragma once

#include "orvenna/text/Error.h"

namespace orvenna::catalogue {

// A failure of a catalogue operation, carrying the message that the user sees.
class CatalogueError : public text::Error {
 public:
  using Error::Error;
};

// "Cannot import "<path>": <reason>."
inline text::Message CannotImportMessage(const std::string& path, text::Message reason) {
  return text::Message(text::Form("Cannot import \"%1\": %2."), {path, std::move(reason)});
}

}  // namespace orvenna::catalogue
