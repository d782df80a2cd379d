// The parallel read of large datapackets against the plain one.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orvenna/bench/Generator.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/text/Files.h"

namespace orvenna::datapacket {
namespace {

namespace fs = std::filesystem;
using recordset::StoredTable;

// What a read gave: the table's text and its records, or the error and where it stopped.
struct Outcome {
  // Either this and the records are filled or the two error members are; an empty `error` means
  // that the read succeeded.
  std::string text;
  std::vector<std::pair<uint8_t, std::string>> records;  // state, the bytes of each column
  std::string error;
  std::optional<text::FilePosition> at;
};

// Turns a DatapacketError into data, so that failed reads can be compared just like successful
// ones, message and position included.
Outcome Read(const std::string& bytes, const ReadOptions& options) {
  Outcome o;
  try {
    StoredTable t = ReadXmlDatapacket(bytes, options);
    // The written text covers the fixed-size values. It does not cover every record, as a table
    // without a change log is written with its live records only, so the records are also compared
    // one by one.
    o.text = WriteXmlDatapacket(t);
    const auto layout = t.Layout();
    for (const auto& r : t.records) {
      std::string values;
      for (size_t c = 0; c < t.columns.size(); ++c) {
        values += r.values.IsNull(layout, c) ? "null" : "=";
        if (!r.values.IsNull(layout, c) && layout.IsVariable(c)) {
          values += r.values.Bytes(layout, c);
        }
        // Ends each column's part, so that bytes moved from one column to the next cannot give the
        // same string.
        values += '\x01';
      }
      o.records.emplace_back(r.state, values);
    }
  } catch (const DatapacketError& e) {
    o.error = e.what();
    o.at = e.Position();
  }
  return o;
}

// The text read on one thread, and in chunks of many sizes on several.
void ExpectSameReadInChunks(const std::string& bytes) {
  // The read on one thread is the reference. No case states what the right result is, only that
  // splitting the text must not change it.
  const Outcome one = Read(bytes, ReadOptions{1});
  // The smallest sizes make cuts fall inside tags, names, values and references; the largest
  // leaves whole rows together.
  for (size_t chunk : {1, 7, 64, 333, 4096}) {
    for (unsigned threads : {2u, 5u, 40u}) {
      SCOPED_TRACE(std::to_string(threads) + " threads, chunks of " + std::to_string(chunk));
      const Outcome many = Read(bytes, ReadOptions{threads, 0, chunk});
      EXPECT_EQ(many.error, one.error);
      EXPECT_EQ(many.at, one.at);
      EXPECT_EQ(many.text, one.text);
      EXPECT_EQ(many.records, one.records);
    }
  }
}

const std::string kHead =
    R"(<?xml version="1.0" standalone="yes"?><DATAPACKET Version="2.0"><METADATA><FIELDS>)"
    R"(<FIELD attrname="id" fieldtype="i4"/><FIELD attrname="name" fieldtype="string" WIDTH="40"/>)"
    R"(<FIELD attrname="d" fieldtype="bin.hex" SUBTYPE="Text"/>)"
    R"(</FIELDS><PARAMS/></METADATA><ROWDATA>)";
const std::string kTail = "</ROWDATA></DATAPACKET>";

// `from` lets callers continue the numbering. Row 2 reads id="2", name="n2",
// d="line&#013;&#010;62": each row differs from its neighbours, so rows lost, doubled or swapped
// show up, and the references have to be decoded in each part.
std::string Rows(int count, int from = 0) {
  std::string rows;
  for (int i = from; i < from + count; ++i) {
    rows += R"(<ROW id=")" + std::to_string(i) + R"(" name="n)" + std::to_string(i) +
            R"(" d="line&#013;&#010;)" + std::to_string(i * 31) + R"("/>)";
  }
  return rows;
}

