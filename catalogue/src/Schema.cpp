// The catalogue's tables declared and filed from their column tables, and a mark read and written.
#include "orvenna/catalogue/Schema.h"

#include <algorithm>

namespace orvenna::catalogue {

using recordset::TAutoIncField;
using recordset::TBlobField;
using recordset::TBooleanField;
using recordset::TFloatField;
using recordset::TIntegerField;
using recordset::TMemoField;
using recordset::TSmallintField;
using recordset::TStringField;

// Declares one field for each column, in the order of the list. That order is a contract: the
// kMark and kCategory constants serve both as indexes into the column tables and as arguments of
// FieldAt, so moving a column without its constant makes the reads and writes below hit another
// field.
void DeclareFields(recordset::TRecordTable& table, std::span<const Column> columns) {
  for (const Column& c : columns) {
    std::string name(c.name);
    // There is no default case: a kind added to ColumnKind but not here would leave its column
    // undeclared and shift the fields after it. FileColumns has the same switch and must grow with
    // this one.
    switch (c.kind) {
      case ColumnKind::AutoInc:
        table.DeclareField<TAutoIncField>(std::move(name)).SetReadOnly(true);
        break;
      case ColumnKind::String:
        table.DeclareField<TStringField>(std::move(name), c.size);
        break;
      case ColumnKind::Memo:
        table.DeclareField<TMemoField>(std::move(name));
        break;
      case ColumnKind::Integer:
        table.DeclareField<TIntegerField>(std::move(name));
        break;
      case ColumnKind::Smallint:
        table.DeclareField<TSmallintField>(std::move(name));
        break;
      case ColumnKind::Float:
        table.DeclareField<TFloatField>(std::move(name));
        break;
      case ColumnKind::Boolean:
        table.DeclareField<TBooleanField>(std::move(name));
        break;
      case ColumnKind::Blob:
        table.DeclareField<TBlobField>(std::move(name));
        break;
    }
  }
  table.SetKeepTrailingBlanks(true);
}

// The stored counterpart of DeclareFields, with the same columns in the same order. The size is
// passed on for strings alone; an AutoInc is filed as a read-only Int32 and told from a plain
// Integer by its "Autoinc" subtype, as Memo and Blob carry "Text" and "Binary".
std::vector<recordset::StoredColumn> FileColumns(std::span<const Column> columns) {
  using recordset::ColumnType;
  std::vector<recordset::StoredColumn> out;
  out.reserve(columns.size());
  for (const Column& c : columns) {
    std::string name(c.name);
    switch (c.kind) {
      case ColumnKind::AutoInc:
        out.push_back(recordset::MakeColumn(std::move(name), ColumnType::Int32, 0, "Autoinc",
                                            recordset::kAttrReadOnly));
        break;
      case ColumnKind::String:
        out.push_back(recordset::MakeColumn(std::move(name), ColumnType::String, c.size));
        break;
      case ColumnKind::Memo:
        out.push_back(recordset::MakeColumn(std::move(name), ColumnType::Memo, 0, "Text"));
        break;
      case ColumnKind::Integer:
        out.push_back(recordset::MakeColumn(std::move(name), ColumnType::Int32));
        break;
      case ColumnKind::Smallint:
        out.push_back(recordset::MakeColumn(std::move(name), ColumnType::Int16));
        break;
      case ColumnKind::Float:
        out.push_back(recordset::MakeColumn(std::move(name), ColumnType::Float64));
        break;
      case ColumnKind::Boolean:
        out.push_back(recordset::MakeColumn(std::move(name), ColumnType::Boolean));
        break;
      case ColumnKind::Blob:
        out.push_back(recordset::MakeColumn(std::move(name), ColumnType::Blob, 0, "Binary"));
        break;
    }
  }
  return out;
}

// Pairs the category id held in a mark with the id of the category, so that the marks follow the
// current record of cats. The names come from the column tables, so a renamed column needs no
// change here. The source is handed over by address and must outlive the link.
void LinkMarksToCategories(recordset::TRecordTable& marks, recordset::TDataSource& cats) {
  marks.SetOrderFieldNames(std::string(kMarkColumns[kMarkCategoryId].name));
  marks.SetMasterKeyFields(std::string(kCategoryColumns[kCategoryId].name));
  marks.SetMasterLinkSource(&cats);
}

namespace {

// The reads of one mark, on the current record or on a row of the view.
struct CurrentRecord {
  // CurrentRecord and ViewRow offer the same five reads, which is all that ReadMarkFrom asks of
  // its template argument. Both hold references and are made for a single call.
  const recordset::TRecordTable& marks;
  std::string Text(size_t field) const { return marks.FieldAt(field).TextValue(); }
  int32_t Integer(size_t field) const { return marks.FieldAt(field).IntegerValue(); }
  bool IsNull(size_t field) const { return marks.FieldAt(field).IsNullValue(); }
  bool Boolean(size_t field) const { return marks.FieldAt(field).BooleanValue(); }
  void Content(size_t field, std::string& out, size_t limit = std::string::npos) const {
    marks.FieldAt(field).WriteContentTo(out, limit);
  }
};

struct ViewRow {
  const recordset::TRecordTable& marks;
  const recordset::RowRef& row;
  std::string Text(size_t field) const { return marks.FieldAt(field).TextIn(row); }
  int32_t Integer(size_t field) const { return marks.FieldAt(field).IntegerIn(row); }
  bool IsNull(size_t field) const { return marks.FieldAt(field).IsNullIn(row); }
  bool Boolean(size_t field) const { return marks.FieldAt(field).VariantIn(row).AsBoolean(); }
  void Content(size_t field, std::string& out, size_t limit = std::string::npos) const {
    marks.FieldAt(field).WriteContentIn(row, out, limit);
  }
};

// Fills in as much of a mark as parts asks for; members that are not read keep the defaults of
// MarkValues. A reader that needs the scales or the visibility must therefore ask for
// AllWithScalesAndVisible.
template <class Values>
marks::MarkValues ReadMarkFrom(const Values& from, marks::MarkParts parts) {
  marks::MarkValues values;
  values.name = from.Text(kMarkName);
  if (parts == marks::MarkParts::NameDescriptionFirstPoint) {
    values.description = from.Text(kMarkDescr);
    std::string first;
    // The limit is the size of one point, so a long line or area is not copied whole just to learn
    // where it begins.
    from.Content(kMarkGeometry, first, sizeof(marks::TMarkPoint));
    values.points = marks::DecodeGeometry(first);
    return values;
  }
  values.color1 = from.Integer(kMarkColor1);
  values.color2 = from.Integer(kMarkColor2);
  // The null flags travel beside the numbers, so that WriteMark can clear a colour again instead
  // of storing a number in its place.
  values.color1Null = from.IsNull(kMarkColor1);
  values.color2Null = from.IsNull(kMarkColor2);
  values.iconName = from.Text(kMarkPicname);
  values.description = from.Text(kMarkDescr);
  std::string blob;
  from.Content(kMarkGeometry, blob);
  values.points = marks::DecodeGeometry(blob);
  if (parts == marks::MarkParts::AllWithScalesAndVisible) {
    values.scale1 = from.Integer(kMarkScale1);
    values.scale2 = from.Integer(kMarkScale2);
    values.scale1Null = from.IsNull(kMarkScale1);
    values.scale2Null = from.IsNull(kMarkScale2);
    values.visibleNull = from.IsNull(kMarkVisible);
    // A null visibility reads as false, and visibleNull tells it from a stored false.
    values.visible = !values.visibleNull && from.Boolean(kMarkVisible);
  }
  return values;
}

}  // namespace

marks::MarkValues ReadCurrentMark(const recordset::TRecordTable& marks, marks::MarkParts parts) {
  const auto state = marks.State();
  // An empty view has no record to read while browsing. In a state other than these two the read
  // goes on even if the view is empty, because the record being filled in need not be in the view
  // yet.
  if (state == recordset::TableState::Closed ||
      (state == recordset::TableState::Browse && marks.ViewCount() == 0)) {
    return {};
  }
  return ReadMarkFrom(CurrentRecord{marks}, parts);
}

// Reads a given row without moving the current record, which lets FindTwinMarks walk the table
// through a const reference. The table's state is not checked here, so the row must be a valid one
// of this table.
marks::MarkValues ReadMarkIn(const recordset::TRecordTable& marks, const recordset::RowRef& row,
                             marks::MarkParts parts) {
  return ReadMarkFrom(ViewRow{marks, row}, parts);
}

// Stores the points together with the rectangle around them, which must always change as one.
// Fields that already hold the right value are left alone, so writing a mark back unchanged sets
// nothing. The function neither begins an edit nor posts it; that is up to the caller.
void WriteMarkPoints(recordset::TRecordTable& marks, const marks::TArrayExtended& points) {
  recordset::Field& geometry = marks.FieldAt(kMarkGeometry);
  const std::string bytes = marks::EncodeGeometry(points);
  std::string stored;
  geometry.WriteContentTo(stored);
  if (stored != bytes) geometry.SetTextValue(bytes);
  // This order, left, top, right, bottom, must match that of values[] below, as the two are walked
  // by the same index.
  const size_t fields[] = {kMarkLonL, kMarkLatT, kMarkLonR, kMarkLatB};
  // No points means no rectangle: the four bounds become null rather than zero, which would be a
  // real place. The return also guards points.front() below.
  if (points.empty()) {
    for (size_t f : fields) {
      if (!marks.FieldAt(f).IsNullValue()) marks.FieldAt(f).ClearValue();
    }
    return;
  }
  // The bounds start from the first point rather than from zero, which would stretch the rectangle
  // to the origin. Points at lon 10, lat 50 and lon 12, lat 49 give west 10, north 50, east 12,
  // south 49.
  double west = points.front().lon.ToDouble(), east = west;
  double south = points.front().lat.ToDouble(), north = south;
  for (const marks::TMarkPoint& p : points) {
    const double lon = p.lon.ToDouble();
    const double lat = p.lat.ToDouble();
    west = std::min(west, lon);
    east = std::max(east, lon);
    north = std::max(north, lat);
    south = std::min(south, lat);
  }
  const double values[] = {west, north, east, south};
  for (size_t i = 0; i < 4; ++i) {
    recordset::Field& f = marks.FieldAt(fields[i]);
    // Null is tested first, so that a bound of exactly 0 is still written into a null field.
    if (f.IsNullValue() || f.FloatValue() != values[i]) f.SetFloatValue(values[i]);
  }
}

// Writes the name, description, icon, points and colours, setting only what differs from the
// record. The id, the category, the scales and the visibility are not touched, even if values was
// read with them.
void WriteMark(recordset::TRecordTable& marks, const marks::MarkValues& values) {
  auto text = [&](size_t field, std::string_view value) {
    recordset::Field& f = marks.FieldAt(field);
    if (f.TextValue() != value) f.SetTextValue(value);
  };
  auto colour = [&](size_t field, bool null, int32_t value) {
    recordset::Field& f = marks.FieldAt(field);
    // The flag wins over the number: with null set, value is ignored and the field cleared.
    if (null) {
      if (!f.IsNullValue()) f.ClearValue();
    } else if (f.IsNullValue() || f.IntegerValue() != value) {
      f.SetIntegerValue(value);
    }
  };
  text(kMarkName, values.name);
  text(kMarkDescr, values.description);
  text(kMarkPicname, values.iconName);
  WriteMarkPoints(marks, values.points);
  colour(kMarkColor1, values.color1Null, values.color1);
  colour(kMarkColor2, values.color2Null, values.color2);
}

}  // namespace orvenna::catalogue
