// The KMZ archive: the KML and the icons it uses.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace orvenna::exchange {

// The archive path with the extension of its file name replaced by ".kml" (appended when it
// has none).
std::string KmlPathForArchive(std::string_view archivePath);

// True for a plain relative name inside the icon folder: not empty, not absolute, no ".."
// part (a backslash separates folders like '/'). Other names are never read.
bool IsPackableIconName(std::string_view iconName);

// Writes a zip archive, whole or not at all, holding the icons named in iconNames that are
// packable and that one of iconFolders (each ending in '/') holds, the first that does, in
// the given order (each stored under its code-page name with its file's time and attributes;
// the file is looked up under the UTF-8 name, else ignoring case), then the KML, the
// concatenation of kmlPieces, under kmlEntryName (code page) with the current time. Non-empty
// entries are deflated at level 9, empty ones stored; an entry replaces an earlier one of the
// same name ignoring case.
void WriteKmzArchive(const std::string& archivePath, const std::vector<std::string>& iconNames,
                     const std::vector<std::string>& iconFolders,
                     std::initializer_list<std::string_view> kmlPieces,
                     const std::string& kmlEntryName);
inline void WriteKmzArchive(const std::string& archivePath,
                            const std::vector<std::string>& iconNames,
                            const std::string& iconFolder,
                            std::initializer_list<std::string_view> kmlPieces,
                            const std::string& kmlEntryName) {
  WriteKmzArchive(archivePath, iconNames, std::vector{iconFolder}, kmlPieces, kmlEntryName);
}

}  // namespace orvenna::exchange
