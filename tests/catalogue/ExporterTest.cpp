// The export driver: scopes, formats, skipped marks and the files written.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "orvenna/catalogue/Exporter.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/exchange/ExportFile.h"
#include "orvenna/exchange/Kml.h"
#include "orvenna/exchange/Waypoints.h"
#include "orvenna/testsupport/ExportSupport.h"
#include "orvenna/testsupport/ScriptedPrompter.h"
#include "orvenna/testsupport/WriteFaults.h"

namespace orvenna::catalogue {
namespace {

using namespace exchange;
using marks::MarkValues;

// One export command: its scope and format.
using Command = std::pair<ExportScope, FormatId>;

using namespace recordset;
using exchange::testing::Blob;
using exchange::testing::Mark;
using exchange::testing::Pt;
using exchange::testing::Quoted;
using exchange::testing::RunTool;
using exchange::testing::TempDir;
using exchange::testing::ZipEntry;
using exchange::testing::ZipEntryNames;

// A mark to put in the table and the id of its category. The mark's own id is not given here: Open
// numbers the rows.
struct Row {
  MarkValues mark;
  int32_t category;
};

// A window's two tables with the detail link, the marks grid's selection and the exporter.
class ExporterTest : public ::testing::Test {
 protected:
  // Declares the fields and the link but opens nothing, so a test that does not call Open works on
  // closed tables.
  ExporterTest() {
    DeclareCategoryFields(cats);
    DeclareMarkFields(marks);
    LinkMarksToCategories(marks, dsCats);
    std::filesystem::create_directories(program / "MarksIcons");
  }

  // Builds both tables in memory and opens them with no file involved. The rows may mix
  // categories, since the link then shows only the marks of the current one.
  void Open(const std::vector<Row>& rows, int32_t currentCategory) {
    StoredTable c;
    c.columns = CategoryFileColumns();
    c.autoIncValue = 10;
    RecordLayout cl = c.Layout();
    RecordBuilder cb(cl);
    for (int32_t id : {1, 2}) {
      cb.SetInt(0, id);
      c.records.push_back({kStateUnchanged, cb.Build()});
    }
    cats.OpenOn(std::move(c));

    StoredTable m;
    m.columns = MarkFileColumns();
    m.autoIncValue = 100;
    RecordLayout ml = m.Layout();
    RecordBuilder mb(ml);
    int32_t id = 0;
    for (const Row& r : rows) {
      // Ids follow the order of the rows, starting at 1, whatever category each is in.
      mb.SetInt(kMarkId, ++id);
      mb.SetBytes(kMarkName, r.mark.name);
      // An empty description is left unset and not stored as empty text.
      if (!r.mark.description.empty()) mb.SetBytes(kMarkDescr, r.mark.description);
      mb.SetBytes(kMarkGeometry, Blob(r.mark.points));
      mb.SetInt(kMarkColor1, r.mark.color1);
      mb.SetInt(kMarkColor2, r.mark.color2);
      mb.SetBytes(kMarkPicname, r.mark.iconName);
      mb.SetInt(kMarkCategoryId, r.category);
      m.records.push_back({kStateUnchanged, mb.Build()});
    }
    marks.OpenOn(std::move(m));
    cats.MoveFirst();
    // Moving the categories' cursor is what chooses the marks in view. An id that is not there
    // would leave the cursor at the end.
    while (!cats.AtEnd() && cats.FieldNamed("id").IntegerValue() != currentCategory) {
      cats.MoveNext();
    }
  }

  // Reads as the window does, and no more than the format asks for; many marks are read on
  // several threads at once.
  MarkValues ReadMark(const RowRef& row, marks::MarkParts parts) {
    {
      // The lock guards only the list of reads. The row itself is read outside it, so that reads
      // on several threads can overlap as they do in the program.
      std::lock_guard<std::mutex> hold(readsLock);
      reads.push_back(parts);
    }
    return ReadMarkIn(marks, row, parts);
  }

  // Selects view rows (1-based) one by one, in the order given.
  void Select(std::initializer_list<int> rowNumbers) {
    for (int row : rowNumbers) {
      // Each step starts again from the first row, so row 1 moves by 0 and row 3 by 2. The cursor
      // stays on the last row given.
      marks.MoveFirst();
      marks.MoveRows(row - 1);
      selection.SetCurrentSelected(true);
    }
  }

  std::string Current() const { return marks.FieldNamed("name").TextValue(); }

