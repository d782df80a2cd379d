// The details pane's edits of the current mark, each checked, then written and posted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "orvenna/marks/Mark.h"
#include "orvenna/recordset/Table.h"
#include "orvenna/text/Message.h"

namespace orvenna::catalogue {

// How messages name a point's coordinates.
inline constexpr text::Form kLongitude = text::Form("Longitude");
inline constexpr text::Form kLatitude = text::Form("Latitude");
inline constexpr text::Form kNoProjectToEdit = text::Form("No mark to edit: no project is open.");

// A mark's extent as its four stored fields hold it: west and east longitude (lonL, LonR),
// north and south latitude (latT, LatB).
// A point at these coordinates, its unread bytes zero. Raises CatalogueError when a
// coordinate is out of range (CheckLongitude, CheckLatitude).
marks::TMarkPoint MakePoint(double lon, double lat);

// Raise CatalogueError "Longitude X is out of range: it must lie within -180 and 180." and
// the same for latitudes within -90 and 90; a coordinate that is no number is out of range.
void CheckLongitude(double lon);
void CheckLatitude(double lat);

// Edits of the current mark as the details pane makes them: each checks its value first, then
// writes the field into the current record (starting an edit when none is pending) and posts
// it, so it is one change of the change log and one undo step; a value equal to the stored
// one changes nothing. A refused value raises CatalogueError and leaves the record as it was.

// name, descr or picname; code-page text within the field's width ("Name takes at most 255
// characters.").
void SetMarkText(recordset::TRecordTable& marks, size_t field, std::string_view text);
// scale1, scale2, color1 or color2.
void SetMarkInteger(recordset::TRecordTable& marks, size_t field, int32_t value);
void SetMarkVisible(recordset::TRecordTable& marks, bool visible);
// The geometry and the extent that follows it (no points: both empty). Every point's
// coordinates are checked.
void SetMarkPoints(recordset::TRecordTable& marks, const marks::TArrayExtended& points);
// The same on the mark with this id, which becomes the current one (a pending edit of another
// is completed first). Raises CatalogueError "No mark ID in this category." when the view does
// not show it.
void SetMarkPointsOf(recordset::TRecordTable& marks, int32_t id,
                     const marks::TArrayExtended& points);
// A new mark of the current category with these points (checked first) and their extent,
// its other fields empty; it becomes the current one. One change, one undo step.
void AddMarkWithPoints(recordset::TRecordTable& marks, const marks::TArrayExtended& points);
// Whether the marks refuse new points: the table is marked read-only, or one of the columns
// that a mark's points and extent are written to is.
bool MarkPointsReadOnly(const recordset::TRecordTable& marks);
// The points of the mark with this id in the view; the same error when it has none.
marks::TArrayExtended MarkPointsOf(const recordset::TRecordTable& marks, int32_t id);

}  // namespace orvenna::catalogue
