// The table engine: fields, cursor, record versions, change log, order and links.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "orvenna/recordset/Errors.h"
#include "orvenna/recordset/StoredTable.h"

namespace orvenna::recordset {

class TRecordTable;
class TDataSource;

enum class TableState { Closed, Browse, Edit, Insert };

// The value behind VariantValue: null, or one value of a kind.
class Variant {
 public:
  enum class Kind { Null, Integer, Double, Boolean, Text, Bytes };

  Variant() = default;
  static Variant Integer(int32_t v);
  static Variant Double(double v);
  static Variant Boolean(bool v);
  static Variant Text(std::string v);
  static Variant Bytes(std::string v);  // a byte string; may hold zero bytes

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  int32_t AsInteger() const { return int_; }
  double AsDouble() const { return double_; }
  bool AsBoolean() const { return int_ != 0; }
  const std::string& AsString() const { return text_; }  // Text and Bytes

  friend bool operator==(const Variant&, const Variant&) = default;

 private:
  Kind kind_ = Kind::Null;
  int32_t int_ = 0;
  double double_ = 0;
  std::string text_;
};

// One row of the view, read without moving the cursor.
struct RowRef {
  int rowNumber = 0;     // 1-based position in the view
  int recordNumber = 0;  // the version's record number
  const Record* values = nullptr;
};

// A declared field: the program's typed access to one column of its table.
class Field {
 public:
  virtual ~Field();
  Field(const Field&) = delete;
  Field& operator=(const Field&) = delete;

  const std::string& FieldName() const { return name_; }
  bool ReadOnly() const { return readOnly_; }
  void SetReadOnly(bool readOnly) { readOnly_ = readOnly; }
  // Kind name used in binding errors: "AutoInc", "Integer", "SmallInt", "Float", "Boolean",
  // "String", "Memo", "Blob".
  virtual const char* KindName() const = 0;
  // Text fields: the limit for values written through the field (after binding).
  int Size() const { return size_; }
  TRecordTable& Table() const { return *table_; }

  // Values of the current record (of the edit buffer while editing or inserting).
  bool IsNullValue() const;
  void ClearValue();
  std::string TextValue() const;
  void SetTextValue(std::string_view text);
  int32_t IntegerValue() const;
  void SetIntegerValue(int32_t value);
  bool BooleanValue() const;
  void SetBooleanValue(bool value);
  double FloatValue() const;
  void SetFloatValue(double value);
  Variant VariantValue() const;
  void SetVariantValue(const Variant& value);
  // Blob and memo fields: appends the whole content, byte for byte (nothing when null), or
  // its first `limit` bytes.
  void WriteContentTo(std::string& stream, size_t limit = std::string::npos) const;

  // The same reads on a row of the view (random access; the cursor does not move).
  bool IsNullIn(const RowRef& row) const;
  std::string TextIn(const RowRef& row) const;
  int32_t IntegerIn(const RowRef& row) const;
  Variant VariantIn(const RowRef& row) const;
  void WriteContentIn(const RowRef& row, std::string& stream,
                      size_t limit = std::string::npos) const;

 protected:
  Field(std::string name, int size);

 private:
  friend class TRecordTable;
  std::string name_;
  int size_;
  int declaredSize_;
  bool readOnly_ = false;
  TRecordTable* table_ = nullptr;
  int column_ = -1;  // bound column while the table is open
  uint8_t kind_ = 0;
};

class TAutoIncField : public Field {
 public:
  explicit TAutoIncField(std::string name) : Field(std::move(name), 0) {}
  const char* KindName() const override { return "AutoInc"; }
};
class TIntegerField : public Field {
 public:
  explicit TIntegerField(std::string name) : Field(std::move(name), 0) {}
  const char* KindName() const override { return "Integer"; }
};
class TSmallintField : public Field {
 public:
  explicit TSmallintField(std::string name) : Field(std::move(name), 0) {}
  const char* KindName() const override { return "SmallInt"; }
};
class TFloatField : public Field {
 public:
  explicit TFloatField(std::string name) : Field(std::move(name), 0) {}
  const char* KindName() const override { return "Float"; }
};
class TBooleanField : public Field {
 public:
  explicit TBooleanField(std::string name) : Field(std::move(name), 0) {}
  const char* KindName() const override { return "Boolean"; }
};
class TStringField : public Field {
 public:
  explicit TStringField(std::string name, int size = 20) : Field(std::move(name), size) {}
  const char* KindName() const override { return "String"; }
};
class TMemoField : public Field {
 public:
  explicit TMemoField(std::string name) : Field(std::move(name), 0) {}
  const char* KindName() const override { return "Memo"; }
};
class TBlobField : public Field {
 public:
  explicit TBlobField(std::string name) : Field(std::move(name), 0) {}
  const char* KindName() const override { return "Blob"; }
};

// Events a table sends to the links attached to its data sources.
enum class LinkEvent {
  ActiveChanged,  // the table opened or closed
  DataChanged,    // data changed; repaint from the current record
  LayoutChanged,  // columns or the whole set changed
  Scrolled,       // the cursor moved
  StateChanged,   // browse, edit, insert or closed
  RecordChanged,  // a field of the current record was written
};

// An observer of a data source: a grid's model, the master link.
class DataLink {
 public:
  virtual ~DataLink() = default;
  virtual void OnLinkEvent(LinkEvent event) = 0;
};

// Joins a table to the controls and links that follow it.
class TDataSource {
 public:
  explicit TDataSource(TRecordTable* table = nullptr);
  ~TDataSource();
  TDataSource(const TDataSource&) = delete;
  TDataSource& operator=(const TDataSource&) = delete;