  // Builds the expected file with the exchange functions themselves, so these tests check which
  // marks are written and in what order, not the KML of a single mark. The icon references depend
  // on whether the file is for an archive, and line ends are converted once, over the whole
  // document.
  std::string Kml(std::initializer_list<MarkValues> expected, bool forKmz = false) {
    std::string placemarks;
    for (const MarkValues& m : expected) {
      AppendKmlPlacemark(placemarks, m, KmlIconReference(m.iconName, forKmz, program.str()));
    }
    return ToCrLfLines(FormatKmlDocument(placemarks));
  }

  void Put(const std::string& name, const std::string& bytes) {
    text::WriteFileAtomically(program / name, bytes);
  }

  TRecordTable cats{"CDCats"};
  TRecordTable marks{"CDMarks"};
  TDataSource dsCats{&cats};
  TDataSource dsMarks{&marks};
  TBookmarkList selection{dsMarks};
  testsupport::ScriptedPrompter prompter;
  TempDir program;  // the program's folder
  TempDir out;
  std::mutex readsLock;
  std::vector<marks::MarkParts> reads;  // what each step asked for
  // Declared after the tables, selection, prompter and program folder that its initializer uses.
  // The reader goes through ReadMark, which lets the tests see what each export asked for.
  MarkExporter exporter{
      marks, selection, prompter,
      [this](const RowRef& row, marks::MarkParts parts) { return ReadMark(row, parts); },
      program.str()};

  const MarkValues pier = Mark("Pier", {Pt(30.5, 59.9375)}, "old\npier", "pier.png");
  const MarkValues road = Mark("Road, north", {Pt(1, 2), Pt(3, 4)}, "", "Road.png", 255);
  // Ends where it starts, and names pier's icon in capitals. The two spellings must count as one
  // icon.
  const MarkValues lake = Mark("Lake", {Pt(1, 2), Pt(3, 4), Pt(1, 2)}, "", "PIER.PNG", 1, -1);
  // Has an icon but no points. It must be skipped, and its icon must not be counted as used.
  const MarkValues empty = Mark("Nowhere", {}, "", "lost.png");
  const MarkValues other = Mark("Elsewhere", {Pt(5, 6)});
};

TEST_F(ExporterTest, CategoryToKmlWalksTheViewAndAsksWithTheKmlDialog) {
  // The mark of category 2 stands between the others, so a walk over the whole table instead of
  // the view would put it in the file.
  Open({{pier, 1}, {other, 2}, {road, 1}, {lake, 1}}, 1);
  prompter.fileNames.push_back(out / "cat.kml");
  ExportReport report = exporter.Export(catalogue::ExportScope::Category, catalogue::FormatId::Kml);
  EXPECT_FALSE(report.cancelled);
  EXPECT_EQ(report.fileName, out / "cat.kml");
  EXPECT_TRUE(report.skippedMarks.empty());
  ASSERT_EQ(prompter.saveRequests.size(), 1u);
  EXPECT_EQ(prompter.saveRequests[0].defaultExtension, ".kml");
  EXPECT_EQ(prompter.saveRequests[0].fileName, "tavi.kml");
  EXPECT_EQ(prompter.saveRequests[0].filter, "Track Files ( *.kml)|*.kml|All Files (*.* )|*.*");
  std::string expected = Kml({pier, road, lake});
  EXPECT_EQ(text::ReadWholeFile(out / "cat.kml"), expected);
  // Lake's "PIER.PNG" adds no entry, as it differs from pier's icon only in case. The spelling met
  // first is the one kept.
  EXPECT_EQ(exporter.UsedIcons().Names(), (std::vector<std::string>{"pier.png", "Road.png"}));
  EXPECT_FALSE(exporter.ForKmz());
  EXPECT_EQ(Current(), "Lake");  // the walk leaves the cursor on the last mark
  // The table's links must be in force again after an export, or the view would stop following the
  // current category.
  EXPECT_FALSE(marks.LinksSuspended());
}

TEST_F(ExporterTest, SelectionIsExportedInViewOrderWhateverTheClickOrder) {
  Open({{pier, 1}, {road, 1}, {lake, 1}}, 1);
  // Clicked third, then first. The file must still hold pier before lake, and the cursor must end
  // on lake, the last of them in the view.
  Select({3, 1});
  prompter.fileNames.push_back(out / "sel.wpt");
  ExportReport report =
      exporter.Export(catalogue::ExportScope::Selection, catalogue::FormatId::Wpt);
  ASSERT_EQ(prompter.saveRequests.size(), 1u);
  EXPECT_EQ(prompter.saveRequests[0].defaultExtension, ".wpt");
  EXPECT_EQ(prompter.saveRequests[0].fileName, "tavi.wpt");
  EXPECT_EQ(prompter.saveRequests[0].filter, "Track Files ( *.wpt)|*.wpt|All Files (*.* )|*.*");
  std::string lines;
  AppendWaypointLine(lines, pier);
  AppendWaypointLine(lines, lake);
  EXPECT_EQ(text::ReadWholeFile(report.fileName), FormatWaypointFile(lines));
  EXPECT_EQ(Current(), "Lake");
}

TEST_F(ExporterTest, MarksWithoutPointsAreSkippedAndReported) {
  Open({{pier, 1}, {empty, 1}, {road, 1}}, 1);
  // One name for each dialog, taken in order, so two exports need two.
  prompter.fileNames = {out / "a.kml", out / "a.wpt"};
  ExportReport kml = exporter.Export(catalogue::ExportScope::Category, catalogue::FormatId::Kml);
  // The flag tells the two reasons for skipping apart: false for a mark with no points, true for
  // one whose points cannot be placed on the map.
  EXPECT_EQ(kml.skippedMarks, (std::vector<SkippedMark>{{"Nowhere", false}}));
  std::string expected = Kml({pier, road});
  EXPECT_EQ(text::ReadWholeFile(kml.fileName), expected);
  // "lost.png" is missing from the list because only marks that were written add their icons.
  EXPECT_EQ(exporter.UsedIcons().Names(), (std::vector<std::string>{"pier.png", "Road.png"}));
  ExportReport wpt = exporter.Export(catalogue::ExportScope::Category, catalogue::FormatId::Wpt);
  EXPECT_EQ(wpt.skippedMarks, (std::vector<SkippedMark>{{"Nowhere", false}}));
  EXPECT_EQ(text::ReadWholeFile(wpt.fileName).find("Nowhere"), std::string::npos);
}

TEST_F(ExporterTest, EachFormatReadsOnlyWhatItsStepWrites) {
  Open({{pier, 1}, {road, 1}, {empty, 1}}, 1);
  using marks::MarkParts;
  const struct {
    catalogue::FormatId format;
    MarkParts parts;
  } cases[] = {{catalogue::FormatId::Kml, MarkParts::All},
               {catalogue::FormatId::Wpt, MarkParts::NameDescriptionFirstPoint},
               {catalogue::FormatId::Kmz, MarkParts::All}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.format));
    // The list grows with every export, so each case has to start from an empty one.
    reads.clear();
    prompter.fileNames.push_back(out / "a");
    ExportReport report = exporter.Export(catalogue::ExportScope::Category, c.format);
    EXPECT_EQ(report.skippedMarks, (std::vector<SkippedMark>{{"Nowhere", false}}));
    // One read for each of the three marks. The one without points is read as well, since only
    // reading it shows that it must be skipped.
    EXPECT_EQ(reads, std::vector<MarkParts>(3, c.parts));
  }
}

