/*
 * Checks that exported text gets CR LF line ends and that a failed write leaves the folder as it
 * was. The line rules are tried on ToCrLfLines alone, then WriteExportFile runs while a chosen
 * file operation fails with ENOSPC. The fault is set just before a write and cleared with (0, 0)
 * before the results are read back.
 */
#include <gtest/gtest.h>

#include <cerrno>

#include "TestSupport.h"
#include "orvenna/export/ExportFile.h"

namespace orvenna::exporting {
namespace {

using testing::TempDir;

TEST(ExportFileTest, LineBreakRules) {
  const struct {
    // A view with an explicit length is needed for the NUL cases, as one made from a plain literal
    // would end at the NUL.
    std::string_view text;
    std::string_view bytes;
  } cases[] = {
      {"", ""},
      {"a", "a\r\n"},
      {"a\r\n", "a\r\n"},
      {"a\nb\rc", "a\r\nb\r\nc\r\n"},
      {"a\n\rb", "a\r\n\r\nb\r\n"},  // LF CR: two breaks
      {"\r\n\r\n", "\r\n\r\n"},
      {"\r", "\r\n"},
      {std::string_view("ab\0cd\n", 6), "ab\r\n"},  // NUL ends the text
      {std::string_view("\0x", 2), ""},
      {"\xEF\xBB\xBF\xFF", "\xEF\xBB\xBF\xFF\r\n"},  // bytes as they stand
  };
  for (const auto& c : cases) EXPECT_EQ(ToCrLfLines(c.text), c.bytes) << c.text;
}

TEST(ExportFileTest, FailedWriteLeavesTheOldFile) {
  TempDir dir;
  std::string path = dir / "out.kml";
  WriteExportFile(path, "old");
  std::string big(300000, 'x');  // several low-level writes
  for (int n = 1; n <= 3; ++n) {
    // Moving the fault from the first to the third operation stops the write at different stages.
    text::testing::FailNthFileOperation(n, ENOSPC);
    EXPECT_THROW(WriteExportFile(path, big), text::FileError) << n;
    text::testing::FailNthFileOperation(0, 0);
    EXPECT_EQ(text::ReadWholeFile(path), "old\r\n");
    // One name in the folder means that no partial file stayed behind.
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"out.kml"});
  }
  try {
    text::testing::FailNthFileOperation(1, ENOSPC);
    WriteExportFile(dir / "new.wpt", "x");
    FAIL();
  } catch (const text::FileError& e) {
    EXPECT_NE(std::string(e.what()).find("new.wpt"), std::string::npos) << e.what();
  }
  text::testing::FailNthFileOperation(0, 0);
  EXPECT_EQ(dir.Files(), std::vector<std::string>{"out.kml"});
}

}  // namespace
}  // namespace orvenna::exporting
