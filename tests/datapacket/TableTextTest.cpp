// A table's datapacket text: loading, saving and merging.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "Fixtures.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/datapacket/TableText.h"
#include "orvenna/testsupport/Bounded.h"
#include "orvenna/testsupport/WriteFaults.h"
#include "orvenna/text/Files.h"

namespace orvenna::datapacket {
namespace {

using namespace testing;
using recordset::TRecordTable;
namespace fs = std::filesystem;

// The categories table as a window declares it.
struct Categories : TRecordTable {
  // The name passed here is the prefix of the load errors checked below, such as "CDCats: Field
  // 'visible' not found". The fields declared here are what a loaded packet is checked against, by
  // name and by type.
  Categories() : TRecordTable("CDCats") {
    DeclareField<recordset::TAutoIncField>("id").SetReadOnly(true);
    DeclareField<recordset::TStringField>("name", 256);
    DeclareField<recordset::TBooleanField>("visible");
    DeclareField<recordset::TSmallintField>("AfterScale");
    DeclareField<recordset::TSmallintField>("BeforeScale");
    SetKeepTrailingBlanks(true);
  }
};

// Gives a test its own scratch directory and a table that starts closed. GoogleTest builds a new
// fixture object per test, so neither files nor table state carry over from one test to the next.
class TableTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X characters in place, so it needs this writable string, which
    // afterwards holds the name of the directory made.
    std::string pattern = (fs::temp_directory_path() / "datapacket-XXXXXX").string();
    // A fatal failure here leaves SetUp with dir_ still empty, and GoogleTest then skips the test
    // body, so no test writes files outside a scratch directory.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    // Disarms the injected file fault even when a test stops early at a failed ASSERT; otherwise
    // the fault could hit the file operations of a later test in the same process.
    text::testing::FailNthFileOperation(0, 0);
    std::error_code ec;
    // The overload with an error code reports a failed removal through ec instead of throwing out
    // of TearDown.
    fs::remove_all(dir_, ec);
  }
  std::string PathOf(const std::string& name) const { return (dir_ / name).string(); }
  std::string Put(const std::string& name, const std::string& bytes) const {
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file closed before the caller gets the path. Binary mode keeps line ends as given.
    std::ofstream(PathOf(name), std::ios::binary) << bytes;
    return PathOf(name);
  }
  // Runs f and gives the message of the std::exception it throws. A run that throws nothing gives
  // "no error", so a failure that was expected but did not happen shows up as a plain mismatch of
  // texts.
  template <class F>
  static std::string ErrorOf(F f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no error";
  }

  fs::path dir_;
  Categories table_;
};

TEST_F(TableTextTest, SavingLoadingAndSavingAgainGivesTheSameBytes) {
  std::string path = Put("Categorymarks.sml", kExampleText);
  LoadPacketFile(table_, path);
  EXPECT_EQ(table_.ViewCount(), 2);
  // The file spells this name with "&amp;"; the field holds the plain character, and saving has to
  // escape it again for the bytes to match.
  EXPECT_EQ(table_.FieldNamed("name").TextValue(), "Fuel & food");
  std::string again = PathOf("again.sml");
  SavePacketFile(table_, again);
  EXPECT_EQ(text::ReadWholeFile(again), kExampleText);
  // With no change pending, the merged text and the plain text are the same.
  EXPECT_EQ(MergedPacketText(table_), kExampleText);
  EXPECT_EQ(PacketText(table_), kExampleText);

  // A second table reads the file just written, so the saved bytes are also shown to load, not
  // only to match.
  Categories other;
  LoadPacketFile(other, again);
  EXPECT_EQ(PacketText(other), kExampleText);
}

