// Marks through the real clipboard: cut, copy, paste and duplicate from the keyboard and the
// Edit menu, within a window, between windows and with other programs, each one undo step.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QStatusBar>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "EditorFixture.h"
#include "orvenna/app/FindBar.h"
#include "orvenna/catalogue/Clipboard.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/exchange/Import.h"
#include "orvenna/testsupport/ProjectFiles.h"

namespace orvenna::app {
namespace {

namespace testing = catalogue::testing;
using recordset::Variant;

// Milliseconds to wait for a window to become active. The window system activates windows
// asynchronously, so the two-window test has to wait before it sends keys.
constexpr int kTimeout = 10000;

// Every field of a mark but its id and category.
std::vector<Variant> Values(const TRecordTable& marks, int row) {
  std::vector<Variant> values;
  // Reads the positions strictly between the id and the category, so the comparison rests on the
  // schema's field order: a field placed after the category would drop out of it unnoticed.
  for (size_t p = catalogue::kMarkId + 1; p < catalogue::kMarkCategoryId; ++p) {
    values.push_back(marks.FieldAt(p).VariantIn(marks.RowAt(row)));
  }
  return values;
}

int IdAt(const TRecordTable& marks, int row) {
  return marks.FieldAt(catalogue::kMarkId).VariantIn(marks.RowAt(row)).AsInteger();
}

// Writes a small project of two tables. Category 1 gets three marks and category 2 gets one, so
// the tests start from view counts of 3 and 1. The ids run from 1 to 4, which is why the first
// mark a test adds is expected to get id 5.
void WriteProject(const std::string& dir, const std::vector<recordset::StoredParam>& params = {}) {
  std::filesystem::create_directories(dir);
  testing::WriteTable(dir + "/Categorymarks.sml",
                      testing::Categories({{1, "Harbour"}, {2, "Hills"}}, 3));
  // Points are given longitude first. The marks differ on purpose: Lighthouse has two points, a
  // number and a picture, while Quay has no number and an empty last text, so comparing whole
  // records also covers values that are unset or empty.
  recordset::StoredTable marks = testing::Marks(
      {{1, "Pier", 1, testing::Points({{30.3141, 59.9386}}, 7)},
       {2, "Lighthouse", 1, testing::Points({{30.1, 59.1}, {30.2, 59.2}}), 123, "tower.png"},
       {3, "Quay", 1, testing::Points({{30.5, 59.5}}), std::nullopt, "pier.png", ""},
       {4, "Summit", 2, testing::Points({{31.0, 60.0}})}},
      5);
  // Extra parameters go after those the table already has. The read-only test passes one this way;
  // the default adds none.
  marks.params.insert(marks.params.end(), params.begin(), params.end());
  testing::WriteTable(dir + "/marks.sml", marks);
}

// Each test starts with the harbour project open in a front window and an empty clipboard. It
// fills the clipboard with a real copy or cut, or with Offer, pastes through the grid, then reads
// the outcome from the marks view, the recorded error messages and the undo history. The clipboard
// belongs to the whole desktop session, so it is state the tests share with each other and with
// other running programs.
class ClipboardTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    project_ = programDir_ + "harbour";
    WriteProject(project_);
    ShowInFront();
    main_->OpenFolder(project_);
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a project
    // that did not open.
    ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
    // Drops whatever an earlier test or another program left, which a paste would otherwise pick
    // up.
    QGuiApplication::clipboard()->clear();
  }

