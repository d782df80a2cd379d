// ESRI Shapefile: a layer per geometry kind, its files in one zip archive, through GDAL.
#include "GdalFormats.h"

namespace orvenna::exchange {
namespace {

// Texts keep the catalogue's code page; a column holds at most 254 of its bytes.
constexpr const char* kLayerOptions[] = {"ENCODING=CP1251"};
constexpr gdal::GdalFormat kShapefile{
    .driver = "ESRI Shapefile",
    .what = text::Form("a zip archive of a shapefile"),
    .fileName = "marks.zip",
    .layerPerKind = true,
    .zipped = true,
    .coordinateColumns = false,
    .descriptionColumn = "descr",
    .textLimit = 254,
    .datasetOptions = {},
    .layerOptions = kLayerOptions,
};

ImportedFile ReadShapefile(std::string_view bytes, const ImportOptions& options) {
  return gdal::Read(kShapefile, bytes, options.layer);
}

constexpr std::string_view kExtensions[] = {".zip"};

}  // namespace

extern const Format kShapefileFormat{
    FormatId::Shapefile,
    "shp",
    kExtensions,
    "Shapefile",
    "tavi.zip",
    text::Form("Track Files ( *.zip)"),
    "mnExportCatalogToShapefile",
    "mnSaveSelectedToShapefile",
    marks::MarkParts::AllWithScalesAndVisible,
    [](IconDirs dirs) { return gdal::NewWriter(kShapefile, std::move(dirs)); },
    ReadShapefile,
    true,
};

}  // namespace orvenna::exchange
