// The details pane's edits of the current mark.
#include "orvenna/catalogue/MarkDetails.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/text/CodePage.h"

namespace orvenna::catalogue {
namespace {

using recordset::TableState;
using recordset::TRecordTable;

// Nine significant digits and no trailing zeros, so a limit of 180 reads as "180" in the range
// message and 181.25 as "181.25".
std::string Degrees(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// The condition is written as a negation so that NaN fails it too: both comparisons are false for
// NaN, and it is reported as out of range. The limits themselves are accepted, so 180 passes for a
// longitude and 180.5 does not.
void CheckRange(double value, double limit, text::Form what) {
  if (!(value >= -limit && value <= limit)) {
    throw CatalogueError(
        text::Message(text::Form("%1 %2 is out of range: it must lie within %3 and %4."),
                      {text::Message(what), Degrees(value), Degrees(-limit), Degrees(limit)}));
  }
}

// A field number past the end of kMarkColumns, or a column without a caption, gets the general
// wording instead of an out-of-bounds read or a null caption.
text::Message FieldCaption(size_t field) {
  const char* caption = field < std::size(kMarkColumns) ? kMarkColumns[field].caption : nullptr;
  return caption ? text::Message(caption) : text::Message(text::Form("The text"));
}

// Runs `write` on the current record's edit buffer and posts it; a failure cancels an edit
// that this call started.
template <class Write>
void WriteAndPost(TRecordTable& marks, Write&& write) {
  if (!marks.Active()) throw CatalogueError(text::Message(kNoProjectToEdit));
  // Only a table in Browse state gets an edit opened here. If the caller already has an edit under
  // way, the write joins that edit and is posted with it, but a failure leaves it open for the
  // caller to settle.
  const bool started = marks.State() == TableState::Browse;
  if (started && marks.ViewCount() == 0) {
    throw CatalogueError(text::Message(text::Form("No mark to edit.")));
  }
  if (started) marks.EditRecord();
  try {
    write();
    marks.PostRecord();
  } catch (...) {
    if (started) marks.CancelRecord();
    throw;
  }
}

}  // namespace

void CheckLongitude(double lon) { CheckRange(lon, 180, kLongitude); }
void CheckLatitude(double lat) { CheckRange(lat, 90, kLatitude); }

marks::TMarkPoint MakePoint(double lon, double lat) {
  CheckLongitude(lon);
  CheckLatitude(lat);
  marks::TMarkPoint point{
      text::Extended80::FromDouble(lon), text::Extended80::FromDouble(lat), {0, 0, 0, 0}};
  return point;
}

void SetMarkText(TRecordTable& marks, size_t field, std::string_view text) {
  recordset::Field& target = marks.FieldAt(field);
  // The length is checked before WriteAndPost, so a text that is too long is refused without
  // touching the record's state. The max with 0 keeps a negative size from turning into a huge
  // unsigned limit.
  if (std::string_view(target.KindName()) == "String" &&
      text.size() > static_cast<size_t>(std::max(target.Size(), 0))) {
    throw CatalogueError(text::Message(text::Form("%1 takes at most %2 characters."),
                                       {FieldCaption(field), std::to_string(target.Size())}));
  }
  WriteAndPost(marks, [&] {
    if (target.TextValue() != text) target.SetTextValue(text);
  });
}

void SetMarkInteger(TRecordTable& marks, size_t field, int32_t value) {
  recordset::Field& target = marks.FieldAt(field);
  WriteAndPost(marks, [&] {
    // Null is tested apart from the value, so a null field is written even if reading it as an
    // integer would happen to give the requested number.
    if (target.IsNullValue() || target.IntegerValue() != value) target.SetIntegerValue(value);
  });
}

void SetMarkVisible(TRecordTable& marks, bool visible) {
  recordset::Field& target = marks.FieldAt(kMarkVisible);
  WriteAndPost(marks, [&] {
    if (target.IsNullValue() || target.BooleanValue() != visible) {
      target.SetBooleanValue(visible);
    }
  });
}

namespace {

void CheckPoints(const marks::TArrayExtended& points) {
  for (const marks::TMarkPoint& p : points) {
    CheckLongitude(p.lon.ToDouble());
    CheckLatitude(p.lat.ToDouble());
  }
}

}  // namespace

void SetMarkPoints(TRecordTable& marks, const marks::TArrayExtended& points) {
  // Points are checked before an edit is opened, so one bad coordinate rejects the whole array and
  // leaves the record alone.
  CheckPoints(points);
  WriteAndPost(marks, [&] { WriteMarkPoints(marks, points); });
}

void AddMarkWithPoints(TRecordTable& marks, const marks::TArrayExtended& points) {
  CheckPoints(points);
  if (!marks.Active()) throw CatalogueError(text::Message(kNoProjectToEdit));
  // An edit already under way is completed first, so the append starts from a settled table. The
  // new record is this call's own, which is why the failure path cancels it unconditionally.
  marks.CompletePendingEdit();
  marks.AppendRecord();
  try {
    WriteMarkPoints(marks, points);
    marks.PostRecord();
  } catch (...) {
    marks.CancelRecord();
    throw;
  }
}

namespace {

text::Message NoMarkMessage(int32_t id) {
  return text::Message(text::Form("No mark %1 in this category."), {std::to_string(id)});
}

recordset::RowRef RowOfMark(const TRecordTable& marks, int32_t id) {
  const recordset::Field& key = marks.FieldAt(kMarkId);
  // Linear search of the current view, so a mark that the view leaves out counts as not found.
  // Testing Active in the loop condition makes a closed table end in the same "No mark" error.
  for (int i = 0; marks.Active() && i < marks.ViewCount(); ++i) {
    const recordset::RowRef row = marks.RowAt(i);
    if (!key.IsNullIn(row) && key.IntegerIn(row) == id) return row;
  }
  throw CatalogueError(NoMarkMessage(id));
}

}  // namespace

void SetMarkPointsOf(TRecordTable& marks, int32_t id, const marks::TArrayExtended& points) {
  // Must come before the row lookup, since completing an edit can change the view that RowOfMark
  // searches.
  marks.CompletePendingEdit();
  if (!marks.SeekRecord(RowOfMark(marks, id).recordNumber)) {
    throw CatalogueError(NoMarkMessage(id));
  }
  SetMarkPoints(marks, points);
}

bool MarkPointsReadOnly(const TRecordTable& marks) {
  if (!marks.Active()) return false;
  const recordset::StoredTable& stored = marks.Stored();
  for (const recordset::StoredParam& param : stored.params) {
    if (text::EqualIgnoringCase(param.name, "READONLY") &&
        text::EqualIgnoringCase(param.value, "true")) {
      return true;
    }
  }
  // Points are also read-only if just one of the geometry column and the four bounds columns
  // carries the read-only attribute.
  for (const size_t field : {kMarkGeometry, kMarkLonL, kMarkLatT, kMarkLonR, kMarkLatB}) {
    const std::string& name = marks.FieldAt(field).FieldName();
    for (const recordset::StoredColumn& column : stored.columns) {
      if ((column.attributes & recordset::kAttrReadOnly) &&
          text::EqualIgnoringCase(column.name, name)) {
        return true;
      }
    }
  }
  return false;
}

marks::TArrayExtended MarkPointsOf(const TRecordTable& marks, int32_t id) {
  return ReadMarkIn(marks, RowOfMark(marks, id)).points;
}

}  // namespace orvenna::catalogue
