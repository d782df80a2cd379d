#include <gtest/gtest.h>

#include <string>

#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/Reindex.h"
#include "orvenna/datapacket/Datapacket.h"

namespace orvenna::catalogue {
namespace {

using recordset::StoredTable;

const std::string kFields =
    R"(<?xml version="1.0" standalone="yes"?>  <DATAPACKET Version="2.0"><METADATA><FIELDS>)"
    R"(<FIELD attrname="id" fieldtype="i4" readonly="true" SUBTYPE="Autoinc"/>)"
    R"(<FIELD attrname="name" fieldtype="string" WIDTH="255"/>)"
    R"(<FIELD attrname="descr" fieldtype="bin.hex" SUBTYPE="Text"/>)"
    R"(<FIELD attrname="categoryid" fieldtype="i4"/></FIELDS>)";

std::string Packet(const std::string& params, const std::string& rows) {
  return kFields + params + "</METADATA>" + rows + "</DATAPACKET>";
}

int32_t Int(const StoredTable& t, size_t record, size_t col) {
  return t.records.at(record).values.Int(t.Layout(), col);
}
std::string Bytes(const StoredTable& t, size_t record, size_t col) {
  return std::string(t.records.at(record).values.Bytes(t.Layout(), col));
}

// What the datapacket reader needs of a text beyond well-formed XML: double-quoted attribute
// values without a raw '>', one blank between a name and its first attribute, no document
// type and no character data sections. Returns the first offence, or the empty text.
std::string ReaderOffence(const std::string& text) {
  if (text.find("<!DOCTYPE") != std::string::npos) return "document type";
  if (text.find("<![CDATA[") != std::string::npos) return "character data section";
  for (size_t at = text.find('<'); at != std::string::npos; at = text.find('<', at)) {
    if (text.compare(at, 2, "<?") == 0) {
      at = text.find("?>", at);
      continue;
    }
    if (text.compare(at, 2, "</") == 0) {
      at = text.find('>', at);
      continue;
    }
    size_t i = at + 1;
    while (i < text.size() && text[i] != ' ' && text[i] != '/' && text[i] != '>') ++i;
    if (i < text.size() && text[i] == ' ') {
      for (;;) {
        if (text[i] != ' ' || text[i + 1] == ' ') return "blanks before " + text.substr(i, 20);
        ++i;
        size_t eq = text.find('=', i);
        if (eq == std::string::npos || text[eq + 1] != '"') return "unquoted " + text.substr(i, 20);
        size_t close = text.find('"', eq + 2);
        std::string value = text.substr(eq + 2, close - eq - 2);
        if (value.find_first_of("<>") != std::string::npos) return "raw bracket in " + value;
        i = close + 1;
        if (text[i] != ' ') break;
      }
    }
    if (text[i] != '>' && text.compare(i, 2, "/>") != 0) return "bad tag end " + text.substr(i, 20);
    at = i;
  }
  return {};
}

TEST(RenumberTest, NumbersRowsInDocumentOrderAndSetsTheCounter) {
  // "Дом" and "Мост" in Windows-1251.
  const std::string text = Packet(R"(<PARAMS AUTOINCVALUE="41"/>)",
                                  R"(<ROWDATA><ROW id="5" name=")"
                                  "\xC4\xEE\xEC"
                                  R"(" categoryid="2"/><ROW id="17" name="Pier" categoryid="1"/>)"
                                  R"(<ROW id="40" name=")"
                                  "\xCC\xEE\xF1\xF2"
                                  R"(" categoryid="2"/></ROWDATA>)");
  const std::string out = RenumberMarksPacket(text);
  EXPECT_EQ(out.rfind(R"(<?xml version="1.0" encoding="windows-1251" standalone="yes"?>)", 0), 0u);
  EXPECT_EQ(ReaderOffence(out), "");

  StoredTable t = datapacket::ReadXmlDatapacket(out);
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
      // Pending changes: every stored version takes a number, superseded and deleted ones too.
      {"pending changes", R"(<PARAMS CHANGE_LOG="2 1 8 3 0 2" AUTOINCVALUE="5"/>)",
       R"(<ROWDATA><ROW RowState="1" id="3" name="a"/><ROW RowState="8" id="3" name="b"/>)"
       R"(<ROW RowState="2" id="4"/><ROW RowState="32"/></ROWDATA>)",
       4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    StoredTable t = datapacket::ReadXmlDatapacket(RenumberMarksPacket(Packet(c.params, c.rows)));
    EXPECT_EQ(t.autoIncValue, c.counter);
    for (size_t i = 0; i < t.records.size(); ++i) EXPECT_EQ(Int(t, i, 0), static_cast<int>(i));
  }
}

