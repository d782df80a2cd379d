// The formats that GDAL writes and reads: what they share.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "orvenna/exchange/Format.h"

namespace orvenna::exchange::gdal {

// One GDAL format as the program writes and reads it.
struct GdalFormat {
  const char* driver;    // GDAL's short name: "GeoJSON"
  const char* what;      // the reasons' name of the format: "GeoJSON"
  const char* fileName;  // the name GDAL sees: its extension picks nothing but the driver's habits
  bool layerPerKind;     // points, lines and polygons each in a layer of their own
  bool zipped;           // a folder of files, packed into one zip archive
  bool coordinateColumns;  // rows may give their point as latitude and longitude columns
  const char* descriptionColumn;
  size_t textLimit;  // the code-page bytes a text column holds; 0 for any number
  std::span<const char* const> datasetOptions;
  std::span<const char* const> layerOptions;
};

std::unique_ptr<MarkWriter> NewWriter(const GdalFormat& format, IconDirs dirs);

// Every layer of the file, or the one named; ImportFormatError for a file GDAL cannot open as
// the format, a layer without geometry or a coordinate system it cannot transform.
ImportedFile Read(const GdalFormat& format, std::string_view bytes, std::string_view layer);

}  // namespace orvenna::exchange::gdal
