// The table engine's inside, shared by its files.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "orvenna/recordset/OrderList.h"
#include "orvenna/recordset/Table.h"

namespace orvenna::recordset {

enum FieldKind : uint8_t {
  kKindAutoInc = 1,
  kKindInteger,
  kKindSmallint,
  kKindFloat,
  kKindBoolean,
  kKindString,
  kKindMemo,
  kKindBlob,
};

enum class CursorStatus : int32_t {
  OnRecord = 0,
  BeforeFirst = 1,
  AfterLast = 2,
  Deleted = 3,  // the current record went away; the position holds the one that followed
  Between = 4,  // a new record is being inserted
};

// A null key sorts before every value.
inline constexpr int64_t kNullKey = std::numeric_limits<int64_t>::min();

// A link that must hear when its data source goes away before it does.
class SourceBoundLink : public DataLink {
 public:
  virtual void SourceGone() = 0;
  // Before the table frees version numbers for reuse: bookmarks held here follow their
  // records to their live versions first.
  virtual void BeforeVersionsFreed() {}
};

bool EqualsIgnoringCase(std::string_view a, std::string_view b);

struct TRecordTable::Impl {
  class MasterLink;

  explicit Impl(TRecordTable& table);
  ~Impl();

  // Errors.
  [[noreturn]] void Fail(std::string_view message) const;
  [[noreturn]] void Fail(text::Message message) const;
  void CheckActive() const;

  // Opening and closing.
  // The column of each declared field and the order key's column; raises the binding errors.
  std::vector<int> Bind(const StoredTable& table, int& key) const;
  void OpenOn(StoredTable table);
  void Close(bool keepContents);

  // Order and range.
  int64_t KeyOf(int32_t record) const;
  void BuildOrder();
  std::vector<int> LiveRecords() const;  // record numbers in ascending order
  std::vector<int> LiveInDefaultOrder() const;
  void ComputeRange();
  size_t LowerBound(int64_t key) const;  // 0-based index of the first key not lower
  size_t UpperBound(int64_t key) const;  // 0-based index of the first key higher
  int FindPosition(int32_t record, int hint) const;
  int InsertIntoOrder(int32_t record);
  // The live version of the record that `record` was a version of; 0 when it is gone.
  int32_t LiveVersionOf(int32_t record) const;
  void IndexSuccessors();
  void FreeVersionNumbers();
  void RemoveFromOrder(int position);
  // Takes version `from` out of the order and puts `to` in (0: none), at the indexes a
  // change noted when they are right, else where a posted change would; `at` is the
  // position of `to`, or of what follows `from`'s place.
  void ReplaceInOrder(int32_t from, int32_t fromAt, int32_t to, int32_t toAt, int& at);
  bool ViewEmpty() const { return first > last; }

  // Cursor.
  bool HasCurrent() const {
    return state != TableState::Closed && status == CursorStatus::OnRecord;
  }
  const Record* CurrentValues() const;
  void Land(CursorStatus landing, int position);
  void LandOnRecord(int32_t record, int position);
  void ToFirst();
  // The bookmark of the record at a position of the order.
  Bookmark BookmarkOf(int position) const;

  // Editing.
  void CompletePending();
  void NotifyMastersToComplete();
  void StartInsert();
  void StartEdit();
  void Post();
  void PostInsert();
  void PostEdit();
  void Cancel();
  void Delete();
  void CheckRequired(int skipColumn) const;
  bool ColumnDiffers(const Record& stored, size_t col) const;
  void BeginFieldWrite(const Field& field);
  void EndFieldWrite(const Field& field);

  // Links.
  void Notify(LinkEvent event);
  void NotifyNow(LinkEvent event);
  void Suspend();
  void Resume();

  // Master link.
  bool MasterActive() const;
  int64_t MasterCurrentKey() const;
  void MasterEvent(LinkEvent event);
  void CatchUpWithMaster();
  bool WroteMasterKey() const;
  void ApplyMasterState();
  void SetRange(int64_t key);
  void DropRange();
  void SetMasterSource(TDataSource* source);

  TRecordTable& self;
  std::vector<std::unique_ptr<Field>> fields;
  std::string orderFieldNames;
  std::string masterKeyFields;
  TDataSource* masterSource = nullptr;
  std::unique_ptr<SourceBoundLink> masterLink;

  TableState state = TableState::Closed;
  bool hasContents = false;
  StoredTable stored;
  RecordLayout layout;
  std::optional<RecordBuilder> buffer;
  bool modified = false;
  const Field* lastWritten = nullptr;  // the field of the last RecordChanged
  int32_t editRecord = 0;
  int autoIncColumn = -1;
  int keyColumn = -1;

  // Where each change of the log took a version out of the order and put one in (indexes
  // into the order as it stood at that moment, -1 for none), so that taking changes back
  // in reverse restores the order exactly. Unknown (empty) for the log a table opened with.
  std::vector<ChangePlaces> places;
  void NotePlaces(ChangePlaces at) {
    at.serial = ++changeSerial;
    if (places.size() + 1 == stored.changeLog.size()) places.push_back(at);
  }
  uint64_t changeSerial = 0;
  uint64_t logStart = 0;
  // Counts the log's pending changes once per state of the log.
  uint64_t logVersion = 0;
  mutable std::optional<std::pair<uint64_t, int>> pendingCount;

  // The version that replaced each version that a modification replaced.
  std::unordered_map<int32_t, int32_t> successors;
  // Changes whenever the view shows another set of records (another master key) or changes
  // were taken back: what a selection held before names nothing the user still sees.
  uint32_t selectionEpoch = 0;

  // The order: record numbers at positions 1 .. n (index position - 1).
  OrderList order;
  uint32_t stamp = 1;
  uint32_t identity = 0;
  uint32_t identityCounter = 0;
  bool hasRange = false;
  int64_t rangeKey = kNullKey;
  // The master moved while the pending edit here could not be completed: the range follows
  // it once that edit is posted or cancelled.
  bool masterBehind = false;
  int first = 1;
  int last = 0;
  struct RangeInputs {
    uint32_t identity = 0;
    uint32_t stamp = 0;
    bool hasRange = false;
    int64_t key = 0;
    friend bool operator==(const RangeInputs&, const RangeInputs&) = default;
  };
  std::optional<RangeInputs> rangeInputs;  // what first and last were computed from

  // Cursor.
  int pos = 0;
  CursorStatus status = CursorStatus::BeforeFirst;
  bool atEnd = true;
  bool atStart = true;
  int savedPos = 0;  // where the cursor was when an insertion started
  CursorStatus savedStatus = CursorStatus::BeforeFirst;

  // Links.
  std::vector<TDataSource*> sources;
  int disableCount = 0;
  TableState disabledState = TableState::Closed;
  LinkEvent pendingEvent = LinkEvent::DataChanged;
};

}  // namespace orvenna::recordset
