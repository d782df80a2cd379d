#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Fixtures.h"
#include "orvenna/datapacket/Datapacket.h"

namespace orvenna::datapacket {
namespace {

using namespace testing;
using recordset::ChangeLogEntry;
using recordset::StoredParam;

TEST(WriteXmlDatapacket, ExampleCategoriesComeOutByteForByte) {
  EXPECT_EQ(WriteXmlDatapacket(ExampleCategories()), kExampleText);
}

TEST(WriteXmlDatapacket, EmptyTableHasRowdataWithEndTag) {
  StoredTable t;
  t.columns = {Column("n", ColumnType::Int32)};
  EXPECT_EQ(WriteXmlDatapacket(t),
            "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA>"
            "<FIELDS><FIELD attrname=\"n\" fieldtype=\"i4\"/></FIELDS><PARAMS/></METADATA>"
            "<ROWDATA></ROWDATA></DATAPACKET>");
}

TEST(FormatFloat, SixteenSignificantDigitsFixedOrExponential) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {
      {30, "30"},
      {30.5, "30.5"},
      {0.0001, "0.0001"},
      {0.00001, "1e-05"},
      {1e16, "1e+16"},
      {0.1 + 0.2, "0.3"},
      {37.6173, "37.6173"},
      {1234567890123456, "1234567890123456"},
      {1.2345678901234567e17, "1.234567890123457e+17"},
      {-2.5, "-2.5"},
      {0, "0"},
      {-0.0, "0"},
      {1e-300, "1e-300"},
      {123456.789e-10, "1.23456789e-05"},
      {0.000123, "0.000123"},
      {std::numeric_limits<double>::infinity(), "+INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::numeric_limits<double>::quiet_NaN(), "+NAN"},
      {-std::numeric_limits<double>::quiet_NaN(), "-NAN"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.value), c.text) << c.text;
}

}  // namespace
}  // namespace orvenna::datapacket