// Thousands of marks are read and written on several threads: every format's file, icons and
// skipped list come out as one walk over the marks in order makes them.
TEST_F(ExporterTest, ManyMarksComeOutAsOneWalkInOrderWritesThem) {
  // Seven kinds that take different paths: three that are written, one without points, one with a
  // further spelling of an icon, and two with a latitude or longitude of 1e300. "Far point" is bad
  // only in its second point, "Far first" in its only one.
  const MarkValues kinds[] = {pier,
                              road,
                              lake,
                              empty,
                              Mark("Lake", {Pt(7, 8)}, "", "pier.PNG"),
                              Mark("Far point", {Pt(1, 2), Pt(1, 1e300)}, "d,e\r\nf", "far.png"),
                              Mark("Far first", {Pt(1e300, 2)}, "", "Far.png")};
  std::vector<Row> rows;
  std::map<std::string, const MarkValues*> byName;
  for (int i = 0; i < 7000; ++i) {
    MarkValues m = kinds[i % 7];
    // The number makes every name unique, which the lookup by name below depends on.
    m.name += " " + std::to_string(i);
    // Lengths run from 0 to 12. As 13 shares no factor with the 7 kinds or the 5 of the category
    // rule, the lengths mix with all of them.
    m.description += std::string(static_cast<size_t>(i % 13), 'x');
    // Every fifth mark goes to category 2: 1400 of the 7000, which leaves 5600 in view.
    rows.push_back({m, i % 5 == 4 ? 2 : 1});
  }
  // Filled only when rows is complete, because the map points into it and a vector that grows may
  // move its elements.
  for (const Row& r : rows) byName[r.mark.name] = &r.mark;
  Open(rows, 1);
  // The view's order, as the cursor walks it.
  std::vector<const MarkValues*> view;
  for (marks.MoveFirst(); !marks.AtEnd(); marks.MoveNext()) view.push_back(byName.at(Current()));
  ASSERT_EQ(view.size(), 5600u);
  std::vector<const MarkValues*> chosen;
  // Selects from the last row up, leaving out every third, so the order of selection is the
  // reverse of the order expected in the file.
  for (int row = static_cast<int>(view.size()); row >= 1; --row) {
    if (row % 3 == 0) continue;
    marks.MoveFirst();
    marks.MoveRows(row - 1);
    selection.SetCurrentSelected(true);
  }
  for (size_t i = 0; i < view.size(); ++i) {
    // The same rule counted from 0: i = 2 is row 3 and is left out. Walking upwards gives the
    // marks in view order.
    if ((i + 1) % 3 != 0) chosen.push_back(view[i]);
  }

  for (ExportScope scope : {ExportScope::Category, ExportScope::Selection}) {
    const std::vector<const MarkValues*>& scoped = scope == ExportScope::Category ? view : chosen;
    for (FormatId format : {FormatId::Kml, FormatId::Wpt, FormatId::Kmz, FormatId::Gpx}) {
      SCOPED_TRACE(std::to_string(static_cast<int>(scope)) + " " +
                   std::to_string(static_cast<int>(format)));
      const Format& info = FormatOf(format);
      // A fresh writer of the same format, given the marks one by one on this thread, produces
      // what the export must match.
      std::unique_ptr<exchange::MarkWriter> expected = info.newWriter(program.str());
      expected->Begin(out / "expected");
      std::vector<SkippedMark> skipped;
      for (const MarkValues* m : scoped) {
        MarkValues read = *m;
        // Where a format reads only the first point, only that point can decide. "Far point" is
        // then a good waypoint at (1, 2), while the KML formats skip it for its second point.
        if (info.reads == marks::MarkParts::NameDescriptionFirstPoint && !read.points.empty()) {
          read.points.resize(1);
        }
        if (marks::HasMappablePoints(read.points)) {
          expected->Append(read);
        } else {
          // The flag is true when the mark did have points, and so was skipped for where they are.
          skipped.push_back({read.name, !read.points.empty()});
        }
      }
      reads.clear();
      prompter.fileNames.push_back(out / "many");
      const ExportReport report = exporter.Export(scope, format);
      // As many reads as marks in the scope, counting those that were then skipped.
      EXPECT_EQ(reads.size(), scoped.size());
      EXPECT_EQ(report.skippedMarks, skipped);
      EXPECT_EQ(report.marksWritten, static_cast<int>(scoped.size() - skipped.size()));
      EXPECT_EQ(exporter.UsedIcons().Names(), expected->UsedIcons().Names());
      if (format == FormatId::Kml || format == FormatId::Kmz) {
        EXPECT_EQ(exporter.ForKmz(), format == FormatId::Kmz);
      }
      // The cursor ends on the last mark of the scope, as after a walk, even though the marks were
      // read on several threads.
      EXPECT_EQ(Current(), scoped.back()->name);
      // The expected file is complete only after this, so it must come before the files are
      // compared.
      expected->Finish();
      // The entry is named after its archive, so the two archives cannot be equal byte by byte and
      // the KML inside is compared instead. It is the first entry here because the icon folder is
      // empty and no icon is packed.
      if (format == FormatId::Kmz) {
        ASSERT_EQ(ZipEntryNames(out / "many").front(), "many.kml");
        ASSERT_EQ(ZipEntryNames(out / "expected").front(), "expected.kml");
        EXPECT_EQ(ZipEntry(out / "many", "many.kml"), ZipEntry(out / "expected", "expected.kml"));
      } else {
        EXPECT_EQ(text::ReadWholeFile(out / "many"), text::ReadWholeFile(out / "expected"));
      }
    }
  }
  EXPECT_FALSE(marks.LinksSuspended());
}