TEST_F(TableTextTest, MergedTextIsWhatTheTableGivesOnceMergedAndMergesNothing) {
  LoadPacketFile(table_, Put("Categorymarks.sml", kExampleText));
  table_.MoveFirst();
  table_.EditRecord();
  table_.FieldNamed("name").SetTextValue("Fuel");
  table_.PostRecord();
  table_.InsertRecord();
  // The insertion is left unposted on purpose: asking for the merged text has to complete it.
  table_.FieldNamed("name").SetTextValue("Forests");
  const std::string merged = MergedPacketText(table_);  // posts the insertion first
  EXPECT_EQ(table_.PendingChangeCount(), 2);
  // The plain text still carries the log, which shows that making the merged text left the table's
  // own changes in place.
  EXPECT_NE(PacketText(table_).find("CHANGE_LOG"), std::string::npos);
  // Written to a file as it is made: the same bytes, each also seen once, in order.
  std::string seen;
  {
    text::StagedFile file(PathOf("merged.sml"));
    WriteMergedPacket(table_, file, [&](std::string_view piece) { seen += piece; });
    // The file is read back under its final name only after this commit.
    file.Commit();
  }
  EXPECT_EQ(text::ReadWholeFile(PathOf("merged.sml")), merged);
  EXPECT_EQ(seen, merged);
  EXPECT_EQ(table_.PendingChangeCount(), 2);
  // The real merge has to come last. It clears the pending changes that the checks above count,
  // and afterwards the plain text must equal the merged text taken earlier.
  table_.MergeChanges();
  EXPECT_EQ(merged, PacketText(table_));
}

TEST_F(TableTextTest, ClosedTableGivesNoTextAndWritesNoFile) {
  EXPECT_EQ(PacketText(table_), "");
  EXPECT_EQ(MergedPacketText(table_), "");
  // Saving a closed table is no error; it returns without creating the file.
  SavePacketFile(table_, PathOf("none.sml"));
  EXPECT_FALSE(fs::exists(PathOf("none.sml")));
}

TEST_F(TableTextTest, AssignedText) {
  SetPacketText(table_, kExampleText);
  ASSERT_TRUE(table_.Active());
  // Assigning an empty text closes the table instead of raising an error.
  SetPacketText(table_, "");
  EXPECT_FALSE(table_.Active());
  EXPECT_FALSE(table_.CanReopen()) << "assigning keeps nothing of the former contents";

  // Both lengths, up to 21 bytes, are refused as invalid, while the 22 blanks further down get a
  // different message: they are long enough to be looked at, but their content does not match.
  for (size_t n : {1u, 21u}) {
    // Opens the table again on each pass, so that the check after the failure shows a refused text
    // closing an open table.
    SetPacketText(table_, kExampleText);
    EXPECT_EQ(ErrorOf([&] { SetPacketText(table_, kExampleText.substr(0, n)); }),
              "Invalid data packet");
    EXPECT_FALSE(table_.Active());
  }
  EXPECT_EQ(ErrorOf([&] { SetPacketText(table_, std::string(22, ' ')); }),
            "Mismatch in datapacket.");
  EXPECT_FALSE(table_.Active());
}

// A datapacket of a text column a and an integer column b, in the default order given.
std::string OrderedPacket(const std::string& order, const std::string& rows) {
  // Both arguments are pasted in unescaped, so rows must already be well-formed ROW elements.
  return "<DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"a\" "
         "fieldtype=\"string\" WIDTH=\"4\"/><FIELD attrname=\"b\" fieldtype=\"i4\"/></FIELDS>"
         "<PARAMS DEFAULT_ORDER=\"" +
         order + "\"/></METADATA><ROWDATA>" + rows + "</ROWDATA></DATAPACKET>";
}

// An entry is a column number, counted from 1, with flags added: 16385 is 16384 + 1, column a
// ignoring case, and -32766 is -32768 + 2, column b descending. Rows 1 to 3 tie ignoring case and
// precede "y" in row 4. The exact comparison puts "X", row 2, first, and b descending puts row 3
// before row 1, giving 2, 3, 1, 4. In the longer order the later plain 2 decides nothing, since b
// has been compared already.
TEST(DefaultOrder, RepeatedColumnsOrderAsTheirFirstEntries) {
  const std::string rows =
      "<ROW a=\"x\" b=\"1\"/><ROW a=\"X\" b=\"2\"/><ROW a=\"x\" b=\"3\"/><ROW a=\"y\" b=\"0\"/>";
  // a ignoring case, then a exactly ("X" before "x"), then b descending.
  for (const char* order : {"16385 1 -32766", "16385 16385 1 16385 1 -32766 2 -32766"}) {
    TRecordTable table("T");
    SetPacketText(table, OrderedPacket(order, rows));
    EXPECT_EQ(table.DefaultOrder(), (std::vector<int>{2, 3, 1, 4})) << order;
  }
}

