// The KML writer, whose marks the KMZ writer packs.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "IconFolder.h"
#include "orvenna/exchange/Format.h"
#include "orvenna/exchange/Kml.h"

namespace orvenna::exchange {

// What follows the marks in a KML document: the same pieces in a file and in an archive.
inline constexpr std::array<std::string_view, 2> kKmlTail{kKmlDocumentTail, "\r\n"};

// Each mark a Placemark, whose icon reference names the icon folder that holds the icon (the
// program's first), or the archive's entry when forKmz.
class KmlWriter : public MarkWriter {
 public:
  // places: those of the export that this writer makes a part of.
  KmlWriter(IconDirs dirs, bool forKmz, std::shared_ptr<IconPlaces> places = {});
  std::unique_ptr<MarkWriter> Fresh() const override;

 protected:
  void Make(const marks::MarkValues& mark) override;
  bool Streams() const override { return true; }
  void WriteHead(text::ByteSink& file) override;
  void WriteRest(text::ByteSink& file, std::string_view unwritten) override;

 private:
  bool forKmz_;
  // Shared by the parts of one export; null when only the program's folder is named.
  std::shared_ptr<IconPlaces> places_;
  std::unordered_map<std::string, const std::string*> dirOf_;  // what places_ said
};

}  // namespace orvenna::exchange
