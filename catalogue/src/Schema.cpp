/*
 * Sets up the fields of the category and mark tables, links the two, and reads a mark's fields
 * into a plain value. The link makes the marks follow the category under the cursor. A mark can be
 * read from the current record, including one being edited, or from a given row. Both ways go
 * through one template, which takes its reads from a small adapter, so they fill the value alike.
 */
#include "orvenna/catalogue/Schema.h"

namespace orvenna::catalogue {

using recordset::TAutoIncField;
using recordset::TBlobField;
using recordset::TBooleanField;
using recordset::TFloatField;
using recordset::TIntegerField;
using recordset::TMemoField;
using recordset::TSmallintField;
using recordset::TStringField;

// Keep "id" first: the undo history reads it as field 0 when it looks for a category.
void DeclareCategoryFields(recordset::TRecordTable& cats) {
  cats.DeclareField<TAutoIncField>("id").SetReadOnly(true);
  cats.DeclareField<TStringField>("name", 256);
  cats.DeclareField<TBooleanField>("visible");
  cats.DeclareField<TSmallintField>("AfterScale");
  cats.DeclareField<TSmallintField>("BeforeScale");
  cats.SetKeepTrailingBlanks(true);
}

// Other code reaches these fields by position through the kMark constants, so adding or moving a
// field here means changing the constants with it.
void DeclareMarkFields(recordset::TRecordTable& marks) {
  marks.DeclareField<TAutoIncField>("id").SetReadOnly(true);
  marks.DeclareField<TStringField>("name", 255);
  marks.DeclareField<TMemoField>("descr");
  marks.DeclareField<TIntegerField>("scale1");
  marks.DeclareField<TIntegerField>("scale2");
  marks.DeclareField<TBlobField>("lonlatarr");
  marks.DeclareField<TFloatField>("lonL");
  marks.DeclareField<TFloatField>("latT");
  marks.DeclareField<TFloatField>("LonR");
  marks.DeclareField<TFloatField>("LatB");
  marks.DeclareField<TIntegerField>("color1");
  marks.DeclareField<TIntegerField>("color2");
  marks.DeclareField<TBooleanField>("visible");
  marks.DeclareField<TStringField>("picname");  // the default size, 20
  marks.DeclareField<TIntegerField>("categoryid");
  marks.SetKeepTrailingBlanks(true);
}

// The mark's "categoryid" is matched with the "id" of the category the source stands on. Searches
// across categories therefore have to use the table's default order rather than its view.
void LinkMarksToCategories(recordset::TRecordTable& marks, recordset::TDataSource& cats) {
  marks.SetOrderFieldNames("categoryid");
  marks.SetMasterKeyFields("id");
  marks.SetMasterLinkSource(&cats);
}

namespace {

// The reads of one mark, on the current record or on a row of the view.
struct CurrentRecord {
  const recordset::TRecordTable& marks;
  std::string Text(size_t field) const { return marks.FieldAt(field).TextValue(); }
  int32_t Integer(size_t field) const { return marks.FieldAt(field).IntegerValue(); }
  bool IsNull(size_t field) const { return marks.FieldAt(field).IsNullValue(); }
  // Without a limit the whole content is written; ReadMarkFrom passes one to fetch just the first
  // point.
  void Content(size_t field, std::string& out, size_t limit = std::string::npos) const {
    marks.FieldAt(field).WriteContentTo(out, limit);
  }
};

// Offers the same four reads as CurrentRecord, which is what the template relies on. It holds
// references, so the table and the row must outlive it.
struct ViewRow {
  const recordset::TRecordTable& marks;
  const recordset::RowRef& row;
  std::string Text(size_t field) const { return marks.FieldAt(field).TextIn(row); }
  int32_t Integer(size_t field) const { return marks.FieldAt(field).IntegerIn(row); }
  bool IsNull(size_t field) const { return marks.FieldAt(field).IsNullIn(row); }
  void Content(size_t field, std::string& out, size_t limit = std::string::npos) const {
    marks.FieldAt(field).WriteContentIn(row, out, limit);
  }
};

template <class Values>
marks::MarkValues ReadMarkFrom(const Values& from, marks::MarkParts parts) {
  marks::MarkValues values;
  values.name = from.Text(kMarkName);
  // The short form leaves colours and icon name at their defaults. It also reads one point's bytes
  // instead of the whole geometry, so a mark of 1000 points costs no more here than a mark of one.
  if (parts == marks::MarkParts::NameDescriptionFirstPoint) {
    values.description = from.Text(kMarkDescr);
    std::string first;
    from.Content(kMarkGeometry, first, sizeof(marks::TMarkPoint));
    values.points = marks::DecodeGeometry(first);
    return values;
  }
  values.color1 = from.Integer(kMarkColor1);
  values.color2 = from.Integer(kMarkColor2);
  // The null flags keep a mark without a colour apart from one whose stored colour equals the
  // number read for null.
  values.color1Null = from.IsNull(kMarkColor1);
  values.color2Null = from.IsNull(kMarkColor2);
  values.iconName = from.Text(kMarkPicname);
  values.description = from.Text(kMarkDescr);
  std::string blob;
  from.Content(kMarkGeometry, blob);
  values.points = marks::DecodeGeometry(blob);
  return values;
}

}  // namespace

marks::MarkValues ReadCurrentMark(const recordset::TRecordTable& marks, marks::MarkParts parts) {
  // Browse with an empty view has no record to read and gives a default value. A first mark being
  // inserted into an empty view is not in Browse, so its edit buffer is still read.
  const auto state = marks.State();
  if (state == recordset::TableState::Closed ||
      (state == recordset::TableState::Browse && marks.ViewCount() == 0)) {
    return {};
  }
  return ReadMarkFrom(CurrentRecord{marks}, parts);
}

// The cursor and the table's state play no part here; the caller must pass a row of this same
// table.
marks::MarkValues ReadMarkIn(const recordset::TRecordTable& marks, const recordset::RowRef& row,
                             marks::MarkParts parts) {
  return ReadMarkFrom(ViewRow{marks, row}, parts);
}

}  // namespace orvenna::catalogue