  // Selects the marks grid's rows with the mouse, the first a plain click, the rest with Ctrl.
  void Select(TfrmMain& window, const std::vector<int>& rows) {
    // The plain click replaces any earlier selection and the Ctrl clicks add to it: {0, 2} clicks
    // row 0, then Ctrl-clicks row 2, and leaves row 1 out.
    for (size_t i = 0; i < rows.size(); ++i) {
      Click(window.GRMarks(), rows[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
    }
    ASSERT_EQ(window.Catalogue().MarksSelection().SelectedCount(), static_cast<int>(rows.size()));
  }
  // Sends the key to the marks grid after giving it the focus, with Ctrl unless told otherwise.
  // The tests send most undo keys to the window itself instead.
  void Key(TfrmMain& window, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    window.GRMarks().setFocus();
    QTest::keyClick(&window.GRMarks(), key, modifiers);
  }
  // The clipboard holding these forms, as another program leaves it.
  static void Offer(const std::vector<std::pair<QString, std::string>>& forms) {
    // Not deleted here: setMimeData hands the object over to the clipboard.
    auto* data = new QMimeData;
    for (const auto& [type, bytes] : forms) {
      // Plain text is set as text, decoded from UTF-8, while the other types keep their bytes
      // unchanged. With no forms at all the clipboard gets data without any format, which is the
      // "nothing" case below.
      if (type == "text/plain") {
        data->setText(QString::fromStdString(bytes));
      } else {
        data->setData(type, QByteArray::fromStdString(bytes));
      }
    }
    QGuiApplication::clipboard()->setMimeData(data);
  }
  // Gives an empty string both when the clipboard has no data and when it lacks this type, so a
  // non-empty result proves that the form was offered.
  static std::string Form(const char* type) {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data ? data->data(type).toStdString() : std::string();
  }

  std::string project_;
};

TEST_F(ClipboardTest, CopyAndPasteInAnotherCategoryMakeNewMarksWithEveryValueAndUndoAsOneStep) {
  PickCategory(*main_, 0);
  Select(*main_, {0, 1});
  // Taken before the category changes, because Marks() then shows the other category's rows and
  // these can no longer be read by row number.
  const std::vector<std::vector<Variant>> copied{Values(Marks(), 0), Values(Marks(), 1)};
  Key(*main_, Qt::Key_C);
  ASSERT_FALSE(Form(catalogue::kMarkRecordsType).empty());
  EXPECT_FALSE(main_->isWindowModified());
  EXPECT_TRUE(main_->statusBar()->currentMessage().contains("2"))
      << main_->statusBar()->currentMessage().toStdString();

  PickCategory(*main_, 1);
  ASSERT_EQ(Marks().ViewCount(), 1);
  Key(*main_, Qt::Key_V);
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  ASSERT_EQ(Marks().ViewCount(), 3);
  std::vector<std::vector<Variant>> pasted;
  std::vector<int> ids;
  // Summit was in the category already, so it is skipped by name. The other rows are collected in
  // view order, which must match the order they were copied in.
  for (int row = 0; row < 3; ++row) {
    if (NameAt(row) == "Summit") continue;
    pasted.push_back(Values(Marks(), row));
    ids.push_back(IdAt(Marks(), row));
  }
  EXPECT_EQ(pasted, copied);
  // The sample ids end at 4, so two pasted marks get 5 and 6 rather than keeping the 1 and 2 they
  // were copied from.
  EXPECT_EQ(ids, (std::vector<int>{5, 6}));
  EXPECT_EQ(main_->Catalogue().MarksSelection().SelectedCount(), 2);
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), 1);

  QTest::keyClick(main_.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Marks().ViewCount(), 1);
  EXPECT_FALSE(main_->isWindowModified());
}

TEST_F(ClipboardTest, APasteInAnotherWindowCopiesTheWholeRecords) {
  const std::string other = programDir_ + "hills";
  WriteProject(other);
  // Queued before the new window is asked for, so that the folder prompt finds its answer.
  dialogs_.prompter.directories.push_back(other);
  TfrmMain* second = main_->New1Click();
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  // Marks() reads the first window's table, so the second window's table needs its own reference.
  TRecordTable& theirs = second->Catalogue().CDMarks();

  main_->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get(), kTimeout));
  PickCategory(*main_, 0);
  Select(*main_, {0});
  const std::vector<Variant> copied = Values(Marks(), 0);
  Key(*main_, Qt::Key_C);

  second->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(second, kTimeout));
  PickCategory(*second, 1);
  Key(*second, Qt::Key_V);
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  ASSERT_EQ(theirs.ViewCount(), 2);
  // The view holds Summit and the pasted mark, in either order: if row 0 is Summit the pasted one
  // is row 1, otherwise it is row 0.
  const int row = theirs.FieldAt(catalogue::kMarkName).TextIn(theirs.RowAt(0)) == "Summit" ? 1 : 0;
  EXPECT_EQ(Values(theirs, row), copied);
  // Both projects hold ids 1 to 4, so the 5 comes from the receiving table. The category below is
  // likewise the one picked there, 2, and not the 1 of the source mark.
  EXPECT_EQ(IdAt(theirs, row), 5);
  EXPECT_EQ(theirs.FieldAt(catalogue::kMarkCategoryId).VariantIn(theirs.RowAt(row)).AsInteger(), 2);
  EXPECT_FALSE(main_->isWindowModified());  // the source is as it was

  QTest::keyClick(second, Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(theirs.ViewCount(), 1);
}

