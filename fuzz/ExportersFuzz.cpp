// Marks of any values, exported in every format the program writes itself: each file keeps its
// format's rules and imports back to the marks written.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "ExportCheck.h"

namespace {

using orvenna::marks::MarkValues;
using orvenna::marks::TMarkPoint;
using orvenna::text::Extended80;

// Near the range of a coordinate, with every bit of the significand in play.
Extended80 NearRange(FuzzedDataProvider& in, uint16_t highestExponent) {
  const bool negative = in.ConsumeBool();
  const auto exponent = in.ConsumeIntegralInRange<uint16_t>(0x3FB0, highestExponent);
  return Extended80::FromParts(negative, exponent,
                               in.ConsumeIntegral<uint64_t>() | (uint64_t{1} << 63));
}

TMarkPoint Point(FuzzedDataProvider& in, const std::vector<TMarkPoint>& earlier) {
  TMarkPoint p{};
  switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: {  // any bytes at all
      const std::string bytes = in.ConsumeBytesAsString(sizeof p);
      std::memcpy(&p, bytes.data(), bytes.size());
      break;
    }
    case 1:
      p.lon = NearRange(in, 0x4006);  // below 256
      p.lat = NearRange(in, 0x4005);  // below 128
      break;
    case 2:
      p.lon = Extended80::FromDouble(in.ConsumeFloatingPointInRange(-180.0, 180.0));
      p.lat = Extended80::FromDouble(in.ConsumeFloatingPointInRange(-90.0, 90.0));
      break;
    default:  // closes a ring, or repeats a point
      if (!earlier.empty()) p = earlier[in.ConsumeIntegralInRange<size_t>(0, earlier.size() - 1)];
  }
  return p;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::vector<MarkValues> marks(in.ConsumeIntegralInRange<size_t>(1, 4));
  for (MarkValues& mark : marks) {
    mark.name = in.ConsumeRandomLengthString(64);
    mark.description = in.ConsumeRandomLengthString(256);
    mark.iconName = in.ConsumeBool() ? (in.ConsumeBool() ? "a.png" : "A.PNG")
                                     : in.ConsumeRandomLengthString(32);
    mark.color1Null = in.ConsumeBool();
    mark.color2Null = in.ConsumeBool();
    mark.color1 = mark.color1Null ? 0 : in.ConsumeIntegral<int32_t>();
    mark.color2 = mark.color2Null ? 0 : in.ConsumeIntegral<int32_t>();
    const size_t count = in.ConsumeIntegralInRange<size_t>(0, 6);
    for (size_t i = 0; i < count; ++i) mark.points.push_back(Point(in, mark.points));
  }
  // The formats of layers are GDAL's to write and read; their own tests cover them.
  for (const orvenna::exchange::Format* format : orvenna::exchange::Formats()) {
    if (!format->layers) orvenna::fuzzing::CheckExportRoundTrip(format->id, marks);
  }
  return 0;
}
