/*
 * Converts a text to CR LF lines in memory and hands the finished bytes to the atomic writer, so
 * the conversion is complete before the path is touched.
 */
#include "orvenna/export/ExportFile.h"

#include <cstring>

#include "orvenna/text/Files.h"

namespace orvenna::exporting {

std::string ToCrLfLines(std::string_view text) {
  if (const void* nul = std::memchr(text.data(), '\0', text.size())) {
    text = text.substr(0, static_cast<size_t>(static_cast<const char*>(nul) - text.data()));
  }
  std::string out;
  // Leaves room for one added byte per 32 characters; a text of shorter lines only costs a
  // reallocation.
  out.reserve(text.size() + text.size() / 32 + 2);
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const char* run = p;
    while (p < end && *p != '\r' && *p != '\n') ++p;
    out.append(run, p);
    if (p == end) break;
    // CR LF is one break, a lone CR or LF another; LF CR therefore gives two.
    if (*p == '\r' && p + 1 < end && p[1] == '\n') ++p;
    ++p;
    out.append("\r\n");
  }
  // Empty text stays empty, and "a\n" gets no second break.
  if (!text.empty() && text.back() != '\r' && text.back() != '\n') out.append("\r\n");
  return out;
}

void WriteExportFile(const std::string& path, std::string_view text) {
  text::WriteFileAtomically(path, ToCrLfLines(text));
}

}  // namespace orvenna::exporting
