// The waypoint file: its header and a mark's line.
#pragma once

#include <string>
#include <string_view>

#include "orvenna/marks/Mark.h"

namespace orvenna::exchange {

// The fourth line of every waypoint file.
inline constexpr std::string_view kPublisherWebAddress = "https://orvenna.example/";

// Every comma becomes a space.
std::string CommasToSpaces(std::string_view text);

// Appends the waypoint line (ending in CR LF) of a mark with at least one point: its first
// point, latitude first. Commas, CRs, LFs and NULs of the name and the description become
// spaces so that the record stays on one line; the text is not converted otherwise.
void AppendWaypointLine(std::string& out, const marks::MarkValues& mark);

// The four header lines, each ending in CR LF.
std::string WaypointFileHeader(std::string_view publisher = kPublisherWebAddress);
// The header followed by the waypoint lines.
std::string FormatWaypointFile(std::string_view lines,
                               std::string_view publisher = kPublisherWebAddress);

}  // namespace orvenna::exchange