TEST_F(ClipboardTest, CutFromTheEditMenuIsOneUndoStepAndItsMarksPasteBack) {
  PickCategory(*main_, 0);
  Select(*main_, {0, 2});
  auto* edit = main_->findChild<QMenu*>("EditMenu");
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(Texts(edit->actions()), (QStringList{"Undo", "Redo", "", "Cut", "Copy", "Paste",
                                                 "Duplicate", "", "Select All"}));
  // Separators count as actions: Undo is 0, Redo 1, the separator 2 and Cut 3. A change to the
  // menu's order moves this index.
  edit->actions()[3]->trigger();
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  EXPECT_EQ(Marks().ViewCount(), 1);
  EXPECT_EQ(NameAt(0), "Lighthouse");
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), 1);

  // The paste adds a second step on top of the cut. The first undo takes the pasted marks away, 3
  // to 1, and the second brings the cut ones back, 1 to 3, which leaves the window unmodified.
  Key(*main_, Qt::Key_V);
  EXPECT_EQ(Marks().ViewCount(), 3);
  QTest::keyClick(main_.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Marks().ViewCount(), 1);
  QTest::keyClick(main_.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Marks().ViewCount(), 3);
  EXPECT_FALSE(main_->isWindowModified());
}

TEST_F(ClipboardTest, DuplicateCopiesTheSelectedMarksIntoTheirCategoryAsOneStep) {
  PickCategory(*main_, 0);
  Select(*main_, {1});
  const std::vector<Variant> original = Values(Marks(), 1);
  Key(*main_, Qt::Key_D);
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  ASSERT_EQ(Marks().ViewCount(), 4);
  int copies = 0;
  // Values leaves out the id, so the original and its copy both match and the count is 2.
  for (int row = 0; row < 4; ++row) copies += Values(Marks(), row) == original ? 1 : 0;
  EXPECT_EQ(copies, 2);
  // New marks go after the category's others.
  EXPECT_EQ(Values(Marks(), 3), original);
  // The copy is the selection, and its mark the current one.
  EXPECT_EQ(main_->Catalogue().MarksSelection().SelectedCount(), 1);
  // VariantValue reads the current record instead of a given row, so the id 5 shows that the table
  // has moved to the copy.
  EXPECT_EQ(Marks().FieldAt(catalogue::kMarkId).VariantValue().AsInteger(), 5);
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), 1);
  QTest::keyClick(main_.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(Marks().ViewCount(), 3);
}

// Another program reads the marks as GPX, KML or lines of text.
TEST_F(ClipboardTest, ACopyCarriesGpxKmlAndLinesOfText) {
  PickCategory(*main_, 0);
  Select(*main_, {0, 1});
  Key(*main_, Qt::Key_C);
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  ASSERT_NE(data, nullptr);
  // Each line is name, tab, latitude, longitude, with six decimals. A line of text has room for
  // one position, so Lighthouse gives only its first point here, while the GPX and KML checked
  // below carry both.
  EXPECT_EQ(data->text().toStdString(),
            "Pier\t59.938600, 30.314100\nLighthouse\t59.100000, 30.100000\n");
  for (const auto& file : {exchange::ReadGpx(Form(catalogue::kGpxType)),
                           exchange::ReadKml(Form(catalogue::kKmlType))}) {
    ASSERT_EQ(file.marks.size(), 2u);
    EXPECT_EQ(file.marks[0].name, "Pier");
    EXPECT_EQ(file.marks[1].name, "Lighthouse");
    EXPECT_EQ(file.marks[1].points.size(), 2u);
    EXPECT_NEAR(file.marks[0].points[0].lat.ToDouble(), 59.9386, 1e-9);
  }
}

