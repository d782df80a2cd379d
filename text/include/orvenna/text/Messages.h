// A failure's message as the user is shown it.
#pragma once

#include <string>

namespace orvenna::text {

// The message of a failure as the user is shown it: a full stop added when it has none.
inline std::string WithFullStop(std::string message) {
  if (message.empty() || message.back() != '.') message += '.';
  return message;
}

}  // namespace orvenna::text
