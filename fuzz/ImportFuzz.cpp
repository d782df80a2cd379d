// Any bytes as a file of one import format (IMPORT_FORMAT, a FormatId name): the reader
// refuses it or gives marks on the earth, and those marks, exported in the same format,
// import back to themselves as far as the format keeps them.
#include <libxml/parser.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "ExportCheck.h"

namespace {

using orvenna::exchange::FormatId;

constexpr FormatId kFormat = FormatId::IMPORT_FORMAT;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s import: %s\n",
               std::string(orvenna::exchange::FormatOf(kFormat).name).c_str(), what);
  std::abort();
}

// A reader tells its reasons in its errors; nothing it reads may print to the terminal.
void Printed(void*, const char*, ...) { Fail("a message went to the terminal"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool quiet = (xmlSetGenericErrorFunc(nullptr, Printed), true);
  (void)quiet;
  orvenna::exchange::ImportedFile file;
  try {
    file = orvenna::exchange::ReadImportFile(
        kFormat, std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const orvenna::exchange::ImportFormatError&) {
    return 0;
  }
  std::vector<orvenna::marks::MarkValues> marks;
  for (const auto& mark : file.marks) {
    if (!orvenna::marks::HasMappablePoints(mark.points)) Fail("a mark off the earth");
    marks.push_back(orvenna::fuzzing::StoredMark(mark));
  }
  if (kFormat != FormatId::Kmz && !file.icons.empty()) Fail("icons outside an archive");
  orvenna::fuzzing::CheckExportRoundTrip(kFormat, marks);
  return 0;
}