constexpr char kGpx[] =
    "<?xml version=\"1.0\"?><gpx version=\"1.1\" xmlns=\"http://www.topografix.com/GPX/1/1\">"
    "<wpt lat=\"59.5\" lon=\"30.5\"><name>Ferry</name></wpt>"
    "<wpt lat=\"59.6\" lon=\"30.6\"><name>Buoy</name></wpt></gpx>";
// KML and GeoJSON write longitude before latitude, the reverse of the order in the pasted text
// lines.
constexpr char kKml[] =
    "<?xml version=\"1.0\"?><kml xmlns=\"http://www.opengis.net/kml/2.2\"><Document>"
    "<Placemark><name>Fort</name><Point><coordinates>30.7,59.7</coordinates></Point>"
    "</Placemark></Document></kml>";
constexpr char kGeoJson[] =
    "{\"type\":\"FeatureCollection\",\"features\":[{\"type\":\"Feature\","
    "\"properties\":{\"name\":\"Dock\"},\"geometry\":{\"type\":\"Point\","
    "\"coordinates\":[30.8,59.8]}}]}";

// What other programs leave on the clipboard: each paste one step, or refused whole.
TEST_F(ClipboardTest, APasteReadsWhatOtherProgramsLeaveAndRefusesWhatItCannotRead) {
  struct Case {
    const char* what;
    std::vector<std::pair<QString, std::string>> forms;
    std::vector<std::string> names;  // the marks pasted, in order
    std::string error;               // the refusal, when pasting is refused
  };
  // The header line is whole but a single byte follows it, where well-formed records have a
  // four-byte count, so the data ends too early.
  const std::string damaged = "orvenna mark records 1\n\x05";
  // The same three formats are tried under their own type and as plain text. When GPX and text are
  // both offered, the GPX marks are expected and the KML in the text is ignored.
  const Case cases[] = {
      {"GPX", {{catalogue::kGpxType, kGpx}}, {"Ferry", "Buoy"}, {}},
      {"KML", {{catalogue::kKmlType, kKml}}, {"Fort"}, {}},
      {"GeoJSON", {{catalogue::kGeoJsonType, kGeoJson}}, {"Dock"}, {}},
      {"GPX as text", {{"text/plain", kGpx}}, {"Ferry", "Buoy"}, {}},
      {"KML as text", {{"text/plain", kKml}}, {"Fort"}, {}},
      {"GeoJSON as text", {{"text/plain", kGeoJson}}, {"Dock"}, {}},
      {"GPX before the text",
       {{catalogue::kGpxType, kGpx}, {"text/plain", kKml}},
       {"Ferry", "Buoy"},
       {}},
      {"nothing", {}, {}, "The clipboard holds no marks."},
      {"XML of no format",
       {{"text/plain", "<html><body>hi</body></html>"}},
       {},
       "The clipboard holds no marks."},
      {"GPX without marks",
       {{catalogue::kGpxType, "<gpx version=\"1.1\"/>"}},
       {},
       "The clipboard holds no marks."},
      {"damaged records",
       {{catalogue::kMarkRecordsType, damaged}},
       {},
       "The clipboard's marks are damaged."},
  };
  PickCategory(*main_, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    dialogs_.errors.clear();
    // Taken anew for each case, so the check is for exactly one step more, whatever the earlier
    // cases left in the history.
    const int undo = main_->Catalogue().History().UndoCount();
    Offer(c.forms);
    Key(*main_, Qt::Key_V);
    if (!c.error.empty()) {
      ASSERT_EQ(dialogs_.errors.size(), 1u);
      EXPECT_EQ(dialogs_.errors.front(), c.error);
      EXPECT_EQ(Marks().ViewCount(), 1);
      EXPECT_EQ(main_->Catalogue().History().UndoCount(), undo);
      // A refused paste added no step, so there is nothing to undo before the next case.
      continue;
    }
    ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
    std::vector<std::string> names;
    for (int row = 0; row < Marks().ViewCount(); ++row) {
      if (NameAt(row) != "Summit") names.push_back(NameAt(row));
    }
    EXPECT_EQ(names, c.names);
    EXPECT_EQ(main_->Catalogue().History().UndoCount(), undo + 1);
    // Brings the category back to Summit alone, the state the next case counts from.
    QTest::keyClick(main_.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Marks().ViewCount(), 1);
  }
}

