// Project folders and table files made for the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "orvenna/recordset/StoredTable.h"

namespace orvenna::catalogue::testing {

struct CategoryRow {
  int32_t id;
  std::string name;  // Windows-1251
};

struct MarkRow {
  int32_t id;
  std::string name;  // Windows-1251
  int32_t categoryid;
  std::string geometry;  // lonlatarr bytes; none when empty
  std::optional<int32_t> color1 = 255;
  std::string picname = "pier.png";
  std::string descr = "first\r\nsecond";
};

// 24-byte geometry elements for (longitude, latitude) pairs; bytes 20-23 hold `tail`.
std::string Points(const std::vector<std::pair<double, double>>& points, uint32_t tail = 0);

recordset::StoredTable Categories(const std::vector<CategoryRow>& rows, int32_t next);
recordset::StoredTable Marks(const std::vector<MarkRow>& rows, std::optional<int32_t> next);

// Writes the table as its file would hold it.
void WriteTable(const std::string& path, const recordset::StoredTable& table);

std::string ReadFile(const std::string& path);

}  // namespace orvenna::catalogue::testing
