// Large generated catalogues for the benchmarks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orvenna/recordset/StoredTable.h"

namespace orvenna::bench {

struct MarksOptions {
  int32_t count = 1000;
  int32_t categories = 10;  // categoryid is drawn from 1 .. categories
  int32_t minPoints = 1;
  int32_t maxPoints = 8;
  bool cyrillicNames = true;  // Windows-1251 letters in names
  // Descriptions of several lines holding < > & " ' CR LF tab and backslash.
  bool multiLineDescriptions = true;
  uint64_t seed = 1;
};

struct CategoriesOptions {
  int32_t count = 10;
  bool cyrillicNames = true;
  uint64_t seed = 1;
};

// Marks with ids 1 .. count in storage order; the counter stands at count + 1, the value
// the next inserted mark gets. Same options, same table.
recordset::StoredTable GenerateMarks(const MarksOptions& options);
// Categories with ids 1 .. count, names, visibility and both scales; counter at count + 1.
recordset::StoredTable GenerateCategories(const CategoriesOptions& options);

// The 10 bytes of the x87 extended-precision form of a double (exact: every double fits).
std::string EncodeExtended(double value);
// The nearest double to the extended value in the 10 bytes at data.
double DecodeExtended(const char* data);
// One 24-byte geometry point: longitude at 0, latitude at 10, `tail` in bytes 20-23.
std::string EncodePoint(double lon, double lat, uint32_t tail = 0);

}  // namespace orvenna::bench
