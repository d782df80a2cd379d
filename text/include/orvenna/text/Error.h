// The base of the project's exceptions.
#pragma once

#include <cstddef>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

#include "orvenna/text/Message.h"

namespace orvenna::text {

// Where in a file a reader stopped.
struct FilePosition {
  size_t line = 1;    // 1-based
  size_t offset = 0;  // 0-based byte offset in the file

  bool operator==(const FilePosition&) const = default;
};

// The base of the project's exceptions: what() is the message the user sees, in English; the
// message with its form and arguments is there for the front ends to word in the user's
// language. An error of a reader may also tell where in its file the reader stopped; that
// stays out of the message.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message), said_(message) {}
  explicit Error(text::Message message)
      : std::runtime_error(message.English()), said_(std::move(message)) {}
  Error(const std::string& message, FilePosition position)
      : std::runtime_error(message), said_(message), position_(position) {}
  Error(text::Message message, FilePosition position)
      : std::runtime_error(message.English()), said_(std::move(message)), position_(position) {}

  const text::Message& Said() const { return said_; }
  const std::optional<FilePosition>& Position() const { return position_; }
  // The file the failure came from, when a caller that knows it has named it; apart from the
  // message, so that the message's text stays as it is.
  const std::string& File() const { return file_; }
  void SetFile(std::string file) { file_ = std::move(file); }

 private:
  text::Message said_;
  std::optional<FilePosition> position_;
  std::string file_;
};

// The message of any failure: the one a project error carries, what() of any other.
inline text::Message MessageOf(const std::exception& error) {
  if (const auto* own = dynamic_cast<const Error*>(&error)) return own->Said();
  return text::Message(std::string(error.what()));
}

}  // namespace orvenna::text