TEST(DefaultOrder, SortingCostDoesNotGrowWithRepeatedColumns) {
  std::string order = "1";
  // Starts at 1 because the string already holds one entry, which makes 200000 in total.
  for (int i = 1; i < 200000; ++i) order += " 1";
  std::string rows;
  // Equal values in a are the worst case: no comparison can stop early, so one that walked the
  // repeated entries would take 200000 steps for a single pair of rows.
  for (int i = 0; i < 20000; ++i) rows += "<ROW a=\"same\" b=\"" + std::to_string(i) + "\"/>";
  const std::string packet = OrderedPacket(order, rows);
  EXPECT_EQ(testsupport::RunBounded([&] {
              TRecordTable table("T");
              SetPacketText(table, packet);
              std::vector<int> sorted = table.DefaultOrder();
              // Rows that tie keep their stored order, so the last position is row 20000 and the
              // result reads "20000 20000".
              return std::to_string(sorted.size()) + " " + std::to_string(sorted.back());
            }),
            "20000 20000");
}

TEST_F(TableTextTest, ALargeMemoIsSavedWithinItsTableAndOneText) {
  // 8 MiB of backslashes (1 MiB where no bound is held), six bytes each in the text.
  std::string text =
      "<?xml version=\"1.0\" standalone=\"yes\"?>  <DATAPACKET Version=\"2.0\"><METADATA>"
      "<FIELDS><FIELD attrname=\"m\" fieldtype=\"bin.hex\" SUBTYPE=\"Text\"/></FIELDS>"
      "<PARAMS/></METADATA><ROWDATA><ROW m=\"";
  // With 8 MiB of backslashes the text is a little over 48 MiB, large enough for a second copy of
  // it to stand out against the bound set below.
  const size_t backslashes = size_t{testsupport::kMemoryBounded ? 8u : 1u} << 20;
  text.reserve(text.size() + backslashes * 6 + 64);
  for (size_t i = 0; i < backslashes; ++i) text += "&#092;";
  text += "\"/></ROWDATA></DATAPACKET>";
  const std::string in = Put("memo.sml", text);
  const std::string out = PathOf("resaved.sml");
  // The length is taken before the text is emptied, because the bound below is derived from it.
  const size_t size = text.size();
  text = {};
  ASSERT_EQ(testsupport::RunBounded([&] {
              TRecordTable table("Table");
              LoadPacketFile(table, in);
              // The table is held; saving it may add its text and a little more.
              testsupport::BoundFurtherUse(size + size / 8 + (size_t{8} << 20));
              SavePacketFile(table, out);
              return std::string("saved");
            }),
            "saved");
  // Compared inside EXPECT_TRUE so that a mismatch does not print both files, tens of megabytes
  // each.
  EXPECT_TRUE(text::ReadWholeFile(in) == text::ReadWholeFile(out));
}

