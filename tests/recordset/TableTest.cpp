// The table engine: opening, the cursor, editing and the change log.
#include <gtest/gtest.h>

#include "orvenna/testsupport/Catalogue.h"

namespace orvenna::recordset {
namespace {

using testing::Catalogue;
using testing::EventLog;

// Runs a categories table through opening, cursor moves, edits, posts and merges, then compares
// its view, its stored records and its change log with expected values. Fixture tests call Open
// first and then work on t. Editing goes from the record buffer through a post, which stores a new
// version and logs it. Record numbers in the log and the default order count from 1, while indexes
// into the stored records and view rows count from 0. Expected failures pass through ErrorOf,
// which returns the exception's message, or "no error" when nothing was thrown.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "no error";
}

// The categories table alone (no master link on it), open on categories 1 .. n.
class Categories : public ::testing::Test {
 protected:
  // Ids run from 1 to n, so n = 0 opens an empty table. autoInc is the number the next posted
  // record gets, and nullopt opens the table without a counter.
  void Open(int n, std::optional<int32_t> autoInc = 100) {
    std::vector<int32_t> ids;
    for (int i = 1; i <= n; ++i) ids.push_back(i);
    t.OpenOn(testing::Cats(ids, autoInc));
  }
  // The post leaves the new record current, and callers rely on that when they delete it or read
  // its id straight afterwards.
  void AddNamed(const std::string& name) {
    t.InsertRecord();
    t.FieldNamed("name").SetTextValue(name);
    t.PostRecord();
  }
  std::string Name() const { return t.FieldNamed("name").TextValue(); }
  Catalogue c;
  // Declared after c, because members are initialised in declaration order and this reference
  // points into c.
  TRecordTable& t = c.cats;
};

TEST(Binding, MissingOrMismatchedColumnLeavesTheTableClosed) {
  struct Case {
    std::function<void(StoredTable&)> change;
    const char* message;
  };
  // Three ways for a column to fail: its name is gone, a string became a memo, or an integer
  // became a float. The message names the table, the field and, for types, both kinds.
  const Case cases[] = {
      {[](StoredTable& s) { s.columns[2].name = "shown"; }, "CDCats: Field 'visible' not found"},
      {[](StoredTable& s) { s.columns[1].type = ColumnType::Memo; },
       "CDCats: Type mismatch for field 'name', expecting: String actual: Memo"},
      {[](StoredTable& s) { s.columns[3].type = ColumnType::Float64; },
       "CDCats: Type mismatch for field 'AfterScale', expecting: SmallInt actual: Float"},
  };
  for (const auto& k : cases) {
    Catalogue c;
    // The table starts open on one record while s has two, so a count of 1 after CheckBinding
    // proves that the open contents were left alone.
    c.cats.OpenOn(testing::Cats({1}));
    StoredTable s = testing::Cats({1, 2});
    k.change(s);
    EXPECT_EQ(ErrorOf([&] { c.cats.CheckBinding(s); }), k.message);
    EXPECT_EQ(c.cats.ViewCount(), 1);  // the check alone changes nothing
    // Unlike the check, a failed opening costs the table its earlier contents: it ends closed and
    // has nothing to reopen, though it was open on good data before.
    EXPECT_EQ(ErrorOf([&] { c.cats.OpenOn(std::move(s)); }), k.message);
    EXPECT_EQ(c.cats.State(), TableState::Closed);
    EXPECT_FALSE(c.cats.CanReopen());
  }
}

TEST(Binding, NamesIgnoreCaseAndIntegerKindsShareABaseKind) {
  Catalogue c;
  StoredTable s = testing::Cats({1});
  // The match ignores case, and the field afterwards still reports its name as declared, not as
  // the column spells it.
  s.columns[2].name = "VISIBLE";
  s.columns[3].type = ColumnType::Int32;  // a SmallInt field on a 32-bit column binds
  c.cats.OpenOn(std::move(s));
  EXPECT_EQ(c.cats.State(), TableState::Browse);
  EXPECT_EQ(c.cats.FieldAt(2).FieldName(), "visible");
  EXPECT_EQ(c.cats.FieldTotal(), 5u);
}

TEST_F(Categories, AutoIncrementNumbersNewRecords) {
  // The counter need not follow the highest id: after records 1 and 2 the new ones get 10, 11 and
  // 12, which leaves 13 as the next number.
  Open(2, 10);
  for (const char* n : {"a", "b", "c"}) AddNamed(n);
  std::vector<int32_t> ids;
  // Stepping past the last record sets AtEnd but keeps that record current, which the delete below
  // depends on.
  for (t.MoveFirst(); !t.AtEnd(); t.MoveNext()) ids.push_back(t.FieldNamed("id").IntegerValue());
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 10, 11, 12}));
  EXPECT_EQ(t.Stored().autoIncValue, 13);
  t.DeleteRecord();  // the current record is the last one, id 12
  EXPECT_EQ(t.FieldNamed("id").IntegerValue(), 11) << "the new last record is current";
  // Numbers are taken at the post. The cancelled insert therefore leaves the counter at 13, and
  // deleting id 12 does not give that number back, so "d" becomes 13.
  t.InsertRecord();
  t.CancelRecord();
  EXPECT_EQ(t.Stored().autoIncValue, 13);
  AddNamed("d");
  EXPECT_EQ(t.FieldNamed("id").IntegerValue(), 13);
  // A merge empties the log but does not wind the counter back.
  t.MergeChanges();
  EXPECT_EQ(t.Stored().autoIncValue, 14);
}

