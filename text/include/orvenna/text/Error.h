// The base of the project's exceptions.
#pragma once

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>

namespace orvenna::text {

// Where in a file a reader stopped.
struct FilePosition {
  size_t line = 1;    // 1-based
  size_t offset = 0;  // 0-based byte offset in the file

  bool operator==(const FilePosition&) const = default;
};

// The base of the project's exceptions: what() is the message the user sees. An error of a
// reader may also tell where in its file the reader stopped; that stays out of the message.
class Error : public std::runtime_error {
 public:
  explicit Error(const std::string& message) : std::runtime_error(message) {}
  Error(const std::string& message, FilePosition position)
      : std::runtime_error(message), position_(position) {}

  const std::optional<FilePosition>& Position() const { return position_; }
  // The file the failure came from, when a caller that knows it has named it; apart from the
  // message, so that the message's text stays as it is.
  const std::string& File() const { return file_; }
  void SetFile(std::string file) { file_ = std::move(file); }

 private:
  std::optional<FilePosition> position_;
  std::string file_;
};

}  // namespace orvenna::text
