// The line rules of the export files.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

namespace orvenna::text {
class ByteSink;
}

namespace orvenna::exchange {

// The bytes of an export file for a text: every line break (CR LF, lone CR, lone LF) becomes
// CR LF, the last line gets one too, a NUL ends the text. No other change.
std::string ToCrLfLines(std::initializer_list<std::string_view> pieces);
inline std::string ToCrLfLines(std::string_view text) { return ToCrLfLines({text}); }

// Writes ToCrLfLines of the concatenation of what it is given to file, in large chunks through
// one buffer; Finish ends the text.
class CrLfFileLines {
 public:
  explicit CrLfFileLines(text::ByteSink& file);
  ~CrLfFileLines();
  CrLfFileLines(const CrLfFileLines&) = delete;
  CrLfFileLines& operator=(const CrLfFileLines&) = delete;

  void Write(std::string_view piece);
  void Finish();

 private:
  struct Lines;
  std::unique_ptr<Lines> lines_;
};

// Writes ToCrLfLines of the pieces' concatenation to file, the pieces not joined in memory.
void WriteCrLfLines(text::ByteSink& file, std::initializer_list<std::string_view> pieces);

// Writes ToCrLfLines of the pieces' concatenation to path, whole or not at all
// (orvenna::text::FileError naming the file). The pieces are not joined in memory.
void WriteExportFile(const std::string& path, std::initializer_list<std::string_view> pieces);
inline void WriteExportFile(const std::string& path, std::string_view text) {
  WriteExportFile(path, {text});
}

}  // namespace orvenna::exchange