TEST_F(ExporterTest, MarksOffTheEarthAreSkippedAndReported) {
  using text::Extended80;
  // Sets the coordinates directly in extended precision, because Pt is given doubles here and no
  // double can hold the vast value.
  auto at = [](Extended80 lon, Extended80 lat) {
    marks::TMarkPoint p = Pt(0, 0);
    p.lon = lon;
    p.lat = lat;
    return p;
  };
  // Finite in this type but far beyond the largest double, about 1.8e308, so turning it into a
  // double would give infinity.
  const Extended80 vast = Extended80::FromParts(false, 0x7FFE, uint64_t{1} << 63);  // ~1e4932
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Exactly 180 and 90 degrees, with both signs, are still on the map: the limits belong to the
  // range.
  const MarkValues edge = Mark("Edge", {Pt(-180, 90), Pt(180, -90)}, "", "edge.png");
  // Each has at least one coordinate that is not finite or is out of range, such as 180.5 or
  // -90.25. The last has a good first point, which matters for waypoints.
  const MarkValues bad[] = {
      Mark("Vast", {at(vast, Extended80::FromDouble(1))}, "", "vast.png"),
      Mark("Vast latitude", {at(Extended80::FromDouble(1), vast)}),
      Mark("Not a number", {Pt(nan, 1)}),
      Mark("Infinite", {Pt(1, -inf)}),
      Mark("East of east", {Pt(180.5, 1)}),
      Mark("South of south", {Pt(1, -90.25)}),
      Mark("One bad point", {Pt(1, 2), Pt(3, 1e300), Pt(5, 6)}),
  };
  std::vector<Row> rows = {{pier, 1}, {edge, 1}};
  std::vector<SkippedMark> names;
  for (const MarkValues& m : bad) {
    EXPECT_FALSE(marks::HasMappablePoints(m.points)) << m.name;
    rows.push_back({m, 1});
    names.push_back({m.name, true});
  }
  EXPECT_TRUE(marks::HasMappablePoints(edge.points));
  Open(rows, 1);
  prompter.fileNames = {out / "a.kml", out / "a.kmz", out / "a.wpt"};
  ExportReport kml = exporter.Export(catalogue::ExportScope::Category, catalogue::FormatId::Kml);
  EXPECT_EQ(kml.skippedMarks, names);
  EXPECT_EQ(kml.marksWritten, 2);
  EXPECT_EQ(text::ReadWholeFile(kml.fileName), Kml({pier, edge}));
  // Sorted by name, so edge comes first although pier was written first. The icon of "Vast" is
  // absent, as its mark was skipped.
  EXPECT_EQ(exporter.UsedIcons().Names(), (std::vector<std::string>{"edge.png", "pier.png"}));
  ExportReport kmz = exporter.Export(catalogue::ExportScope::Category, catalogue::FormatId::Kmz);
  EXPECT_EQ(kmz.skippedMarks, names);
  // A waypoint takes only the mark's first point, so only that point counts.
  names.pop_back();
  ExportReport wpt = exporter.Export(catalogue::ExportScope::Category, catalogue::FormatId::Wpt);
  EXPECT_EQ(wpt.skippedMarks, names);
  // A coordinate near 1e4932 written out in digits would take thousands of characters by itself,
  // so the small size shows that none got into the file.
  for (const ExportReport& report : {kmz, wpt}) {
    EXPECT_LT(std::filesystem::file_size(report.fileName), 2000u) << report.fileName;
  }
}

