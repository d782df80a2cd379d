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

void DeclareCategoryFields(recordset::TRecordTable& cats) {
  cats.DeclareField<TAutoIncField>("id").SetReadOnly(true);
  cats.DeclareField<TStringField>("name", 256);
  cats.DeclareField<TBooleanField>("visible");
  cats.DeclareField<TSmallintField>("AfterScale");
  cats.DeclareField<TSmallintField>("BeforeScale");
  cats.SetKeepTrailingBlanks(true);
}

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

void LinkMarksToCategories(recordset::TRecordTable& marks, recordset::TDataSource& cats) {
  marks.SetOrderFieldNames("categoryid");
  marks.SetMasterKeyFields("id");
  marks.SetMasterLinkSource(&cats);
}

marks::MarkValues ReadCurrentMark(const recordset::TRecordTable& marks, marks::MarkParts parts) {
  marks::MarkValues values;
  const auto state = marks.State();
  if (state == recordset::TableState::Closed ||
      (state == recordset::TableState::Browse && marks.ViewCount() == 0)) {
    return values;
  }
  values.name = marks.FieldAt(kMarkName).TextValue();
  if (parts == marks::MarkParts::NameDescriptionFirstPoint) {
    values.description = marks.FieldAt(kMarkDescr).TextValue();
    std::string first;
    marks.FieldAt(kMarkGeometry).WriteContentTo(first, sizeof(marks::TMarkPoint));
    values.points = marks::DecodeGeometry(first);
    return values;
  }
  values.color1 = marks.FieldAt(kMarkColor1).IntegerValue();
  values.color2 = marks.FieldAt(kMarkColor2).IntegerValue();
  values.color1Null = marks.FieldAt(kMarkColor1).IsNullValue();
  values.color2Null = marks.FieldAt(kMarkColor2).IsNullValue();
  values.iconName = marks.FieldAt(kMarkPicname).TextValue();
  values.description = marks.FieldAt(kMarkDescr).TextValue();
  std::string blob;
  marks.FieldAt(kMarkGeometry).WriteContentTo(blob);
  values.points = marks::DecodeGeometry(blob);
  return values;
}

}  // namespace orvenna::catalogue