// Coordinates as people paste them from web maps and messages, one point mark a line, and the
// texts that hold none: nothing is pasted and the message lists their lines.
TEST_F(ClipboardTest, APasteOfCoordinatesMakesAPointMarkALineOrListsTheLinesItCannotRead) {
  struct Case {
    const char* text;
    std::vector<std::string> names;  // the marks pasted, in order
    std::string error;               // the refusal, when pasting is refused
  };
  const Case cases[] = {
      {"59.9386, 30.3141", {"59.938600, 30.314100"}, {}},
      {"59\u00b056'19\"N 30\u00b018'51\"E", {"59.938611, 30.314167"}, {}},
      {"N 59\u00b0 56.316' E 30\u00b0 18.846'", {"59.938600, 30.314100"}, {}},
      {"geo:59.9386,30.3141", {"59.938600, 30.314100"}, {}},
      {"https://www.openstreetmap.org/?mlat=59.9386&mlon=30.3141#map=12/59.9/30.2",
       {"59.938600, 30.314100"},
       {}},
      {"Palace Square\t59.9386, 30.3141\r\n\r\nFerry\t59.5, 30.5\n",
       {"Palace Square", "Ferry"},
       {}},
      {"see you there",
       {},
       "Nothing was pasted: these lines hold no position:\nline 1: \"see you there\" is not a "
       "position."},
      {"59.9386, 30.3141\nsee you there\n95, 30",
       {},
       "Nothing was pasted: these lines hold no position:\nline 2: \"see you there\" is not a "
       "position.\nline 3: Latitude 95 is out of range: it must lie within -90 and 90."},
      {"", {}, "The clipboard holds no marks."},
  };
  PickCategory(*main_, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    dialogs_.errors.clear();
    Offer({{"text/plain", c.text}});
    Key(*main_, Qt::Key_V);
    if (!c.error.empty()) {
      ASSERT_EQ(dialogs_.errors.size(), 1u);
      EXPECT_EQ(dialogs_.errors.front(), c.error);
      EXPECT_EQ(Marks().ViewCount(), 1);
      continue;
    }
    ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
    ASSERT_EQ(Marks().ViewCount(), static_cast<int>(c.names.size()) + 1);
    std::vector<std::string> names;
    // Starts at 1 because new marks go after the category's others, which leaves Summit in row 0.
    for (int row = 1; row < Marks().ViewCount(); ++row) {
      names.push_back(NameAt(row));
      const recordset::RowRef at = Marks().RowAt(row);
      EXPECT_EQ(
          marks::DecodeGeometry(Marks().FieldAt(catalogue::kMarkGeometry).VariantIn(at).AsString())
              .size(),
          1u);
    }
    EXPECT_EQ(names, c.names);
    QTest::keyClick(main_.get(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(Marks().ViewCount(), 1);
  }
}

// What a copy leaves as text pastes back as the same points.
TEST_F(ClipboardTest, TheTextOfACopyPastesBackAsItsPoints) {
  PickCategory(*main_, 0);
  // Pier and Quay have one point each, so the text holds all of their geometry. Lighthouse would
  // lose its second point.
  Select(*main_, {0, 2});
  Key(*main_, Qt::Key_C);
  // Puts back the text alone. A real copy also carries the full records, GPX and KML, and a paste
  // could read those instead of the text under test.
  Offer({{"text/plain", QGuiApplication::clipboard()->text().toStdString()}});
  PickCategory(*main_, 1);
  Key(*main_, Qt::Key_V);
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  ASSERT_EQ(Marks().ViewCount(), 3);
  EXPECT_EQ(NameAt(1), "Pier");
  EXPECT_EQ(NameAt(2), "Quay");
  const marks::TArrayExtended points = marks::DecodeGeometry(
      Marks().FieldAt(catalogue::kMarkGeometry).VariantIn(Marks().RowAt(1)).AsString());
  ASSERT_EQ(points.size(), 1u);
  EXPECT_NEAR(points[0].lat.ToDouble(), 59.9386, 1e-9);
  EXPECT_NEAR(points[0].lon.ToDouble(), 30.3141, 1e-9);
}

// A record that cannot be posted takes back the ones before it: nothing is half-pasted.
TEST_F(ClipboardTest, APasteThatFailsPartWayLeavesNothing) {
  std::string records = "orvenna mark records 1\n";
  // Appends the lowest bytes of a number, least significant first: put(5, 4) adds 05 00 00 00.
  auto put = [&](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) records.push_back(static_cast<char>(value >> (8 * i)));
  };
  // Appends a tagged value: the tag byte, a four-byte length, then the bytes. "Good" becomes 04,
  // 04 00 00 00 and its four letters.
  auto text = [&](uint8_t tag, const std::string& s) {
    records.push_back(static_cast<char>(tag));
    put(s.size(), 4);
    records += s;
  };
  // The stream is the header line, the number of fields, their names as length and bytes without a
  // tag, the number of records, then each record's values in the order of the names.
  put(2, 4);
  for (const std::string name : {"name", "scale1"}) {
    put(name.size(), 4);
    records += name;
  }
  put(2, 4);
  text(4, "Good");
  records.push_back(1);  // an integer
  put(5, 4);
  text(4, "Bad");
  // Scale1 holds an integer in the first record and text in this one. The stream itself is well
  // formed, so the trouble comes only with the second record, after "Good" has been read.
  text(4, "not a number");
  Offer({{catalogue::kMarkRecordsType, records}});
  PickCategory(*main_, 1);
  Key(*main_, Qt::Key_V);
  ASSERT_EQ(dialogs_.errors.size(), 1u);
  EXPECT_EQ(Marks().ViewCount(), 1);
  EXPECT_EQ(NameAt(0), "Summit");
  // The marks taken back must not leave a step behind either, or undo would offer a change that
  // never happened.
  EXPECT_EQ(main_->Catalogue().History().UndoCount(), 0);
  EXPECT_FALSE(main_->isWindowModified());
}

TEST_F(ClipboardTest, AReadOnlyCatalogueRefusesEveryChangeButCopy) {
  const std::string locked = programDir_ + "locked";
  WriteProject(locked, {{"READONLY", "TRUE", "boolean"}});
  main_->OpenFolder(locked);
  ASSERT_TRUE(dialogs_.errors.empty()) << dialogs_.errors.front();
  // Checks that the parameter took effect; without this, a refusal below could have some other
  // cause.
  ASSERT_TRUE(catalogue::MarksReadOnly(main_->Catalogue()));
  PickCategory(*main_, 0);
  Select(*main_, {0});
  Key(*main_, Qt::Key_C);
  EXPECT_TRUE(dialogs_.errors.empty());
  // Cut, paste and duplicate. The copy just made is still on the clipboard, so the paste is
  // refused because the catalogue is read-only and not because there is nothing to paste.
  for (Qt::Key key : {Qt::Key_X, Qt::Key_V, Qt::Key_D}) {
    dialogs_.errors.clear();
    Key(*main_, key);
    EXPECT_EQ(dialogs_.errors,
              std::vector<std::string>{"The marks of this catalogue are read-only."});
    EXPECT_EQ(Marks().ViewCount(), 3);
  }
  EXPECT_FALSE(main_->isWindowModified());
}

TEST_F(ClipboardTest, ACategoryTheFindBarFiltersRefusesNewMarks) {
  PickCategory(*main_, 0);
  // Copied before the filter is on, so that the paste below has marks to offer and only the find
  // bar can be the reason it is refused.
  Select(*main_, {0});
  Key(*main_, Qt::Key_C);
  QTest::keyClick(main_.get(), Qt::Key_F, Qt::ControlModifier);
  QTest::keyClicks(&main_->Find().Text(), "light");
  ASSERT_TRUE(main_->Find().Filtering());
  for (Qt::Key key : {Qt::Key_V, Qt::Key_D}) {
    dialogs_.errors.clear();
    Key(*main_, key);
    EXPECT_EQ(dialogs_.errors,
              std::vector<std::string>{
                  "The find bar filters the marks of this category: close it to add marks here."});
  }
  EXPECT_EQ(Marks().ViewCount(), 3);
  EXPECT_FALSE(main_->isWindowModified());
}

}  // namespace
}  // namespace orvenna::app

int main(int argc, char** argv) { return orvenna::app::RunEditorTests(argc, argv); }