TEST_F(ExporterTest, CancelledDialogChangesNothing) {
  Open({{pier, 1}, {road, 1}}, 1);
  prompter.fileNames.push_back(out / "first.kml");
  // A completed export first, so that there are icons, a file and a format for a cancelled one to
  // disturb.
  exporter.Export(catalogue::ExportScope::Category, catalogue::FormatId::Kml);
  const std::vector<std::string> icons = exporter.UsedIcons().Names();
  const std::string file = text::ReadWholeFile(out / "first.kml");
  marks.MoveFirst();
  // No file names are left for the prompter, so each of these dialogs is cancelled.
  for (Command command : std::initializer_list<Command>{{ExportScope::Category, FormatId::Kml},
                                                        {ExportScope::Selection, FormatId::Wpt},
                                                        {ExportScope::Category, FormatId::Kmz}}) {
    ExportReport report = exporter.Export(command.first, command.second);
    EXPECT_TRUE(report.cancelled);
  }
  EXPECT_EQ(exporter.UsedIcons().Names(), icons);
  EXPECT_EQ(text::ReadWholeFile(out / "first.kml"), file);
  // Still the format of the finished KML export, although the last command cancelled was for KMZ.
  EXPECT_FALSE(exporter.ForKmz());
  EXPECT_EQ(Current(), "Pier");
  EXPECT_EQ(out.Files(), std::vector<std::string>{"first.kml"});
}

