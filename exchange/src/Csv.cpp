// CSV: a header row, then a row per mark with its geometry as WKT, through GDAL.
#include "GdalFormats.h"

namespace orvenna::exchange {
namespace {

// CREATE_CSVT=NO keeps the export to a single file, with no .csvt of column types beside it.
// IF_NEEDED quotes only values that the CSV syntax requires it for, so a name that looks like a
// number stays unquoted.
constexpr const char* kLayerOptions[] = {"GEOMETRY=AS_WKT", "LINEFORMAT=CRLF", "CREATE_CSVT=NO",
                                         "STRING_QUOTING=IF_NEEDED"};
constexpr gdal::GdalFormat kCsv{
    .driver = "CSV",
    .what = text::Form("a CSV file"),
    .fileName = "marks.csv",
    .layerPerKind = false,
    .zipped = false,
    .coordinateColumns = true,
    .descriptionColumn = "description",
    .textLimit = 0,
    .datasetOptions = {},
    .layerOptions = kLayerOptions,
};

// Of the options only the layer is passed on; an encoding has no effect here.
ImportedFile ReadCsv(std::string_view bytes, const ImportOptions& options) {
  return gdal::Read(kCsv, bytes, options.layer);
}

constexpr std::string_view kExtensions[] = {".csv"};

}  // namespace

// extern gives this const external linkage, which a namespace-scope const lacks by default, so
// that Format.cpp's table can refer to it.
extern const Format kCsvFormat{
    FormatId::Csv,
    "csv",
    kExtensions,
    "CSV",
    "tavi.csv",
    text::Form("Track Files ( *.csv)"),
    "mnExportCatalogToCsv",
    "mnSaveSelectedToCsv",
    marks::MarkParts::AllWithScalesAndVisible,
    [](IconDirs dirs) { return gdal::NewWriter(kCsv, std::move(dirs)); },
    ReadCsv,
    true,
};

}  // namespace orvenna::exchange
