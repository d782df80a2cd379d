// Renumbering the marks, against an oracle of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "RenumberOracle.h"
#include "orvenna/bench/Generator.h"
#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/Reindex.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/datapacket/TableText.h"
#include "orvenna/testsupport/ProjectFiles.h"
#include "orvenna/testsupport/TempDir.h"

namespace orvenna::catalogue {
namespace {

using recordset::StoredTable;
using recordset::TRecordTable;
namespace fs = std::filesystem;

// The column order here sets the indexes the tests pass to Int and Bytes: 0 id, 1 name, 2 descr, 3
// categoryid. METADATA is left open so that Packet can put the PARAMS element inside it.
const std::string kFields =
    R"(<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA><FIELDS>)"
    R"(<FIELD attrname="id" fieldtype="i4" readonly="true" SUBTYPE="Autoinc"/>)"
    R"(<FIELD attrname="name" fieldtype="string" WIDTH="255"/>)"
    R"(<FIELD attrname="descr" fieldtype="bin.hex" SUBTYPE="Text"/>)"
    R"(<FIELD attrname="categoryid" fieldtype="i4"/></FIELDS>)";

// Both arguments are whole elements: params a PARAMS element, rows a ROWDATA element. Nothing is
// escaped here, so markup and entities in them reach the reader as written.
std::string Packet(const std::string& params, const std::string& rows) {
  return kFields + params + "</METADATA>" + rows + "</DATAPACKET>";
}

// Going through at() makes a missing record throw and fail the test instead of reading past the
// end of the records.
int32_t Int(const StoredTable& t, size_t record, size_t col) {
  return t.records.at(record).values.Int(t.Layout(), col);
}
std::string Bytes(const StoredTable& t, size_t record, size_t col) {
  return std::string(t.records.at(record).values.Bytes(t.Layout(), col));
}

// Compares the parts one by one, so a failure names the part that differs. Names and descriptions
// are compared as bytes through SameBytes, not as decoded text.
void ExpectSameStored(const StoredTable& a, const StoredTable& b) {
  EXPECT_TRUE(a.columns == b.columns);
  EXPECT_EQ(a.changeLog, b.changeLog);
  EXPECT_EQ(a.autoIncValue, b.autoIncValue);
  EXPECT_EQ(a.defaultOrder, b.defaultOrder);
  EXPECT_EQ(a.uniqueOrderParam, b.uniqueOrderParam);
  EXPECT_TRUE(a.params == b.params);
  // The loop indexes both tables by the size of the first, so the counts must agree before it
  // starts. ASSERT_EQ leaves just this function; the caller goes on with its own checks.
  ASSERT_EQ(a.records.size(), b.records.size());
  for (size_t i = 0; i < a.records.size(); ++i) {
    EXPECT_EQ(a.records[i].state, b.records[i].state) << "record " << i;
    EXPECT_TRUE(a.records[i].values.SameBytes(b.records[i].values)) << "record " << i;
  }
}

// A table opened on a text, with the catalogue's mark fields or with the text's own.
struct Table {
  explicit Table(bool markFields) {
    if (markFields) DeclareMarkFields(table);
  }
  TRecordTable table{"CDMarks"};
};

// Renumbers the table's text both ways and expects the same table and the same saved texts.
// Returns false when the document renumbering refused the text.
bool RenumbersLikeTheDocument(const std::function<void(TRecordTable&)>& open, bool markFields) {
  // ReindexMarks changes its table in place, so each way needs a table of its own. The callback
  // runs once for each and must do the same thing both times, or the comparison means nothing.
  Table mine(markFields), theirs(markFields);
  open(mine.table);
  open(theirs.table);
  // Taken after the opening edits and before the renumbering, because new ids must not show up as
  // further pending changes.
  const int pending = mine.table.PendingChangeCount();
  std::string renumbered;
  try {
    renumbered = oracle::RenumberMarksPacket(datapacket::PacketText(theirs.table));
  } catch (const CatalogueError&) {
    // A text the document refuses must still go through the table's renumbering. An exception from
    // here leaves the function and fails the test, but nothing is compared, so a caller expecting
    // false has to check the result itself.
    ReindexMarks(mine.table);
    return false;
  }
  // The oracle's text is loaded back into a table, so both sides are saved by the same writer
  // below. Differences in how libxml2 lays out its XML therefore do not count.
  datapacket::SetPacketText(theirs.table, renumbered);
  ReindexMarks(mine.table);
  EXPECT_FALSE(mine.table.LinksSuspended());
  EXPECT_EQ(mine.table.PendingChangeCount(), pending);
  ExpectSameStored(mine.table.Stored(), theirs.table.Stored());
  EXPECT_EQ(datapacket::PacketText(mine.table), datapacket::PacketText(theirs.table));
  EXPECT_EQ(datapacket::MergedPacketText(mine.table), datapacket::MergedPacketText(theirs.table));
  return true;
}

bool TextRenumbersLikeTheDocument(const std::string& text, bool markFields) {
  return RenumbersLikeTheDocument([&](TRecordTable& t) { datapacket::SetPacketText(t, text); },
                                  markFields);
}

// Uses the text's own fields, without DeclareMarkFields, and returns the stored table by value, so
// the result outlives the local table.
StoredTable Renumbered(const std::string& text) {
  TRecordTable t("CDMarks");
  datapacket::SetPacketText(t, text);
  ReindexMarks(t);
  return t.Stored();
}

// The ids 5, 17 and 40 become 0, 1 and 2 and the counter goes from 41 to 3, the next free id. The
// categoryid values 2 and 1 must stay, since they are no ids of these rows. The names stand in
// ordinary literals between the raw ones because raw literals do not interpret \x escapes.
TEST(RenumberTest, NumbersRowsInTextOrderAndSetsTheCounter) {
  // "Дом" and "Мост" in Windows-1251.
  const std::string text = Packet(R"(<PARAMS AUTOINCVALUE="41"/>)",
                                  R"(<ROWDATA><ROW id="5" name=")"
                                  "\xC4\xEE\xEC"
                                  R"(" categoryid="2"/><ROW id="17" name="Pier" categoryid="1"/>)"
                                  R"(<ROW id="40" name=")"
                                  "\xCC\xEE\xF1\xF2"
                                  R"(" categoryid="2"/></ROWDATA>)");
  EXPECT_TRUE(TextRenumbersLikeTheDocument(text, false));
  const StoredTable t = Renumbered(text);
  ASSERT_EQ(t.records.size(), 3u);
  EXPECT_EQ(Int(t, 0, 0), 0);
  EXPECT_EQ(Int(t, 1, 0), 1);
  EXPECT_EQ(Int(t, 2, 0), 2);
  EXPECT_EQ(t.autoIncValue, 3);
  EXPECT_EQ(Bytes(t, 0, 1), "\xC4\xEE\xEC");
  EXPECT_EQ(Bytes(t, 2, 1), "\xCC\xEE\xF1\xF2");
  EXPECT_EQ(Int(t, 0, 3), 2);
  EXPECT_EQ(Int(t, 1, 3), 1);
}