TEST_F(Categories, WithoutCounterNewRecordsGetNoId) {
  Open(1, std::nullopt);
  AddNamed("a");
  EXPECT_TRUE(t.FieldNamed("id").IsNullValue());
  EXPECT_FALSE(t.Stored().autoIncValue.has_value());
}

TEST(AutoIncrement, CounterWithoutAutoincColumnIsDropped) {
  Catalogue c;
  StoredTable s = testing::Cats({1}, 5);
  // Column 0 is no longer an autoincrement column without its subtype, so the counter of 5 has
  // nothing to number and opening drops it.
  s.columns[0].subtype.clear();
  c.cats.OpenOn(std::move(s));
  EXPECT_FALSE(c.cats.Stored().autoIncValue.has_value());
}

TEST_F(Categories, InsertedRecordGoesLastAndBecomesCurrent) {
  Open(3);
  t.MoveFirst();
  // The insert starts from row 2 to show that the cursor's place does not decide where the new
  // record goes.
  t.MoveNext();
  AddNamed("new");
  EXPECT_EQ(t.RowNumber(), 4);
  EXPECT_EQ(t.DefaultOrder(), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(Categories, CancelReturnsToTheRecordThatWasCurrent) {
  Open(3);
  t.MoveFirst();
  t.MoveNext();
  t.InsertRecord();
  // A record being inserted has no place in the view yet: its row number is -1 and its bookmark is
  // empty.
  EXPECT_EQ(t.RowNumber(), -1);
  EXPECT_TRUE(t.CurrentBookmark().empty());
  t.FieldNamed("name").SetTextValue("abandoned");
  t.CancelRecord();
  EXPECT_EQ(Name(), "c2");
  EXPECT_EQ(t.PendingChangeCount(), 0);
  // The buffer is stored at the post, so the cancelled insert leaves the three opened records and
  // no log entry.
  EXPECT_EQ(t.Stored().records.size(), 3u);
}

TEST_F(Categories, EditedRecordKeepsItsPlaceInTheViewAndGoesLastInTheDefaultOrder) {
  Open(3);
  t.MoveFirst();
  t.EditRecord();
  t.FieldNamed("name").SetTextValue("first, edited");
  t.PostRecord();
  EXPECT_EQ(t.RowNumber(), 1);
  // The view puts version 4 in the row of version 1, while the default order below drops 1 and
  // appends 4.
  EXPECT_EQ(t.FieldNamed("name").TextIn(t.RowAt(0)), "first, edited");
  EXPECT_EQ(t.DefaultOrder(), (std::vector<int>{2, 3, 4}));
  ASSERT_EQ(t.Stored().records.size(), 4u);
  // The old version stays in storage, marked superseded, so that the log can still refer to it.
  EXPECT_EQ(t.Stored().records[0].state, kStateSuperseded);
  EXPECT_EQ(t.Stored().records[3].state, kStateModified);
  // The entry holds the new version 4, the version 1 it replaced, and the kind of change.
  EXPECT_EQ(t.Stored().changeLog, (std::vector<ChangeLogEntry>{{4, 1, kChangeModify}}));
}

TEST_F(Categories, MovingCompletesThePendingEdit) {
  Open(2);
  t.MoveFirst();
  t.EditRecord();
  t.FieldNamed("name").SetTextValue("x");
  // The move posts the edit before it leaves the record, as if PostRecord had been called.
  t.MoveNext();
  EXPECT_EQ(t.State(), TableState::Browse);
  EXPECT_EQ(t.PendingChangeCount(), 1);
  t.InsertRecord();  // nothing written: leaving it stores nothing
  t.MoveFirst();
  // Three records are the two opened ones and the edited version of the first; the untouched
  // insert added none.
  EXPECT_EQ(t.Stored().records.size(), 3u);
  t.EditRecord();  // edit state without a write: nothing logged
  t.PostRecord();
  t.EditRecord();
  t.FieldNamed("name").SetTextValue(Name());  // the same value: nothing logged
  t.PostRecord();
  // The one entry is from the edit to "x". Neither an edit without a write nor a write of the same
  // value adds another.
  EXPECT_EQ(t.Stored().changeLog.size(), 1u);
}

TEST_F(Categories, EditRecordCompletesThePendingEditFirst) {
  Open(2);
  t.MoveFirst();
  t.EditRecord();
  t.FieldNamed("name").SetTextValue("edited");
  // The first edit is posted and a new one begins on the same record, so the state is Edit again
  // with one change already logged.
  t.EditRecord();
  EXPECT_EQ(t.State(), TableState::Edit);
  EXPECT_EQ(t.PendingChangeCount(), 1);
  // This reads the stored row instead of the buffer, which shows that the first edit really was
  // posted.
  EXPECT_EQ(t.FieldNamed("name").TextIn(t.RowAt(0)), "edited");
  t.CancelRecord();

  t.InsertRecord();
  t.FieldNamed("name").SetTextValue("inserted");
  t.EditRecord();  // the insert is posted and the new record is the one edited
  EXPECT_EQ(t.State(), TableState::Edit);
  // One edited record and one inserted record make two pending changes.
  EXPECT_EQ(t.PendingChangeCount(), 2);
  EXPECT_EQ(Name(), "inserted");
  t.CancelRecord();

  t.MoveFirst();
  t.InsertRecord();  // nothing written: dropped, and the record it started from is edited
  t.EditRecord();
  EXPECT_EQ(t.State(), TableState::Edit);
  EXPECT_EQ(t.RowNumber(), 1);
  // The four records are two opened ones, one edited version and one posted insert. The dropped
  // insert has left nothing behind.
  EXPECT_EQ(t.Stored().records.size(), 4u);
}

TEST_F(Categories, EditRecordOnAnEmptyViewInserts) {
  Open(0);
  // There is no record to edit, so the call begins a new one instead of failing.
  t.EditRecord();
  EXPECT_EQ(t.State(), TableState::Insert);
}

// The count is of records that differ from their opened state, not of log entries: a chain of
// changes to one record counts once, or not at all when it ends where it began.
TEST_F(Categories, PendingChangeCount) {
  struct Case {
    const char* what;
    std::function<void(TRecordTable&)> steps;
    int count;
  };
  // Works on the current record. The cases start on the first one, whose name is "c1".
  auto editName = [](TRecordTable& t, const char* name) {
    t.EditRecord();
    t.FieldNamed("name").SetTextValue(name);
    t.PostRecord();
  };
  const Case cases[] = {
      {"edit twice",
       [&](TRecordTable& t) {
         editName(t, "x");
         editName(t, "y");
       },
       1},
      {"edit back",
       [&](TRecordTable& t) {
         // Two log entries form one chain from "c1" to "x" to "c1". Its ends hold the same values,
         // so it counts 0.
         editName(t, "x");
         editName(t, "c1");
       },
       0},
      {"insert and delete",
       [&](TRecordTable& t) {
         t.InsertRecord();
         t.FieldNamed("name").SetTextValue("n");
         t.PostRecord();
         // The edit joins the chain begun by the insert. Deleting that version ends the chain with
         // nothing added and nothing lost, so three entries count 0.
         editName(t, "n2");
         t.DeleteRecord();
       },
       0},
      {"insert and edit",
       [&](TRecordTable& t) {
         t.InsertRecord();
         t.FieldNamed("name").SetTextValue("n");
         t.PostRecord();
         editName(t, "n2");
       },
       1},
      {"delete", [](TRecordTable& t) { t.DeleteRecord(); }, 1},
      {"edit then delete",
       [&](TRecordTable& t) {
         // This chain starts at an opened record and ends in its deletion, so it counts once and
         // not twice.
         editName(t, "x");
         t.DeleteRecord();
       },
       1},
      {"letter case", [&](TRecordTable& t) { editName(t, "C1"); }, 1},
      {"two records",
       [&](TRecordTable& t) {
         editName(t, "x");
         t.MoveNext();
         t.DeleteRecord();
       },
       2},
  };
  for (const auto& k : cases) {
    // A new catalogue per case keeps the log of one case out of the count of the next.
    Catalogue fresh;
    fresh.cats.OpenOn(testing::Cats({1, 2, 3}));
    fresh.cats.MoveFirst();
    k.steps(fresh.cats);
    EXPECT_EQ(fresh.cats.PendingChangeCount(), k.count) << k.what;
  }
}

TEST(PendingChangeCount, ComesFromALoadedLog) {
  Catalogue c;
  StoredTable s = testing::Cats({1, 2, 3});
  s.records.push_back(s.records[0]);  // a new version of record 1 with the same values
  // Index 0 is record 1 and index 3 is record 4, the copy just appended, so the modify entry links
  // two versions with equal values.
  s.records[0].state = kStateSuperseded;
  s.records[3].state = kStateModified;
  s.records[1].state = kStateDeleted;
  // With four records stored, 9, 77 and 55 name versions that do not exist. Such entries are
  // accepted and counted as changes.
  s.changeLog = {
      {4, 1, kChangeModify}, {2, 0, kChangeDelete}, {9, 0, kChangeInsert}, {77, 55, kChangeModify}};
  c.cats.OpenOn(std::move(s));
  // Unchanged values: 0; lone delete: 1; insert still there: 1; unknown versions: 1.
  EXPECT_EQ(c.cats.PendingChangeCount(), 3);
  c.cats.Close();
  EXPECT_EQ(c.cats.PendingChangeCount(), 0);
}

TEST(PendingChangeCount, ChainEndsAtTheFirstDeleteOfItsVersion) {
  struct Case {
    const char* what;
    std::vector<ChangeLogEntry> log;
    int count;
  };
  // Versions 4 and 5 hold the same values, both unlike record 1. A modify of version 4
  // logged after its delete starts a chain of its own.
  const Case cases[] = {
      {"modify, delete, modify",
       {{4, 1, kChangeModify}, {4, 0, kChangeDelete}, {5, 4, kChangeModify}},
       1},
      {"insert, delete, modify",
       {{4, 0, kChangeInsert}, {4, 0, kChangeDelete}, {5, 4, kChangeModify}},
       0},
  };
  for (const auto& k : cases) {
    Catalogue c;
    StoredTable s = testing::Cats({1, 2, 3});
    RecordLayout layout = s.Layout();
    RecordBuilder b(layout);
    // Starts from record 1's values and changes just the name at index 1, so the new versions
    // differ from record 1 but not from each other.
    b.Load(s.records[0].values);
    b.SetBytes(1, "x");
    Record edited = b.Build();
    s.records.push_back({kStateModified, edited});
    s.records.push_back({kStateModified, edited});
    s.changeLog = k.log;
    c.cats.OpenOn(std::move(s));
    // In the first case the chain from 1 to 4 ends in a delete and counts 1; the later step from 4
    // to 5 changes no value and adds 0. In the second, insert and delete cancel out and the same
    // step again adds 0.
    EXPECT_EQ(c.cats.PendingChangeCount(), k.count) << k.what;
  }
}

TEST_F(Categories, MergeDiscardsOldVersionsAndKeepsTheView) {
  Open(3);
  t.MoveFirst();
  t.EditRecord();
  t.FieldNamed("name").SetTextValue("x");
  t.PostRecord();
  t.MoveNext();
  t.DeleteRecord();
  AddNamed("new");
  // The first row is now version 4, which took the place of record 1, so the next edit replaces 4
  // with 6.
  t.MoveFirst();
  t.EditRecord();
  t.FieldNamed("name").SetTextValue("y");  // pending: the merge posts it
  t.MergeChanges();
  EXPECT_EQ(t.PendingChangeCount(), 0);
  EXPECT_TRUE(t.Stored().changeLog.empty());
  std::vector<uint8_t> states;
  for (const auto& r : t.Stored().records) states.push_back(r.state);
  // 1 superseded, 2 deleted, 3 kept, 4 superseded by 6, 5 inserted, 6 the last edit.
  EXPECT_EQ(states, (std::vector<uint8_t>{32, 32, 0, 32, 0, 0}));
  // A discarded version loses its values but keeps its slot, so records 3, 5 and 6 keep their
  // numbers.
  EXPECT_TRUE(t.Stored().records[0].values.IsNull(t.Stored().Layout(), 1));
  EXPECT_EQ(Name(), "y");
  EXPECT_EQ(t.RowNumber(), 1);
  EXPECT_EQ(t.DefaultOrder(), (std::vector<int>{3, 5, 6}));
}

TEST_F(Categories, MergeFreesTheNumbersOfDiscardedLastVersions) {
  Open(2);
  AddNamed("gone");
  t.DeleteRecord();
  t.MergeChanges();
  // Record 3 was inserted and deleted, and no live record follows it, so its slot goes as well and
  // the next insert is number 3 again. Discarded versions with live ones after them keep their
  // slots.
  EXPECT_EQ(t.Stored().records.size(), 2u);
  AddNamed("again");
  EXPECT_EQ(t.Stored().changeLog, (std::vector<ChangeLogEntry>{{3, 0, kChangeInsert}}));
}

TEST_F(Categories, CloseKeepsTheContentsForReopen) {
  Open(2);
  AddNamed("kept");
  t.Close();
  EXPECT_EQ(t.State(), TableState::Closed);
  ASSERT_TRUE(t.CanReopen());
  t.Reopen();
  EXPECT_EQ(t.ViewCount(), 3);
  EXPECT_EQ(t.PendingChangeCount(), 1);
  // Reopening starts on the first record, although "kept" was current when the table closed. The
  // pending insert is still there.
  EXPECT_EQ(Name(), "c1");
  t.CloseAndDiscard();
  EXPECT_FALSE(t.CanReopen());
  EXPECT_EQ(ErrorOf([&] { t.Reopen(); }), "CDCats: Missing data provider or data packet");
}

TEST_F(Categories, ErrorsOnClosedAndEmptyTables) {
  // The closed checks come before Open, as the table must not have been opened yet; the delete
  // then needs an open table without records.
  EXPECT_EQ(ErrorOf([&] { t.MoveFirst(); }),
            "CDCats: Cannot perform this operation on a closed dataset");
  EXPECT_EQ(ErrorOf([&] { t.InsertRecord(); }),
            "CDCats: Cannot perform this operation on a closed dataset");
  Open(0);
  EXPECT_EQ(ErrorOf([&] { t.DeleteRecord(); }),
            "CDCats: Cannot perform this operation on an empty dataset");
}

TEST(Post, RequiredAndReadOnlyColumnsKeepTheBuffer) {
  Catalogue c;
  StoredTable s = testing::Cats({1});
  s.columns[1].attributes |= kAttrRequired;
  s.columns[0].attributes |= kAttrRequired;  // the counter fills it: no error on insert
  // Allows writes through the field, so that the later write of id reaches the post, where the
  // column's own rule refuses it.
  c.cats.FieldNamed("id").SetReadOnly(false);
  c.cats.OpenOn(std::move(s));
  TRecordTable& t = c.cats;

  t.InsertRecord();
  // Empty text does not satisfy a required column, so the post below fails even though the field
  // was written.
  t.FieldNamed("name").SetTextValue("");
  t.FieldNamed("AfterScale").SetIntegerValue(4);
  try {
    t.PostRecord();
    FAIL();
  } catch (const ETableEngineError& e) {
    EXPECT_STREQ(e.what(), "Field value required.");
    EXPECT_EQ(e.Code(), 9732);
  }
  // A refused post leaves the state and the buffer as they were, so the missing name can be filled
  // in and the post repeated.
  EXPECT_EQ(t.State(), TableState::Insert);
  EXPECT_EQ(t.FieldNamed("AfterScale").IntegerValue(), 4);
  t.FieldNamed("name").SetTextValue("named");
  t.PostRecord();
  EXPECT_EQ(t.FieldNamed("id").IntegerValue(), 100);

  t.EditRecord();
  t.FieldNamed("id").SetIntegerValue(7);
  try {
    t.PostRecord();
    FAIL();
  } catch (const ETableEngineError& e) {
    EXPECT_STREQ(e.what(), "Trying to modify read-only field.");
    EXPECT_EQ(e.Code(), 10502);
  }
  EXPECT_EQ(t.State(), TableState::Edit);
  // The refused id stays in the buffer until the edit is cancelled, which brings back the stored
  // 100.
  EXPECT_EQ(t.FieldNamed("id").IntegerValue(), 7);
  t.CancelRecord();
  EXPECT_EQ(t.FieldNamed("id").IntegerValue(), 100);
  EXPECT_EQ(t.PendingChangeCount(), 1);
}

TEST_F(Categories, DeleteInEditStateDropsTheEditAndInInsertStateCancels) {
  Open(2);
  t.MoveFirst();
  t.EditRecord();
  t.FieldNamed("name").SetTextValue("x");
  t.DeleteRecord();
  EXPECT_EQ(t.State(), TableState::Browse);
  EXPECT_EQ(Name(), "c2");
  // The log has a delete of record 1 and no modify, so the name typed before it was dropped and
  // not posted first.
  EXPECT_EQ(t.Stored().changeLog, (std::vector<ChangeLogEntry>{{1, 0, kChangeDelete}}));
  t.InsertRecord();
  t.FieldNamed("name").SetTextValue("x");
  // In insert state there is no stored record to delete. The new one is thrown away and the log
  // stays at one entry.
  t.DeleteRecord();
  EXPECT_EQ(t.State(), TableState::Browse);
  EXPECT_EQ(t.Stored().changeLog.size(), 1u);
}

TEST_F(Categories, CursorMoves) {
  Open(3);
  t.MoveFirst();
  EXPECT_TRUE(t.AtStart());
  // The result is the distance really moved: from row 1 of 3 a step of 5 covers 2 rows and sets
  // AtEnd. Likewise, -9 from row 2 moves by -1.
  EXPECT_EQ(t.MoveRows(5), 2);
  EXPECT_TRUE(t.AtEnd());
  EXPECT_EQ(t.RowNumber(), 3);
  EXPECT_EQ(t.MoveRows(-1), -1);
  EXPECT_FALSE(t.AtEnd());
  EXPECT_EQ(t.MoveRows(-9), -1);
  EXPECT_TRUE(t.AtStart());
  EXPECT_EQ(Name(), "c1");
}

TEST_F(Categories, SuspendedLinksRepaintOnceAfterTheOutermostResume) {
  Open(3);
  EventLog log(c.dsCats);
  t.SuspendLinks();
  t.SuspendLinks();
  t.MoveNext();
  t.MoveNext();
  // Suspensions nest. The first resume brings the depth from two to one and sends nothing, and the
  // second sends one event for both moves.
  t.ResumeLinks();
  EXPECT_TRUE(log.events.empty());
  EXPECT_TRUE(t.LinksSuspended());
  t.ResumeLinks();
  EXPECT_EQ(log.events, (std::vector<LinkEvent>{LinkEvent::DataChanged}));
  t.ResumeLinks();  // unpaired: nothing
  EXPECT_EQ(log.events.size(), 1u);

  log.events.clear();
  {
    // A state change inside the suspension reports StateChanged and LayoutChanged, where the moves
    // above gave a single DataChanged.
    LinksSuspension s(t);
    t.EditRecord();
  }
  EXPECT_EQ(log.events,
            (std::vector<LinkEvent>{LinkEvent::StateChanged, LinkEvent::LayoutChanged}));
}

TEST_F(Categories, LinksHearOfChanges) {
  Open(2);
  EventLog log(c.dsCats);
  t.MoveNext();
  t.EditRecord();
  t.FieldNamed("name").SetTextValue("x");
  t.PostRecord();
  t.Close();
  // In order: the move scrolls, entering edit changes the state, the write changes the record, the
  // post changes state and data, and the close changes whether the table is active.
  EXPECT_EQ(log.events, (std::vector<LinkEvent>{LinkEvent::Scrolled, LinkEvent::StateChanged,
                                                LinkEvent::RecordChanged, LinkEvent::StateChanged,
                                                LinkEvent::DataChanged, LinkEvent::ActiveChanged}));
}

TEST(DefaultOrder, StoredDefaultOrderSortsStably) {
  Catalogue c;
  StoredTable s = testing::Cats({1, 2, 3, 4});
  RecordLayout layout = s.Layout();
  RecordBuilder b(layout);
  const char* names[] = {"b", "A", "a", "c"};
  for (int i = 0; i < 4; ++i) {
    b.Load(s.records[i].values);
    b.SetBytes(1, names[i]);
    s.records[i].values = b.Build();
  }
  // Column numbers count from 1 here, so 2 is the name at index 1. The names b, A, a, c then sort
  // as records 2, 3, 1, 4.
  s.defaultOrder = std::vector<int16_t>{static_cast<int16_t>(2 + 16384)};
  c.cats.OpenOn(std::move(s));
  EXPECT_EQ(c.cats.DefaultOrder(), (std::vector<int>{2, 3, 1, 4}));
  c.cats.CloseAndDiscard();
  s = testing::Cats({1, 2, 3});
  s.defaultOrder = std::vector<int16_t>{-32767};  // column 1, descending
  c.cats.OpenOn(std::move(s));
  EXPECT_EQ(c.cats.DefaultOrder(), (std::vector<int>{3, 2, 1}));
  // Opening makes the first record of the sorted order current, which is id 3 when descending.
  EXPECT_EQ(c.cats.FieldNamed("id").IntegerValue(), 3);
}

TEST(Versions, EditOfAnInsertedVersionCarriesBothBits) {
  Catalogue c;
  StoredTable s = testing::Cats({1, 2});
  s.records[1].state = kStateInserted;
  s.changeLog = {{2, 0, kChangeInsert}};
  c.cats.OpenOn(std::move(s));
  EXPECT_EQ(c.cats.PendingChangeCount(), 1);
  c.cats.MoveNext();
  c.cats.EditRecord();
  c.cats.FieldNamed("name").SetTextValue("x");
  c.cats.PostRecord();
  // The edit of inserted version 2 creates version 3, which inherits the inserted bit. Version 2
  // keeps that bit too when it is superseded, and the pair still counts as one change.
  EXPECT_EQ(c.cats.Stored().records[2].state, kStateInserted | kStateModified);
  EXPECT_EQ(c.cats.Stored().records[1].state, kStateInserted | kStateSuperseded);
  EXPECT_EQ(c.cats.PendingChangeCount(), 1);
}

TEST_F(Categories, RandomAccessNeitherMovesNorCompletes) {
  Open(3);
  t.MoveNext();
  t.EditRecord();
  t.FieldNamed("name").SetTextValue("typing");
  // A row reference reads stored values, so it gives "c2" while the buffer of the same record
  // holds "typing".
  RowRef row = t.RowAt(1);
  EXPECT_EQ(row.rowNumber, 2);
  EXPECT_EQ(t.FieldNamed("name").TextIn(row), "c2");
  EXPECT_EQ(t.FieldNamed("id").VariantIn(t.RowAt(2)), Variant::Integer(3));
  EXPECT_TRUE(t.FieldNamed("AfterScale").IsNullIn(row));
  EXPECT_EQ(t.FieldNamed("id").IntegerIn(t.RowAt(2)), 3);
  // A null integer reads as 0, so a caller that must tell the two apart has to ask IsNullIn.
  // Reading a text field as an integer throws.
  EXPECT_EQ(t.FieldNamed("AfterScale").IntegerIn(row), 0);
  EXPECT_THROW(t.FieldNamed("name").IntegerIn(row), ETableError);
  std::string content = "<";
  // Content is appended to the string. After "<" come "c2", the first character of "c1" because of
  // the limit of 1, and nothing for the null field, which gives "<c2c".
  t.FieldNamed("name").WriteContentIn(row, content);
  t.FieldNamed("name").WriteContentIn(t.RowAt(0), content, 1);
  t.FieldNamed("AfterScale").WriteContentIn(row, content);
  EXPECT_EQ(content, "<c2c");
  EXPECT_EQ(t.State(), TableState::Edit);
  EXPECT_EQ(Name(), "typing");
  // Row indexes run from 0 to 2 for three records, so 3 is already outside.
  EXPECT_THROW(t.RowAt(3), ETableError);
}

TEST(Fields, WithoutATableReadNullAndRefuseWrites) {
  // The field belongs to no table, so it has no record to read: it gives null and empty text,
  // while a write throws.
  TStringField loose("name");
  EXPECT_TRUE(loose.IsNullValue());
  EXPECT_EQ(loose.TextValue(), "");
  EXPECT_THROW(loose.SetTextValue("x"), ETableError);
}

}  // namespace
}  // namespace orvenna::recordset