// Texts where a "<ROW" is no row of ROWDATA, and faults early, late and twice.
TEST(ParallelReadTest, TrapsAndFaultsReadAsOnOneThread) {
  const std::string rows = Rows(40);
  std::string deep;
  // Seventy nested elements go past the limit of 63 open ones that ReaderTest.cpp checks, so the
  // depth has to be counted across the cuts.
  for (int i = 0; i < 70; ++i) deep += "<ROW>";
  // Both values contain what looks like a row, once with an escaped "<" and once with a raw one,
  // so finding "<ROW" is not enough to know that a row starts there.
  const std::string trap = R"(<ROW id="900" name="a &lt;ROW b" d="x <ROW id=&quot;1&quot;/> y"/>)";
  // The names only label failures. Cases with two faults check that the one reported is the one a
  // reader going from the start meets.
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"plain", kHead + rows + kTail},
      {"a row's look inside values", kHead + rows + trap + rows + trap + kTail},
      {"nested rows",
       kHead + rows + R"(<ROW id="7"><ROW id="8"/><X><ROW id="9"/></X></ROW>)" + rows + kTail},
      {"comments and blanks", kHead + rows + "<!-- <ROW id=\"5\"/> -->\r\n  " + rows + kTail},
      {"other children", kHead + rows + R"(<NOTE id="1"/><ROWX id="3"/>)" + rows + kTail},
      {"rows after the element", kHead + rows + kTail + "<ROWDATA>" + rows + "</ROWDATA>"},
      {"a row in the second part", kHead + rows + "</ROWDATA><ROW id=\"3\"/></DATAPACKET>"},
      {"row states",
       kHead + R"(<ROW RowState="4" id="1"/><ROW RowState="8" id="1"/>)" + rows + kTail},
      {"fault late", kHead + rows + rows + R"(<ROW id="1" name="x>"/>)" + rows + kTail},
      {"fault early and late",
       kHead + R"(<ROW id="1"</ROW>)" + rows + R"(<ROW name="x>"/>)" + kTail},
      {"wrong end tag", kHead + rows + "</ROW>" + rows + kTail},
      {"cut short", kHead + rows + rows.substr(0, rows.size() / 2)},
      {"unclosed", kHead + rows + "<ROW id=\"1\">" + rows},
      {"too deep", kHead + rows + deep + rows + kTail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectSameReadInChunks(c.text);
  }
}

TEST(ParallelReadTest, CorpusAndGeneratedCataloguesReadAsOnOneThread) {
  // The fuzz corpus brings texts of other shapes, whether or not they read without error.
  for (const auto& entry : fs::directory_iterator(ORVENNA_FUZZ_CORPUS)) {
    SCOPED_TRACE(entry.path().string());
    ExpectSameReadInChunks(text::ReadWholeFile(entry.path().string()));
  }
  bench::MarksOptions options;
  options.count = 300;
  options.categories = 3;
  // The same generated table is read in both forms, because a text in UTF-8 has to be converted to
  // code page bytes as well.
  StoredTable marks = bench::GenerateMarks(options);
  ExpectSameReadInChunks(WriteXmlDatapacket(marks));
  ExpectSameReadInChunks(WriteXmlDatapacket(marks, PacketForm::Utf8));
}

// Large enough for the default options to read in parallel.
TEST(ParallelReadTest, LargeTextReadsInParallelByDefault) {
  std::string text = kHead;
  // Adds 1000 rows at a time until the text holds at least 17 MiB, that is 17,825,792 bytes; `i`
  // moves on with the rows so that the ids keep counting.
  for (int i = 0; text.size() < (size_t{17} << 20); i += 1000) text += Rows(1000, i);
  text += kTail;
  const Outcome one = Read(text, ReadOptions{1});
  const Outcome many = Read(text, ReadOptions{});
  // Checked against the empty string rather than against the other read, since two reads failing
  // alike would also agree with each other.
  EXPECT_EQ(many.error, "");
  EXPECT_EQ(many.records, one.records);
  EXPECT_EQ(many.text, one.text);
}

}  // namespace
}  // namespace orvenna::datapacket