TEST_F(ExporterTest, TheDialogOpensOnTheEntryLastConfirmedWhateverTheFormat) {
  Open({{pier, 1}}, 1);
  auto entries = [&] {
    std::vector<int> opened;
    for (const auto& request : prompter.saveRequests) opened.push_back(request.filterEntry);
    return opened;
  };
  // The empty name stands for a dialog that the user cancels.
  prompter.fileNames = {out / "a.kml", "", out / "b.wpt", out / "c.kmz"};
  prompter.filterEntries = {1, 0};  // "All Files" confirmed, then the first entry again
  // The first dialog opens on entry 0 and is confirmed with 1. The second opens on 1 and is
  // cancelled, so the third opens on 1 too. It is confirmed with 0, and the last opens on 0.
  for (FormatId format : {FormatId::Kml, FormatId::Kmz, FormatId::Wpt, FormatId::Kmz}) {
    exporter.Export(ExportScope::Category, format);
  }
  // A cancelled dialog keeps what the last confirmed one chose.
  EXPECT_EQ(entries(), (std::vector<int>{0, 1, 1, 0}));
}

TEST_F(ExporterTest, EmptyScopeWritesTheFrameAlone) {
  // The only mark is in category 1 while category 2 is current, so the view is empty.
  Open({{pier, 1}}, 2);
  prompter.fileNames = {out / "none.kml", out / "none.wpt"};
  exporter.Export(catalogue::ExportScope::Category, catalogue::FormatId::Kml);
  EXPECT_EQ(text::ReadWholeFile(out / "none.kml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
            "<kml xmlns=\"http://earth.google.com/kml/2.0\">\r\n<Document>\r\n</Document>\r\n"
            "</kml>\r\n");
  // Nothing was selected, which is no error either: the file is written with no waypoint in it.
  exporter.Export(catalogue::ExportScope::Selection, catalogue::FormatId::Wpt);
  EXPECT_EQ(text::ReadWholeFile(out / "none.wpt"), FormatWaypointFile(""));
}

TEST_F(ExporterTest, SelectedMarkThatLeftTheViewLeavesTheSelectionAndTheExport) {
  Open({{pier, 1}, {road, 1}, {lake, 1}}, 1);
  Select({1, 3});
  // Goes to the third row, lake, and moves it to category 2. It was selected, but it is no longer
  // in the view of category 1, so only pier is left to export.
  marks.MoveFirst();
  marks.MoveRows(2);
  marks.EditRecord();
  marks.FieldNamed("categoryid").SetIntegerValue(2);
  marks.PostRecord();
  prompter.fileNames.push_back(out / "sel.wpt");
  const ExportReport report = exporter.Export(ExportScope::Selection, FormatId::Wpt);
  std::string lines;
  AppendWaypointLine(lines, pier);
  EXPECT_EQ(text::ReadWholeFile(report.fileName), FormatWaypointFile(lines));
  EXPECT_FALSE(marks.LinksSuspended());
}

TEST_F(ExporterTest, ClosedMarksTable) {
  for (Command command : std::initializer_list<Command>{{ExportScope::Category, FormatId::Kml},
                                                        {ExportScope::Category, FormatId::Wpt},
                                                        {ExportScope::Category, FormatId::Kmz}}) {
    // Each pass needs a file name, or the export would end as cancelled before it could meet the
    // closed table.
    prompter.fileNames.push_back(out / "cat.out");
    try {
      exporter.Export(command.first, command.second);
      ADD_FAILURE() << "no error";
    } catch (const ETableError& e) {
      // The message starts with the name of the table, which tells the user which of the two was
      // closed.
      EXPECT_STREQ(e.what(), "CDMarks: Cannot perform this operation on a closed dataset");
    }
    EXPECT_FALSE(marks.LinksSuspended());
    // The error must leave nothing behind, not even a partly written file.
    EXPECT_TRUE(out.Files().empty());
  }
  prompter.fileNames.push_back(out / "sel.kml");
  exporter.Export(catalogue::ExportScope::Selection,
                  catalogue::FormatId::Kml);  // no selection: the frame alone
  EXPECT_EQ(out.Files(), std::vector<std::string>{"sel.kml"});
}

TEST_F(ExporterTest, UnwritableTargetLeavesNoFile) {
  Open({{pier, 1}}, 1);
  Put("keep.kml", "previous");
  // Makes the first, second and third file operation of the export fail in turn. At each of them
  // the export must throw and the former file must keep its contents.
  for (int n = 1; n <= 3; ++n) {
    prompter.fileNames.push_back(program / "keep.kml");
    text::testing::FailNthFileOperation(n, EACCES);
    EXPECT_THROW(exporter.Export(catalogue::ExportScope::Category, catalogue::FormatId::Kml),
                 text::FileError);
    // Turned off before the file is read, so that the test's own file operations cannot be the
    // ones to fail.
    text::testing::FailNthFileOperation(0, 0);
    EXPECT_EQ(text::ReadWholeFile(program / "keep.kml"), "previous");
  }
  // No temporary file is left beside the target after the three failures.
  EXPECT_EQ(program.Files(), (std::vector<std::string>{"MarksIcons", "keep.kml"}));
}

// Adds icon files on disk, which only the archive format packs. The other exporter tests run with
// an empty icon folder.
class KmzExportTest : public ExporterTest {
 protected:
  void SetUp() override {
    Put("MarksIcons/pier.png", "PIER");
    // Lower case on disk, while the mark says "Road.png". The icon must be found all the same and
    // packed under the mark's spelling.
    Put("MarksIcons/road.png", "ROAD");
    // An icon file of no bytes is still a file and must be packed.
    Put("MarksIcons/empty.png", "");
    // Lies one folder above the icons, where the name "../secret.png" would lead.
    Put("secret.png", "outside the icon folder");
  }
  std::string Entry(const std::string& archive, const std::string& name) {
    return RunTool("unzip -p " + Quoted(archive) + " " + Quoted(name)).output;
  }
};

TEST_F(KmzExportTest, ArchiveHoldsTheUsedIconsThenTheKml) {
  // The icon name climbs out of the icon folder. The mark itself is good and must still be
  // exported.
  MarkValues escape = Mark("Escape", {Pt(0, 0)}, "", "../secret.png");
  MarkValues quiet = Mark("Quiet", {Pt(0, 1)}, "", "empty.png");
  Open({{road, 1}, {pier, 1}, {lake, 1}, {escape, 1}, {quiet, 1}, {other, 2}}, 1);
  std::filesystem::create_directories(program / "keep");
  Put("keep/trip.kml", "a file of the user's");  // where the temporary KML would go
  std::string archive = program / "keep/trip.kmz";
  prompter.fileNames.push_back(archive);
  exporter.Export(catalogue::ExportScope::Category, catalogue::FormatId::Kmz);
  ASSERT_EQ(prompter.saveRequests.size(), 1u);
  EXPECT_EQ(prompter.saveRequests[0].defaultExtension, ".kmz");
  EXPECT_EQ(prompter.saveRequests[0].fileName, "tavi.kmz");
  EXPECT_EQ(prompter.saveRequests[0].filter, "Track Files ( *.kmz)|*.kmz|All Files (*.* )|*.*");
  EXPECT_TRUE(exporter.ForKmz());
  // Sorted ignoring case, "PIER.PNG" folded into the "pier.png" met first; the line's icon
  // is packed too; names leaving the folder are never read.
  EXPECT_EQ(exporter.UsedIcons().Names(),
            (std::vector<std::string>{"../secret.png", "empty.png", "pier.png", "Road.png"}));
  // "../secret.png" is counted as used but is not packed. The KML comes after the icons.
  EXPECT_EQ(ZipEntryNames(archive),
            (std::vector<std::string>{"empty.png", "pier.png", "Road.png", "trip.kml"}));
  EXPECT_EQ(Entry(archive, "pier.png"), "PIER");
  auto ogr = RunTool("ogrinfo -ro -al " + Quoted(archive));
  // Five marks of category 1 are in the KML, those with a missing or refused icon included. The
  // sixth is in category 2.
  EXPECT_NE(ogr.output.find("Feature Count: 5"), std::string::npos) << ogr.output;
  std::string expected = Kml({road, pier, lake, escape, quiet}, true);
  EXPECT_EQ(Entry(archive, "trip.kml"), expected);
  // The temporary KML must not be written under the obvious name beside the archive, since that
  // would replace this file.
  EXPECT_EQ(text::ReadWholeFile(program / "keep/trip.kml"), "a file of the user's");
  EXPECT_EQ(program.Files(), (std::vector<std::string>{"MarksIcons", "keep", "secret.png"}));
  std::vector<std::string> kept;
  for (const auto& e : std::filesystem::directory_iterator(program / "keep")) {
    kept.push_back(e.path().filename().string());
  }
  // A directory is listed in no particular order, so the names are sorted before they are
  // compared.
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"trip.kml", "trip.kmz"}));
}

