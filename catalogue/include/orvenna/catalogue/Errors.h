#pragma once

#include <stdexcept>

namespace orvenna::catalogue {

// A failure of a catalogue operation, carrying the message that the user sees.
class ECatalogueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace orvenna::catalogue
