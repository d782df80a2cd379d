// GeoJSON (RFC 7946): one collection of every mark in WGS 84, through GDAL.
#include "GdalFormats.h"

namespace orvenna::exchange {
namespace {

// kGeoJson holds only a span over this array, so the array needs static storage.
// COORDINATE_PRECISION=12 asks for 12 decimals where RFC7946=YES alone would leave GDAL at 7.
constexpr const char* kLayerOptions[] = {"RFC7946=YES", "COORDINATE_PRECISION=12",
                                         "WRITE_NAME=YES"};
constexpr gdal::GdalFormat kGeoJson{
    .driver = "GeoJSON",
    .what = text::Form("GeoJSON"),
    .fileName = "marks.geojson",
    .layerPerKind = false,
    .zipped = false,
    .coordinateColumns = false,
    .descriptionColumn = "description",
    .textLimit = 0,
    .datasetOptions = {},
    .layerOptions = kLayerOptions,
};

// Of the options only the layer name matters here; gdal::Read gets the same description that the
// writer below uses, so a change to kGeoJson alters export and import together.
ImportedFile ReadGeoJson(std::string_view bytes, const ImportOptions& options) {
  return gdal::Read(kGeoJson, bytes, options.layer);
}

constexpr std::string_view kExtensions[] = {".geojson", ".json"};

}  // namespace

// A const object at namespace scope has internal linkage by default; extern lets other files refer
// to it.
extern const Format kGeoJsonFormat{
    FormatId::GeoJson,
    "geojson",
    kExtensions,
    "GeoJSON",
    "tavi.geojson",
    text::Form("Track Files ( *.geojson)"),
    "mnExportCatalogToGeoJson",
    "mnSaveSelectedToGeoJson",
    marks::MarkParts::AllWithScalesAndVisible,
    [](IconDirs dirs) { return gdal::NewWriter(kGeoJson, std::move(dirs)); },
    ReadGeoJson,
    true,
};

}  // namespace orvenna::exchange
