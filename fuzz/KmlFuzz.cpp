// Marks of any values, exported as KML: the document is well-formed XML, every byte of it
// valid UTF-8, and every line break CR LF.
#include <fuzzer/FuzzedDataProvider.h>
#include <libxml/parser.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "orvenna/export/Kml.h"
#include "orvenna/marks/Mark.h"

namespace {

using orvenna::marks::MarkValues;
using orvenna::marks::TMarkPoint;

// abort() ends the process, which libFuzzer reports as a crash and keeps the input for; returning
// instead would let the run go on as if the document had passed.
void Fail(const char* what, const std::string& document) {
  std::fprintf(stderr, "%s:\n%s\n", what, document.c_str());
  std::abort();
}

void IgnoreXmlMessages(void*, const char*, ...) {}

}  // namespace

// The fields are drawn in a fixed order, so moving, adding or dropping a Consume call changes what
// already saved inputs mean.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  MarkValues mark;
  mark.name = in.ConsumeRandomLengthString(256);
  mark.description = in.ConsumeRandomLengthString(1024);
  mark.iconName = in.ConsumeRandomLengthString(64);
  const std::string programDir = in.ConsumeRandomLengthString(64) + "/";
  const bool forKmz = in.ConsumeBool();
  mark.color1 = in.ConsumeIntegral<int32_t>();
  mark.color2 = in.ConsumeIntegral<int32_t>();
  const size_t count = in.ConsumeIntegralInRange<size_t>(1, 16);
  for (size_t i = 0; i < count && in.remaining_bytes() > 0; ++i) {
    // Zeroed first because the last point may get fewer than 24 bytes: with 10 left, they fill the
    // longitude and the latitude stays 0.
    TMarkPoint point{};
    std::string bytes = in.ConsumeBytesAsString(sizeof point);
    std::memcpy(&point, bytes.data(), bytes.size());
    mark.points.push_back(point);
  }
  // This also ends the run when the input was used up before the loop and no point was added.
  if (!orvenna::marks::HasMappablePoints(mark.points)) return 0;

  std::string placemarks;
  orvenna::exporting::AppendKmlPlacemark(
      placemarks, mark, orvenna::exporting::KmlIconReference(mark.iconName, forKmz, programDir));
  const std::string document = orvenna::exporting::FormatKmlDocument(placemarks);
  for (size_t i = 0; i < document.size(); ++i) {
    // A CR looks ahead and an LF looks back, so a CR as the last byte fails, and so does an LF as
    // the first.
    if (document[i] == '\r' && (i + 1 == document.size() || document[i + 1] != '\n')) {
      Fail("a CR without LF", document);
    }
    if (document[i] == '\n' && (i == 0 || document[i - 1] != '\r')) {
      Fail("an LF without CR", document);
    }
  }
  // The parser refuses bytes that are not UTF-8 in a document that says it is.
  xmlSetGenericErrorFunc(nullptr, IgnoreXmlMessages);
  // Without XML_PARSE_RECOVER a malformed document gives null rather than a partial tree. The
  // length is passed along, so a NUL byte does not cut the text short.
  xmlDocPtr doc = xmlReadMemory(document.data(), static_cast<int>(document.size()), "export.kml",
                                nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) Fail("not well-formed", document);
  xmlFreeDoc(doc);
  return 0;
}
