// Any bytes that read as a datapacket must write, read and write again to the same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "orvenna/datapacket/Datapacket.h"

using orvenna::datapacket::DatapacketError;
using orvenna::datapacket::PacketForm;
using orvenna::datapacket::ReadXmlDatapacket;
using orvenna::datapacket::WriteXmlDatapacket;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  orvenna::recordset::StoredTable table;
  try {
    table = ReadXmlDatapacket(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const DatapacketError&) {
    return 0;
  }
  std::string first = WriteXmlDatapacket(table);
  std::string second = WriteXmlDatapacket(ReadXmlDatapacket(first));
  if (first != second) {
    std::fprintf(stderr, "written again differently:\n%s\n%s\n", first.c_str(), second.c_str());
    std::abort();
  }
  // The UTF-8 form must read back as well.
  ReadXmlDatapacket(WriteXmlDatapacket(table, PacketForm::Utf8));
  return 0;
}
