// A mark as plain values: texts, colours, points and their geometry kind.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "orvenna/text/Extended80.h"

namespace orvenna::marks {

// The folder of a catalogue's icons, beside its tables, and of the program's icons that
// exports refer to and pack, beside the program file.
inline constexpr char kIconFolder[] = "MarksIcons";
// That folder inside dir (ending in '/'), ending in '/' itself.
inline std::string IconFolderIn(std::string_view dir) {
  return std::string(dir).append(kIconFolder).append("/");
}

// One stored point of a mark: 24 bytes, longitude at offset 0, latitude at offset 10, and
// four bytes that nobody reads but every copy keeps.
struct TMarkPoint {
  text::Extended80 lon;
  text::Extended80 lat;
  uint8_t reserved[4];
};
static_assert(sizeof(TMarkPoint) == 24, "TMarkPoint is a packed 24-byte record");

using TArrayExtended = std::vector<TMarkPoint>;

// Whole 24-byte elements of the blob, in order; a trailing partial element is ignored.
TArrayExtended DecodeGeometry(std::string_view blob);
// The blob of the points: 24 bytes each, their unread bytes kept.
std::string EncodeGeometry(const TArrayExtended& points);

enum class GeometryKind { None, Point, Line, Polygon };

// None without points, Point with one, otherwise Polygon when the last point equals the
// first exactly in both coordinates, else Line.
GeometryKind KindOf(const TArrayExtended& points);

// True when there is at least one point and every point is a finite position on the earth:
// longitude -180..180, latitude -90..90. Exports and the map page take no other marks.
bool HasMappablePoints(const TArrayExtended& points);

// "none", "point", "line", "polygon".
const char* GeometryKindName(GeometryKind kind);

// What a reader of a mark takes from the table: its texts, colours and points; the name, the
// description and the first point alone (other values left empty, at most one point); or all
// of it, the scales and the visible flag too.
enum class MarkParts { All, NameDescriptionFirstPoint, AllWithScalesAndVisible };

// A mark read into plain values (ReadCurrentMark). Texts are single-byte code-page text.
struct MarkValues {
  std::string name;
  std::string description;
  std::string iconName;
  int32_t color1 = 0;  // 0 also when the field is null
  int32_t color2 = 0;
  bool color1Null = false;
  bool color2Null = false;
  int32_t scale1 = 0;  // 0 also when the field is null or not read
  int32_t scale2 = 0;
  bool scale1Null = true;
  bool scale2Null = true;
  bool visible = false;
  bool visibleNull = true;
  TArrayExtended points;
};

}  // namespace orvenna::marks
