// The export files' line rules and whole-or-nothing writing.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include "orvenna/exchange/ExportFile.h"
#include "orvenna/exchange/Format.h"
#include "orvenna/exchange/Gpx.h"
#include "orvenna/exchange/Kml.h"
#include "orvenna/exchange/Waypoints.h"
#include "orvenna/testsupport/ExportSupport.h"
#include "orvenna/testsupport/WriteFaults.h"
#include "orvenna/text/Files.h"

namespace orvenna::exchange {
namespace {

using testing::TempDir;

// Checks how export text becomes CR LF lines and how the result reaches the disk. A table of short
// cases fixes the line rules, and random texts then compare ToCrLfLines with ReferenceLines, a
// second implementation. The long-export test compares a file written through a writer with the
// text of a writer kept in memory. The last test makes file operations fail through
// FailNthFileOperation, a setting that outlasts the call and has to be cleared with (0, 0)
// afterwards.
TEST(ExportFileTest, LineBreakRules) {
  const struct {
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

// The rules stated plainly, one byte at a time.
std::string ReferenceLines(std::string_view text) {
  // Without a NUL, find returns npos and substr keeps the whole text.
  text = text.substr(0, text.find('\0'));
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') {
      if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  // The text is already cut at the NUL here, so "\0x" counts as empty and gets no break, while
  // "ab\0cd\n" ends in "b" and gets one.
  if (!text.empty() && text.back() != '\r' && text.back() != '\n') out += "\r\n";
  return out;
}

TEST(ExportFileTest, PiecesAndLongTextsFollowTheSameRules) {
  // A CR LF pair split between two pieces is still one break, so the conversion has to remember a
  // trailing CR across pieces, and across an empty piece too.
  EXPECT_EQ(ToCrLfLines({"a\r", "\nb"}), "a\r\nb\r\n");
  EXPECT_EQ(ToCrLfLines({"a\r", "", "b\n", "\r"}), "a\r\nb\r\n\r\n");
  EXPECT_EQ(ToCrLfLines({"a", std::string_view("\0", 1), "b"}), "a\r\n");
  std::mt19937 rng(7);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\xFF', ' ', '\0'};
  for (int round = 0; round < 40; ++round) {
    std::string text(round < 20 ? rng() % 64 : 300000 + rng() % 1000, 'x');
    // Index 6 is the NUL, which rng() % 6 cannot reach; rounds 0, 10, 20 and 30 can draw it.
    int kinds = round % 10 == 0 ? 7 : 6;  // a NUL now and then
    for (char& c : text) c = rng() % 3 == 0 ? alphabet[rng() % kinds] : 'x';
    // The guard avoids a division by zero. The cut may fall between a CR and its LF.
    size_t cut = text.empty() ? 0 : rng() % text.size();
    std::string_view v(text);
    ASSERT_EQ(ToCrLfLines({v.substr(0, cut), v.substr(cut)}), ReferenceLines(text)) << round;
  }
}

// A writer streams a long text to its file a buffer at a time; the file holds what the whole
// text, made by a writer that never had a file, makes in one piece.
TEST(ExportFileTest, LongExportsAreTheFilesOfTheirWholeTexts) {
  std::vector<marks::MarkValues> marks;
  const char* breaks[] = {"\r", "\n", "\r\n", "\n\r", ""};
  for (int i = 0; i < 6000; ++i) {
    std::string description(static_cast<size_t>(100 + i % 400), 'd');
    // Lengths run from 100 to 499 and the breaks take turns, so breaks land at shifting offsets in
    // the stream.
    description += breaks[i % 5];
    marks.push_back(
        testing::Mark("m" + std::to_string(i), {testing::Pt(i % 180, i % 90)}, description));
  }
  const struct {
    FormatId format;
    std::string (*whole)(std::string_view text);
  } cases[] = {
      {FormatId::Kml, [](std::string_view t) { return FormatKmlDocument(t) + "\r\n"; }},
      {FormatId::Wpt, [](std::string_view t) { return FormatWaypointFile(t); }},
      {FormatId::Gpx,
       [](std::string_view t) {
         return ToCrLfLines({kGpxDocumentHead, t, kGpxDocumentTail});
       }},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(FormatOf(c.format).name));
    std::unique_ptr<MarkWriter> whole = FormatOf(c.format).newWriter(dir.str());
    for (const marks::MarkValues& mark : marks) whole->Append(mark);
    // Over 2 MiB of text, so that the export cannot pass as a short one.
    ASSERT_GT(whole->Text().size(), size_t{2} << 20);
    testing::WriteMarksFile(c.format, dir / "out", marks, dir.str());
    EXPECT_EQ(text::ReadWholeFile(dir / "out"), c.whole(whole->Text()));
  }
}

TEST(ExportFileTest, FailedWriteLeavesTheOldFile) {
  TempDir dir;
  std::string path = dir / "out.kml";
  WriteExportFile(path, "old");
  std::string big(300000, 'x');  // several low-level writes
  for (int n = 1; n <= 3; ++n) {
    text::testing::FailNthFileOperation(n, ENOSPC);
    EXPECT_THROW(WriteExportFile(path, big), text::FileError) << n;
    text::testing::FailNthFileOperation(0, 0);
    EXPECT_EQ(text::ReadWholeFile(path), "old\r\n");
    // No partly written helper file may stay beside the target.
    EXPECT_EQ(dir.Files(), std::vector<std::string>{"out.kml"});
  }
  try {
    // Here the target does not exist yet: the error has to name it, and nothing may be created.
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
}  // namespace orvenna::exchange