// The old counter plays no part: 7 becomes 0 when there are no rows and 1 when there is one, and a
// missing counter is added. Rows without an id are numbered like the others, so two rows with a
// single id between them give 2.
TEST(RenumberTest, CounterIsTheNumberOfRows) {
  struct Case {
    const char* what;
    std::string params, rows;
    int32_t counter;
  };
  const Case cases[] = {
      {"no rows", R"(<PARAMS AUTOINCVALUE="7"/>)", "<ROWDATA></ROWDATA>", 0},
      {"empty element", R"(<PARAMS AUTOINCVALUE="7"/>)", "<ROWDATA/>", 0},
      {"counter missing", "<PARAMS/>", R"(<ROWDATA><ROW id="9"/><ROW/></ROWDATA>)", 2},
      {"no id", R"(<PARAMS AUTOINCVALUE="7"/>)", R"(<ROWDATA><ROW name="x"/></ROWDATA>)", 1},
      // Pending changes: every stored version takes a number, superseded and deleted ones too.
      {"pending changes", R"(<PARAMS CHANGE_LOG="2 1 8 3 0 2" AUTOINCVALUE="5"/>)",
       R"(<ROWDATA><ROW RowState="1" id="3" name="a"/><ROW RowState="8" id="3" name="b"/>)"
       R"(<ROW RowState="2" id="4"/><ROW RowState="32"/></ROWDATA>)",
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string text = Packet(c.params, c.rows);
    EXPECT_TRUE(TextRenumbersLikeTheDocument(text, false));
    const StoredTable t = Renumbered(text);
    EXPECT_EQ(t.autoIncValue, c.counter);
    // With no rows the loop does nothing and the counter is the whole check. Otherwise each stored
    // record's id must equal its position, pending versions included.
    for (size_t i = 0; i < t.records.size(); ++i) EXPECT_EQ(Int(t, i, 0), static_cast<int>(i));
  }
}

// The change log entry 2 1 8 names records by position counted from 1: record 2 is the modified
// version of record 1. Both carry id 3 before and get 0 and 1 after, yet the entry and the row
// states must stay the same, because they do not refer to ids.
TEST(RenumberTest, KeepsTheChangeLogRowStatesAndEscapedText) {
  // The numeric references stand for carriage return, line feed, tab and backslash, so raw below
  // is this text decoded. The name also ends in the byte 0xDF, which checks a character outside
  // ASCII next to the entities.
  const std::string escaped =
      "&lt;b&gt; &amp; &apos;x&apos; &quot;y&quot;&#013;&#010;&#009;C:&#092;m";
  const std::string raw = "<b> & 'x' \"y\"\r\n\tC:\\m";
  const std::string text =
      Packet(R"(<PARAMS CHANGE_LOG="2 1 8" AUTOINCVALUE="5"/>)",
             R"(<ROWDATA><ROW RowState="1" id="3" name="a"/><ROW RowState="8" id="3" name=")" +
                 escaped + "\xDF" + R"(" descr=")" + escaped + R"("/></ROWDATA>)");
  EXPECT_TRUE(TextRenumbersLikeTheDocument(text, false));
  const StoredTable t = Renumbered(text);
  ASSERT_EQ(t.changeLog.size(), 1u);
  EXPECT_EQ(t.changeLog[0], (recordset::ChangeLogEntry{2, 1, 8}));
  EXPECT_EQ(t.records[0].state, recordset::kStateSuperseded);
  EXPECT_EQ(t.records[1].state, recordset::kStateModified);
  EXPECT_EQ(Int(t, 1, 0), 1);
  EXPECT_EQ(Bytes(t, 1, 1), raw + "\xDF");
  EXPECT_EQ(Bytes(t, 1, 2), raw);
}