TEST_F(KmzExportTest, ArchiveNamedLikeItsKmlAndExistingArchives) {
  Open({{pier, 1}}, 1);
  // An archive chosen as trip.kml keeps its own name and the entry trip.kml.
  prompter.fileNames = {out / "trip.kml", out / "trip.zip"};
  exporter.Export(catalogue::ExportScope::Category, catalogue::FormatId::Kmz);
  EXPECT_EQ(ZipEntryNames(out / "trip.kml"), (std::vector<std::string>{"pier.png", "trip.kml"}));
  EXPECT_EQ(out.Files(), std::vector<std::string>{"trip.kml"});
  // A former archive is replaced whole; the temporary KML of trip.zip never touches the
  // trip.kml archive beside it.
  text::WriteFileAtomically(out / "trip.zip", "not an archive");
  // Nothing is selected, so the new archive holds a KML without marks and no icons.
  exporter.Export(catalogue::ExportScope::Selection, catalogue::FormatId::Kmz);
  EXPECT_EQ(ZipEntryNames(out / "trip.zip"), std::vector<std::string>{"trip.kml"});
  EXPECT_EQ(ZipEntryNames(out / "trip.kml"), (std::vector<std::string>{"pier.png", "trip.kml"}));
  EXPECT_EQ(out.Files(), (std::vector<std::string>{"trip.kml", "trip.zip"}));
}

