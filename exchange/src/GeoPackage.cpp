// GeoPackage: a layer per geometry kind, named after the category, through GDAL.
#include "GdalFormats.h"

namespace orvenna::exchange {
namespace {

// With layerPerKind set, points, lines and polygons each go to a layer of their own, so one export
// can give several layers and an import may have to name the one it wants through options.layer.
constexpr gdal::GdalFormat kGeoPackage{
    .driver = "GPKG",
    .what = text::Form("a GeoPackage"),
    .fileName = "marks.gpkg",
    .layerPerKind = true,
    .zipped = false,
    .coordinateColumns = false,
    .descriptionColumn = "description",
    .textLimit = 0,
    .datasetOptions = {},
    .layerOptions = {},
};

ImportedFile ReadGeoPackage(std::string_view bytes, const ImportOptions& options) {
  return gdal::Read(kGeoPackage, bytes, options.layer);
}

constexpr std::string_view kExtensions[] = {".gpkg"};

}  // namespace

// The writer and ReadGeoPackage share kGeoPackage, so both sides change together; extern gives
// this const object external linkage.
extern const Format kGeoPackageFormat{
    FormatId::GeoPackage,
    "gpkg",
    kExtensions,
    "GeoPackage",
    "tavi.gpkg",
    text::Form("Track Files ( *.gpkg)"),
    "mnExportCatalogToGeoPackage",
    "mnSaveSelectedToGeoPackage",
    marks::MarkParts::AllWithScalesAndVisible,
    [](IconDirs dirs) { return gdal::NewWriter(kGeoPackage, std::move(dirs)); },
    ReadGeoPackage,
    true,
};

}  // namespace orvenna::exchange