// A table of many columns of four types, in the writer's own form: a first row that sets
// every column, then rows that set one column each.
std::string WidePacket(int columns, int rows) {
  // Types and values are paired by position, and column c uses entry c % 4 of both: c1 is an
  // integer, c2 a float and c7919, as 7919 % 4 is 3, a boolean.
  static const char* const kTypes[] = {R"(fieldtype="string" WIDTH="8")", R"(fieldtype="i4")",
                                       R"(fieldtype="r8")", R"(fieldtype="boolean")"};
  static const char* const kValues[] = {"v", "-7", "2.5", "TRUE"};
  std::string text = R"(<?xml version="1.0" standalone="yes"?>  )"
                     R"(<DATAPACKET Version="2.0"><METADATA><FIELDS>)";
  for (int c = 0; c < columns; ++c) {
    text += "<FIELD attrname=\"c" + std::to_string(c) + "\" " + kTypes[c % 4] + "/>";
  }
  text += "</FIELDS><PARAMS/></METADATA><ROWDATA><ROW";
  for (int c = 0; c < columns; ++c) {
    text += " c" + std::to_string(c) + "=\"" + kValues[c % 4] + "\"";
  }
  text += "/>";
  for (int r = 1; r < rows; ++r) {
    // Scatters the single values over the columns: with 200000 columns, row index 1 sets c7919 and
    // row index 2 sets c15838. The 64-bit product keeps a large row count from overflowing.
    const int c = static_cast<int>((int64_t{r} * 7919) % columns);
    text += "<ROW c" + std::to_string(c) + "=\"" + kValues[c % 4] + "\"/>";
  }
  return text + "</ROWDATA></DATAPACKET>";
}

// Rows that set few of many columns cost what they hold: reading, saving, editing and
// merging stay within a memory bound far below a slot for every column of every row.
TEST_F(TableTextTest, WideTableOfSparseRowsStaysWithinBounds) {
  // 200000 columns by 5000 rows make a thousand million slots, so even one byte per slot would
  // break the 512 MiB bound given below.
  const std::string packet = WidePacket(200000, 5000);
  const std::string in = Put("wide.sml", packet);
  const std::string out = PathOf("out.sml");
  EXPECT_EQ(testsupport::RunBounded(
                [&] {
                  TRecordTable table("Table");
                  // The declared kinds must fit the packet, where c1 is "i4" and c2 is "r8"; a
                  // different kind would make the load fail with a type mismatch.
                  auto& c1 = table.DeclareField<recordset::TIntegerField>("c1");
                  auto& c2 = table.DeclareField<recordset::TFloatField>("c2");
                  LoadPacketFile(table, in);
                  SavePacketFile(table, out);
                  std::string report = std::to_string(table.ViewCount()) + " rows, " +
                                       (text::ReadWholeFile(out) == packet ? "same" : "changed");
                  table.MoveFirst();
                  table.MoveRows(1);  // the second row sets c7919 only
                  table.EditRecord();
                  // Both columns were unset in this row, so the edit has to add values to a sparse
                  // row, ahead of the one it already holds.
                  c1.SetIntegerValue(-3);
                  c2.SetFloatValue(0.5);
                  table.PostRecord();
                  report += ", " + std::to_string(table.PendingChangeCount()) + " pending";
                  table.MergeChanges();
                  const std::string merged = PacketText(table);
                  report +=
                      merged.find(R"(<ROW c1="-3" c2="0.5" c7919="TRUE"/>)") != std::string::npos
                          ? ", edited"
                          : ", not edited";
                  return report;
                },
                {size_t{512} << 20, 20}),
            "5000 rows, same, 1 pending, edited");
}

TEST_F(TableTextTest, PendingEditIsCompletedAndItsChangeLogTravels) {
  SetPacketText(table_, kExampleText);
  table_.EditRecord();
  table_.FieldNamed("name").SetTextValue("Fuel");
  // Asking for the text posts the open edit first, which is why the table is back in Browse
  // afterwards.
  std::string text = PacketText(table_);
  EXPECT_EQ(table_.State(), recordset::TableState::Browse);
  EXPECT_NE(text.find("<ROW RowState=\"1\" id=\"1\" name=\"Fuel &amp; food\""), std::string::npos);
  EXPECT_NE(text.find("<ROW RowState=\"8\" id=\"1\" name=\"Fuel\""), std::string::npos);
  // The example has two rows, so the edited version is stored as the third. The entry names record
  // 3, the record 1 it replaces, and 8, the same state the new row carries.
  EXPECT_NE(text.find("CHANGE_LOG=\"3 1 8\""), std::string::npos);

  Categories other;
  SetPacketText(other, text);
  // The change is still pending in the second table, so it can be merged there.
  EXPECT_EQ(other.PendingChangeCount(), 1);
  EXPECT_EQ(PacketText(other), text);
  other.MergeChanges();
  EXPECT_EQ(PacketText(other).find("RowState"), std::string::npos);
}

