// The KML writer, whose marks the KMZ writer packs.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "orvenna/exchange/Format.h"
#include "orvenna/exchange/Kml.h"

namespace orvenna::exchange {

// What follows the marks in a KML document: the same pieces in a file and in an archive.
inline constexpr std::array<std::string_view, 2> kKmlTail{kKmlDocumentTail, "\r\n"};

// Each mark a Placemark, whose icon reference names the program's icon folder, or the
// archive's entry when forKmz.
class KmlWriter : public MarkWriter {
 public:
  KmlWriter(std::string programDir, bool forKmz)
      : MarkWriter(std::move(programDir)), forKmz_(forKmz) {}
  std::unique_ptr<MarkWriter> Fresh() const override {
    return std::make_unique<KmlWriter>(programDir_, forKmz_);
  }
  void Append(const marks::MarkValues& mark) override;

 protected:
  bool Streams() const override { return true; }
  void WriteHead(text::StagedFile& file) override;
  void WriteRest(text::StagedFile& file, std::string_view unwritten) override;

 private:
  bool forKmz_;
};

}  // namespace orvenna::exchange
