// Project folders and table files made for the tests.
#include "orvenna/testsupport/ProjectFiles.h"

#include <cstring>

#include "orvenna/catalogue/Schema.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/text/Extended80.h"
#include "orvenna/text/Files.h"

namespace orvenna::catalogue::testing {

// Builds table data in memory for tests and puts it on disk. Points packs coordinates into a blob
// of the kind a MarkRow can carry as geometry. Categories and Marks take a file's column list,
// derive the record layout from it and push one unchanged record per row, with fixed values for
// the fields a row does not carry. WriteTable then turns such a table into XML datapacket text and
// writes it atomically.
std::string Points(const std::vector<std::pair<double, double>>& points, uint32_t tail) {
  std::string blob;
  for (auto [lon, lat] : points) {
    auto x = text::Extended80::FromDouble(lon);
    auto y = text::Extended80::FromDouble(lat);
    // A point takes 24 bytes: ten for the longitude, ten for the latitude, four for the tail in
    // host byte order.
    blob.append(reinterpret_cast<const char*>(x.bytes), 10);
    blob.append(reinterpret_cast<const char*>(y.bytes), 10);
    char bytes[4];
    std::memcpy(bytes, &tail, 4);
    blob.append(bytes, 4);
  }
  return blob;
}

recordset::StoredTable Categories(const std::vector<CategoryRow>& rows, int32_t next) {
  recordset::StoredTable table;
  table.columns = CategoryFileColumns();
  // The next number is stored as given, not worked out from the ids in the rows.
  table.autoIncValue = next;
  const auto layout = table.Layout();
  recordset::RecordBuilder row(layout);
  for (const CategoryRow& c : rows) {
    // Fields go by position here, so these indexes must follow the order of CategoryFileColumns.
    row.SetInt(0, c.id);
    row.SetBytes(1, c.name);
    row.SetBool(2, true);
    row.SetInt(3, 3);
    row.SetInt(4, 19);
    table.records.push_back({recordset::kStateUnchanged, row.Build()});
  }
  return table;
}

recordset::StoredTable Marks(const std::vector<MarkRow>& rows, std::optional<int32_t> next) {
  recordset::StoredTable table;
  table.columns = MarkFileColumns();
  table.autoIncValue = next;
  const auto layout = table.Layout();
  recordset::RecordBuilder row(layout);
  for (const MarkRow& m : rows) {
    row.SetInt(kMarkId, m.id);
    row.SetBytes(kMarkName, m.name);
    row.SetBytes(kMarkDescr, m.descr);
    row.SetInt(kMarkScale1, 0);
    row.SetInt(kMarkScale2, 18);
    if (!m.geometry.empty()) row.SetBytes(kMarkGeometry, m.geometry);
    // Presence is tested, not the value, so a colour of 0 is still set.
    if (m.color1) row.SetInt(kMarkColor1, *m.color1);
    row.SetInt(kMarkColor2, 65280);
    row.SetBool(kMarkVisible, true);
    row.SetBytes(kMarkPicname, m.picname);
    row.SetInt(kMarkCategoryId, m.categoryid);
    table.records.push_back({recordset::kStateUnchanged, row.Build()});
  }
  return table;
}

void WriteTable(const std::string& path, const recordset::StoredTable& table) {
  text::WriteFileAtomically(path, datapacket::WriteXmlDatapacket(table));
}

std::string ReadFile(const std::string& path) { return text::ReadWholeFile(path); }

}  // namespace orvenna::catalogue::testing