// Windows-1251 leaves 0x98 without a character and XML has no place for control bytes, yet the
// table stores both: they no longer stop a renumbering, and they come back as they were.
TEST(RenumberTest, BytesThatNoXmlDocumentHoldsAreRenumbered) {
  for (const std::string name : {"a\x98", "bell\x07"}) {
    SCOPED_TRACE(name);
    const std::string text = Packet(R"(<PARAMS AUTOINCVALUE="2"/>)",
                                    R"(<ROWDATA><ROW id="1" name=")" + name + R"("/></ROWDATA>)");
    // False means the oracle refused the text, and the helper compares nothing in that case. The
    // checks below therefore look at the id, the name bytes and the counter directly.
    EXPECT_FALSE(TextRenumbersLikeTheDocument(text, false));
    const StoredTable t = Renumbered(text);
    EXPECT_EQ(Int(t, 0, 0), 0);
    EXPECT_EQ(Bytes(t, 0, 1), name);
    EXPECT_EQ(t.autoIncValue, 1);
  }
}

// No text is ever set, so the table is not open when ReindexMarks is called. The refusal must come
// as a CatalogueError with exactly this message, and must not leave the table opened or its links
// suspended.
TEST(RenumberTest, AClosedTableIsRefusedAndStaysClosed) {
  TRecordTable t("CDMarks");
  try {
    ReindexMarks(t);
    // FAIL returns from the test and throws nothing by default, so the handler below does not
    // swallow it.
    FAIL() << "renumbered";
  } catch (const CatalogueError& e) {
    EXPECT_EQ(std::string(e.what()), "Document is empty (line 1)");
  }
  EXPECT_FALSE(t.Active());
  EXPECT_FALSE(t.LinksSuspended());
}