  TRecordTable* Table() const { return table_; }
  void SetTable(TRecordTable* table);
  void Attach(DataLink* link);
  void Detach(DataLink* link);

 private:
  friend class TRecordTable;
  void Notify(LinkEvent event);
  TRecordTable* table_ = nullptr;
  std::vector<DataLink*> links_;
};

// Where a change took a version out of the table's order and put one in: indexes into the
// order as it stood then, -1 for none or not known.
struct ChangePlaces {
  int32_t removed = -1;
  int32_t added = -1;
  // Tells this change from every other of the opening, one made again the same after being
  // taken back included; 0 when not known.
  uint64_t serial = 0;
};

// A change taken back from the end of a table's change log, as it can be applied again.
struct TakenChange {
  ChangeLogEntry entry;
  StoredRecord version;  // the version an insert or modify added (empty for a delete)
  ChangePlaces places;
};

// An opaque 20-byte value naming one record of one opening of a table, through the later
// versions that edits give it; empty when none.
using Bookmark = std::string;

// The in-memory table behind both catalogue tables.
class TRecordTable {
 public:
  explicit TRecordTable(std::string name);
  ~TRecordTable();
  TRecordTable(const TRecordTable&) = delete;
  TRecordTable& operator=(const TRecordTable&) = delete;

  const std::string& Name() const { return name_; }
  // "<name>: <message>"
  ETableError Error(std::string_view message) const;
  ETableError Error(text::Message message) const;

  // Declared fields, fixed before the first opening.
  template <class F, class... Args>
  F& DeclareField(Args&&... args) {
    auto field = std::make_unique<F>(std::forward<Args>(args)...);
    F& ref = *field;
    AddField(std::move(field));
    return ref;
  }
  Field& FieldNamed(std::string_view name) const;
  Field& FieldAt(size_t index) const;
  size_t FieldTotal() const;

  bool KeepTrailingBlanks() const { return keepTrailingBlanks_; }
  void SetKeepTrailingBlanks(bool keep) { keepTrailingBlanks_ = keep; }
  void SetOrderFieldNames(std::string names);
  void SetMasterKeyFields(std::string names);
  void SetMasterLinkSource(TDataSource* source);

  TableState State() const;
  bool Active() const { return State() != TableState::Closed; }

  // Opening on a stored form: closes the table, binds the declared fields, builds the view
  // and puts the cursor on its first record. A binding failure leaves the table closed.
  void OpenOn(StoredTable stored);
  // Raises the error that OpenOn would raise for binding this stored form; changes nothing.
  void CheckBinding(const StoredTable& stored) const;
  // Closes the table, keeping its contents so that Reopen can open it on them again.
  void Close();
  bool CanReopen() const;
  void Reopen();
  // Closes the table and drops its contents.
  void CloseAndDiscard();
  // The stored form while open: columns, parameters, record versions, change log, counter.
  const StoredTable& Stored() const;
  // The live records in the table's default order (record numbers), as a save writes them.
  std::vector<int> DefaultOrder() const;

  // Editing.
  void InsertRecord();
  void AppendRecord();
  // Completes a pending edit first, then edits the current record (inserts on an empty view).
  void EditRecord();
  void PostRecord();
  void CancelRecord();
  void DeleteRecord();
  // Posts a pending edit that wrote a field, cancels one that did not.
  void CompletePendingEdit();

