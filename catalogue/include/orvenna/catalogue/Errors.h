// The catalogue's failures.
#pragma once

#include "orvenna/text/Error.h"

namespace orvenna::catalogue {

// A failure of a catalogue operation, carrying the message that the user sees.
class CatalogueError : public text::Error {
 public:
  using Error::Error;
};

}  // namespace orvenna::catalogue