// The renumbering of the table against the document's over every kind of catalogue at hand.
class RenumberDifferentialTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

// Files the datapacket reader rejects are skipped, since no table can be opened on them. Those it
// accepts but the oracle refuses still go through ReindexMarks, yet add 0 to the count.
TEST_F(RenumberDifferentialTest, FuzzCorpusAndGoldenFiles) {
  int compared = 0;
  for (const char* folder : {ORVENNA_FUZZ_CORPUS, ORVENNA_GOLDEN_RESAVE}) {
    for (const auto& entry : fs::directory_iterator(folder)) {
      SCOPED_TRACE(entry.path().string());
      const std::string text = testing::ReadFile(entry.path().string());
      try {
        datapacket::ReadXmlDatapacket(text);
      } catch (const datapacket::DatapacketError&) {
        continue;
      }
      compared += TextRenumbersLikeTheDocument(text, false);
    }
  }
  // Without a lower bound the test would pass on empty folders or when every file was skipped.
  EXPECT_GE(compared, 5);
}

TEST_F(RenumberDifferentialTest, SampleCatalogue) {
  const std::string dir = (dir_.path() / "sample").string();
  // The single quotes keep a path with spaces together as one argument in the shell.
  const std::string command = std::string("'") + ORVENNA_MAKE_SAMPLE + "' '" + dir + "'";
  // Stops the test here on failure, as the files read below exist only once the generator has
  // succeeded.
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  const std::string marks = testing::ReadFile(dir + "/" + kMarksFile);
  // The marks are opened with the declared mark fields, the categories with the fields of their
  // own text, so both ways of setting up a table are covered.
  EXPECT_TRUE(TextRenumbersLikeTheDocument(marks, true));
  EXPECT_TRUE(TextRenumbersLikeTheDocument(testing::ReadFile(dir + "/" + kCategoriesFile), false));
}

TEST_F(RenumberDifferentialTest, GeneratedMarksWithAndWithoutPendingChanges) {
  bench::MarksOptions options;
  options.count = 3000;
  options.categories = 7;
  const std::string text = datapacket::WriteXmlDatapacket(bench::GenerateMarks(options));
  auto open = [&](TRecordTable& t) { datapacket::SetPacketText(t, text); };
  EXPECT_TRUE(RenumbersLikeTheDocument(open, true));

  // Edits of every kind: changed, changed twice, deleted, inserted, inserted then deleted.
  auto edited = [&](TRecordTable& t) {
    open(t);
    t.MoveRows(5);
    for (int i = 0; i < 40; ++i) {
      t.EditRecord();
      t.FieldNamed("name").SetTextValue("edit " + std::to_string(i));
      t.PostRecord();
      if (i % 3 == 0) {
        t.EditRecord();
        // The line break and the angle brackets must be escaped when the table is saved, so the
        // edited texts test that as well.
        t.FieldNamed("descr").SetTextValue("again\r\n<" + std::to_string(i) + ">");
        t.PostRecord();
      }
      t.MoveRows(37);
      if (i % 4 == 0) t.DeleteRecord();
      if (i % 5 == 0) {
        t.InsertRecord();
        t.FieldNamed("name").SetTextValue("new " + std::to_string(i));
        t.FieldNamed("categoryid").SetTextValue("3");
        t.PostRecord();
      }
      // Follows an insert in the same pass when i is a multiple of both 5 and 7, that is 0 and 35.
      // In passes such as 7 or 14 it deletes a row without an insert before it.
      if (i % 7 == 0) t.DeleteRecord();
    }
    // Left in an edit: the renumbering completes it first.
    t.EditRecord();
    t.FieldNamed("name").SetTextValue("pending");
  };
  EXPECT_TRUE(RenumbersLikeTheDocument(edited, true));
}

}  // namespace
}  // namespace orvenna::catalogue