TEST_F(KmzExportTest, KmlEntryNameIsCodePageTextLikeTheIconNames) {
  Open({{pier, 1}}, 1);
  prompter.fileNames.push_back(out / "Путь.kmz");
  exporter.Export(catalogue::ExportScope::Category, catalogue::FormatId::Kmz);
  // Lists the entry names one to a line and shows them as hex. The 18 bytes fit in one row of 64,
  // so the sequence searched for cannot be broken across rows.
  auto r = RunTool("unzip -Z1 " + Quoted(out / "Путь.kmz") + " | od -An -tx1 -w64");
  // "pier.png", then "Путь.kml" in Windows-1251.
  EXPECT_NE(r.output.find("0a cf f3 f2 fc 2e 6b 6d 6c 0a"), std::string::npos) << r.output;
}

TEST_F(KmzExportTest, FailureLeavesNeitherArchiveNorTemporaryKml) {
  Open({{pier, 1}, {road, 1}}, 1);
  text::WriteFileAtomically(out / "trip.kmz", "old archive");
  bool succeeded = false;
  // Fails a later file operation on each pass, until n is greater than the number the export makes
  // and it succeeds. Each step where it can fail is thus tried once; 10 is only a bound to end the
  // loop.
  for (int n = 1; n <= 10 && !succeeded; ++n) {
    prompter.fileNames.push_back(out / "trip.kmz");
    text::testing::FailNthFileOperation(n, ENOSPC);
    bool failed = false;
    try {
      exporter.Export(catalogue::ExportScope::Category, catalogue::FormatId::Kmz);
    } catch (const text::FileError&) {
      failed = true;
    }
    text::testing::FailNthFileOperation(0, 0);
    // Checked after failure and success alike: the archive is the only file, with no temporary one
    // beside it.
    EXPECT_EQ(out.Files(), std::vector<std::string>{"trip.kmz"}) << n;
    if (failed) {
      EXPECT_EQ(text::ReadWholeFile(out / "trip.kmz"), "old archive") << n;
    } else {
      EXPECT_EQ(ZipEntryNames(out / "trip.kmz"),
                (std::vector<std::string>{"pier.png", "Road.png", "trip.kml"}));
      succeeded = true;
    }
  }
  // Without this, an export that still failed at the tenth operation would pass without its later
  // steps being tried.
  EXPECT_TRUE(succeeded);
}

TEST(UsedIconsTest, SortedOnceIgnoringLatinAndCyrillicCase) {
  UsedIcons icons;
  // Add returns true only when the name is new, ignoring case.
  EXPECT_TRUE(icons.Add("b.png"));
  EXPECT_TRUE(icons.Add("\xC6\xE8\xEB.png"));   // "Жил.png"
  EXPECT_FALSE(icons.Add("\xE6\xc8\xcb.png"));  // "жИЛ.png"
  EXPECT_TRUE(icons.Add("A.png"));
  EXPECT_FALSE(icons.Add("a.PNG"));
  EXPECT_TRUE(icons.Add(""));
  EXPECT_FALSE(icons.Add(""));
  // The first spelling of each name is kept. The empty name sorts first, and Latin names come
  // before Cyrillic ones.
  EXPECT_EQ(icons.Names(), (std::vector<std::string>{"", "A.png", "b.png", "\xC6\xE8\xEB.png"}));
  // In Windows-1251 most Cyrillic capitals lie 0x20 below their small letters, as C6 and E6 do
  // above. This pair is 0x10 apart and outside that range, so it has to be folded separately.
  EXPECT_TRUE(icons.Add("\xA8"));   // Ё
  EXPECT_FALSE(icons.Add("\xB8"));  // ё
}

}  // namespace
}  // namespace orvenna::catalogue