TEST_F(TableTextTest, LoadFailures) {
  std::string missing = PathOf("missing.sml");
  // Opens the table first, so that the next check shows a failed load closing it rather than
  // finding it closed anyway.
  LoadPacketFile(table_, Put("ok.sml", kExampleText));
  EXPECT_EQ(ErrorOf([&] { LoadPacketFile(table_, missing); }),
            text::CannotOpenMessage(missing, ENOENT).English());
  EXPECT_FALSE(table_.Active());
  EXPECT_EQ(ErrorOf([&] { LoadPacketFile(table_, dir_.string()); }),
            text::CannotOpenMessage(dir_.string(), EISDIR).English());

  std::string noVisible = kExampleText;
  // 18 is the length of attrname="visible" with its quotes; the count must match the searched text
  // or the packet is no longer well formed.
  noVisible.replace(noVisible.find("attrname=\"visible\""), 18, "attrname=\"shown\"");
  EXPECT_EQ(ErrorOf([&] { LoadPacketFile(table_, Put("a.sml", noVisible)); }),
            "CDCats: Field 'visible' not found");
  EXPECT_FALSE(table_.Active());

  std::string wrongKind = kExampleText;
  wrongKind.replace(wrongKind.find("fieldtype=\"boolean\""), 19, "fieldtype=\"i4\"");
  EXPECT_EQ(ErrorOf([&] { LoadPacketFile(table_, Put("b.sml", wrongKind)); }),
            "CDCats: Type mismatch for field 'visible', expecting: Boolean actual: Integer");
  EXPECT_FALSE(table_.Active());
  EXPECT_FALSE(table_.CanReopen());

  // The length is given because the bytes include zeros, and a string built without it would end
  // at the first one.
  std::string binary("\x96\x19\xE0\xBD\x01\x00\x01\x00", 8);
  EXPECT_EQ(ErrorOf([&] { LoadPacketFile(table_, Put("c.sml", binary)); }),
            "Binary datapackets are not supported.");
}

TEST_F(TableTextTest, EmptyFileReopensAnOpenTableAndStopsAClosedOne) {
  std::string empty = Put("empty.sml", "");
  EXPECT_EQ(ErrorOf([&] { LoadPacketFile(table_, empty); }),
            "CDCats: Missing data provider or data packet");
  EXPECT_FALSE(table_.Active());

  LoadPacketFile(table_, Put("ok.sml", kExampleText));
  // An empty file brings no packet, so the open table falls back on the contents it already has,
  // where the closed table above had nothing to reopen with.
  LoadPacketFile(table_, empty);
  ASSERT_TRUE(table_.Active());
  EXPECT_EQ(PacketText(table_), kExampleText);
}

TEST_F(TableTextTest, FailedSaveLeavesTheFileAsItWas) {
  std::string path = Put("Categorymarks.sml", "old bytes");
  SetPacketText(table_, kExampleText);
  // Arms the second file operation from here to fail as if the disk were full. This comes after
  // the setup, whose own file writing must succeed.
  text::testing::FailNthFileOperation(2, ENOSPC);
  EXPECT_EQ(ErrorOf([&] { SavePacketFile(table_, path); }),
            text::CannotCreateMessage(path, ENOSPC).English());
  // Disarmed before the file is read back, so the checks themselves cannot run into the fault.
  text::testing::FailNthFileOperation(0, 0);
  EXPECT_EQ(text::ReadWholeFile(path), "old bytes");
  // The one entry left is the old file, so the count also covers whatever the failed save created
  // on its way.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1)
      << "no temporary file left behind";
  EXPECT_TRUE(table_.Active());
}

}  // namespace
}  // namespace orvenna::datapacket