  // Cursor over the view.
  void MoveFirst();
  void MoveNext();
  int MoveRows(int count);
  bool AtEnd() const;
  bool AtStart() const;
  int RowNumber() const;
  Bookmark CurrentBookmark() const;
  // The bookmark of a row of the view (random access; the cursor does not move).
  Bookmark BookmarkAt(int index) const;
  // Puts the cursor on the record the bookmark names, wherever the record is now in the view.
  void SeekBookmark(const Bookmark& bookmark);
  static int OrderBookmarks(const Bookmark& a, const Bookmark& b);

  // Random access for grids. A RowRef stays valid until the table next changes.
  int ViewCount() const;
  RowRef RowAt(int index) const;  // index from 0
  // The whole order, the marks of every master record; the view is its part from ViewStart
  // on. A row's rowNumber is its position from 1.
  int OrderCount() const;
  RowRef OrderRowAt(int position) const;  // position from 0
  int ViewStart() const;
  // Identity of the order of the current opening; a new opening gets a new one.
  uint32_t OrderIdentity() const;
  // Changes whenever a row of the view may now stand elsewhere or show another record than
  // the one it showed: not for an edit that keeps its mark in its place.
  struct ViewVersion {
    uint32_t identity = 0, epoch = 0, stamp = 0;
    int count = -1;
    friend bool operator==(const ViewVersion&, const ViewVersion&) = default;
  };
  ViewVersion CurrentViewVersion() const;

  // Change log.
  int PendingChangeCount() const;
  void MergeChanges();
  int ChangeLogLength() const;
  // The places of the log's change at that position (from 0), as far as they are known.
  ChangePlaces ChangePlacesAt(int change) const;
  // Changes whenever the log is emptied by merging its changes, so that what followed the log
  // can tell a merge from changes taken back.
  uint64_t ChangeLogStart() const;
  // Removes the last entry of the change log and what it did, so that the table holds what
  // it held before that change (the auto-increment counter included). No edit may be pending.
  TakenChange TakeBackLastChange();
  // Applies a change taken back by TakeBackLastChange again, when it was the last one taken.
  void ReapplyChange(const TakenChange& change);
  // Puts the cursor on the live version with that record number when the view shows it.
  bool SeekRecord(int32_t record);

  // Link notification.
  void SuspendLinks();
  void ResumeLinks();
  bool LinksSuspended() const;

 private:
  friend class Field;
  friend class TDataSource;
  friend class TBookmarkList;
  struct Impl;
  // What a selection's bookmarks were taken against: the opening, the records the view
  // shows (the epoch) and the order (the stamp).
  struct BookmarkBasis {
    uint32_t identity = 0;
    uint32_t epoch = 0;
    uint32_t stamp = 0;
  };
  BookmarkBasis CurrentBookmarkBasis() const;
  // Brings bookmarks up to date: each follows its record to its live version and present
  // position; records that are gone or outside the view drop out. The result is sorted by
  // position.
  void RefreshBookmarks(std::vector<Bookmark>& bookmarks) const;
  void AddField(std::unique_ptr<Field> field);

  std::string name_;
  bool keepTrailingBlanks_ = false;
  std::unique_ptr<Impl> impl_;
};

// Keeps SuspendLinks and ResumeLinks paired whatever happens.
class LinksSuspension {
 public:
  explicit LinksSuspension(TRecordTable& table) : table_(table) { table_.SuspendLinks(); }
  ~LinksSuspension() { table_.ResumeLinks(); }
  LinksSuspension(const LinksSuspension&) = delete;
  LinksSuspension& operator=(const LinksSuspension&) = delete;

 private:
  TRecordTable& table_;
};

// The marks grid's list of selected rows: bookmarks kept sorted by OrderBookmarks. The
// selection follows its records: a selected record stays selected wherever it moves in the
// view, and leaves the selection when it leaves the view (moved elsewhere, deleted). The view
// showing other records (another master record) or changes taken back empty it.
class TBookmarkList {
 public:
  // Follows the table through the data source so that it empties when the table closes
  // or opens.
  explicit TBookmarkList(TDataSource& source);
  ~TBookmarkList();

  int SelectedCount() const;
  const Bookmark& SelectedItem(int index) const;
  bool CurrentSelected() const;
  bool Selected(const Bookmark& bookmark) const;
  void SetCurrentSelected(bool selected);
  void ClearSelection();
  void DeleteSelected();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace orvenna::recordset