TEST(RenumberTest, KeepsTheChangeLogAndRowStates) {
  const std::string out = RenumberMarksPacket(
      Packet(R"(<PARAMS CHANGE_LOG="2 1 8" AUTOINCVALUE="5"/>)",
             R"(<ROWDATA><ROW RowState="1" id="3" name="a"/><ROW RowState="8" id="3" name="b"/>)"
             "</ROWDATA>"));
  StoredTable t = datapacket::ReadXmlDatapacket(out);
  ASSERT_EQ(t.changeLog.size(), 1u);
  EXPECT_EQ(t.changeLog[0], (recordset::ChangeLogEntry{2, 1, 8}));
  EXPECT_EQ(t.records[0].state, recordset::kStateSuperseded);
  EXPECT_EQ(t.records[1].state, recordset::kStateModified);
}

TEST(RenumberTest, EscapedCharactersComeBackAndStayReadable) {
  const std::string escaped =
      "&lt;b&gt; &amp; &apos;x&apos; &quot;y&quot;&#013;&#010;&#009;C:&#092;m";
  const std::string raw = "<b> & 'x' \"y\"\r\n\tC:\\m";
  const std::string out = RenumberMarksPacket(
      Packet(R"(<PARAMS AUTOINCVALUE="1"/>)", R"(<ROWDATA><ROW id="4" name=")" + escaped +
                                                  "\xDF"
                                                  R"(" descr=")" +
                                                  escaped + R"("/></ROWDATA>)"));
  EXPECT_EQ(ReaderOffence(out), "") << out;
  StoredTable t = datapacket::ReadXmlDatapacket(out);
  ASSERT_EQ(t.records.size(), 1u);
  EXPECT_EQ(Bytes(t, 0, 1), raw + "\xDF");
  EXPECT_EQ(Bytes(t, 0, 2), raw);
}

TEST(RenumberTest, ParserErrorsGiveReasonLineAndText) {
  struct Case {
    const char* what;
    std::string text;
    std::string expected;  // the start of the message
    std::string excerpt;   // the quoted text, if any
  };
  const Case cases[] = {
      {"empty text", "", "Document is empty (line 1)", ""},
      {"cut short", Packet("<PARAMS/>", "<ROWDATA>").substr(0, 150), "", ""},
      // The one Windows-1251 byte without a character cannot be decoded.
      {"byte without a character",
       Packet("<PARAMS/>", R"(<ROWDATA><ROW id="1" name="a)"
                           "\x98"
                           R"("/></ROWDATA>)"),
       "input conversion failed", ""},
      {"end tag mismatch", "<DATAPACKET>\n<ROWDATA>\n<ROW></ROWDATA>\n</DATAPACKET>",
       "Opening and ending tag mismatch: ROW line 3 and ROWDATA (line 3)", ": \"</ROWDATA>\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      RenumberMarksPacket(c.text);
      ADD_FAILURE() << "parsed";
    } catch (const CatalogueError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind(c.expected, 0), 0u) << message;
      EXPECT_NE(message.find("(line "), std::string::npos) << message;
      EXPECT_NE(message.find(c.excerpt), std::string::npos) << message;
    }
  }
}

TEST(RenumberTest, MissingElementsAreNamed) {
  struct Case {
    std::string text, message;
  };
  const Case cases[] = {
      {"<X/>", "The marks datapacket has no DATAPACKET element."},
      {"<DATAPACKET><ROWDATA/></DATAPACKET>",
       "The marks datapacket has no DATAPACKET/METADATA element."},
      {"<DATAPACKET><METADATA/><ROWDATA/></DATAPACKET>",
       "The marks datapacket has no DATAPACKET/METADATA/PARAMS element."},
      {"<DATAPACKET><METADATA><PARAMS/></METADATA></DATAPACKET>",
       "The marks datapacket has no DATAPACKET/ROWDATA element."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    try {
      RenumberMarksPacket(c.text);
      ADD_FAILURE() << "renumbered";
    } catch (const CatalogueError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

}  // namespace
}  // namespace orvenna::catalogue
