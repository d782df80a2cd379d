// The formats of desktop GIS, written and read through GDAL.
#include "GdalFormats.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogr_geometry.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <map>
#include <mutex>
#include <optional>

#include "ImportSupport.h"
#include "orvenna/text/CodePage.h"

// Turns marks into a GeoPackage, shapefile, CSV or GeoJSON file and back, with a GdalFormat saying
// which driver, options and column names apply. For writing, GdalWriter gathers marks and hands
// them to WriteFile, which builds layers, columns and features in a MemoryFolder and returns the
// finished bytes. For reading, Read puts the bytes into such a folder, opens each dataset and lets
// ReadLayer match columns to roles and cut geometries into marks. Both ways call StartGdal first
// and keep a GdalMessages alive throughout, because a failure GDAL merely reports also ends the
// work with an error.
extern "C" void RegisterOGRGeoPackage();

// GDAL only ever sees files in its own memory file system: the bytes read are put there, and
// what it writes there is taken out whole, so it opens no file of the disk and reaches no
// network, and the chosen file is replaced whole.

namespace orvenna::exchange::gdal {
namespace {

using namespace importing;

using marks::GeometryKind;
using marks::TMarkPoint;

// Only the drivers of these formats exist in the process, and none of them is allowed to leave
// the memory file system or to load an extension.
void StartGdal() {
  // call_once makes a second thread wait until the first has finished, so no caller goes on with
  // half the drivers registered. The options come before the registrations, so that they are
  // already in force when the drivers start up.
  static std::once_flag once;
  std::call_once(once, [] {
    CPLSetConfigOption("GDAL_DRIVER_PATH", "disable");
    CPLSetConfigOption("CPL_VSIL_CURL_ALLOWED_FILENAME", "/vsimem/none");
    CPLSetConfigOption("GDAL_HTTP_MAX_RETRY", "0");
    CPLSetConfigOption("OGR_SQLITE_ALLOW_EXTERNAL_ACCESS", "NO");
    CPLSetConfigOption("GDAL_DISABLE_READDIR_ON_OPEN", "EMPTY_DIR");
    CPLSetConfigOption("PROJ_NETWORK", "OFF");
    CPLSetConfigOption("OSR_DEFAULT_AXIS_MAPPING_STRATEGY", "TRADITIONAL_GIS_ORDER");
    CPLSetConfigOption("CPL_DEBUG", "OFF");
    OSRSetPROJEnableNetwork(FALSE);
    // This handler serves the whole process and drops every message; a GdalMessages object puts
    // its own handler on top for as long as it lives.
    CPLSetErrorHandler(CPLQuietErrorHandler);
    RegisterOGRGeoJSON();
    RegisterOGRGeoPackage();
    RegisterOGRCSV();
    RegisterOGRShape();
  });
}

// GDAL's messages while one of these lives, kept for the error text instead of the terminal.
class GdalMessages {
 public:
  // GDAL keeps the pointer to this object until the handler is popped, hence no copying. Handlers
  // form a stack for each thread, so these objects must end on the thread that made them, in
  // reverse order of creation.
  GdalMessages() { CPLPushErrorHandlerEx(Collect, this); }
  ~GdalMessages() { CPLPopErrorHandler(); }
  GdalMessages(const GdalMessages&) = delete;
  GdalMessages& operator=(const GdalMessages&) = delete;

  // A failure stays recorded for the object's lifetime, even when later GDAL calls succeed, so one
  // check at the end covers everything done since construction.
  bool Failed() const { return !failure_.empty(); }
  // The last failure's message, else the last warning's.
  const std::string& Last() const { return failure_.empty() ? warning_ : failure_; }
  // ": <message>" when GDAL said something.
  std::string Suffix() const { return Last().empty() ? std::string() : ": " + Last(); }

 private:
  // GDAL calls this through a plain C function pointer, so it is static and finds its object
  // through the user data given at the push. Debug messages match neither branch and are dropped.
  static void CPL_STDCALL Collect(CPLErr level, CPLErrorNum, const char* message) {
    auto* self = static_cast<GdalMessages*>(CPLGetErrorHandlerUserData());
    if (level == CE_Failure || level == CE_Fatal) {
      self->failure_ = message;
    } else if (level == CE_Warning) {
      self->warning_ = message;
    }
  }

  std::string failure_;
  std::string warning_;
};

// A folder of GDAL's memory file system, removed with everything in it.
class MemoryFolder {
 public:
  // The atomic counter gives each object its own folder, "/vsimem/orvenna-0/", then
  // "/vsimem/orvenna-1/", so that imports and exports on several threads do not meet in GDAL's
  // memory files, which the whole process shares.
  MemoryFolder() {
    static std::atomic<unsigned> next{0};
    path_ = "/vsimem/orvenna-" + std::to_string(next++) + "/";
    VSIMkdir(path_.c_str(), 0755);
  }
  // The path is kept with its closing slash so that names can be appended directly; the slash is
  // cut off here to name the folder itself.
  ~MemoryFolder() { VSIRmdirRecursive(path_.substr(0, path_.size() - 1).c_str()); }
  MemoryFolder(const MemoryFolder&) = delete;
  MemoryFolder& operator=(const MemoryFolder&) = delete;

  const std::string& Path() const { return path_; }

  void Put(const std::string& name, std::string_view bytes) const {
    VSILFILE* f = VSIFOpenL((path_ + name).c_str(), "wb");
    if (!f) throw text::Error("GDAL's memory files cannot be written");
    // With an element size of 1 the result counts bytes, so a short write shows as a smaller
    // number. Empty input writes 0 of 0 bytes and leaves an empty file.
    const bool written = VSIFWriteL(bytes.data(), 1, bytes.size(), f) == bytes.size();
    VSIFCloseL(f);
    if (!written) throw text::Error("GDAL's memory files cannot be written");
  }

  std::string Take(const std::string& path) const {
    vsi_l_offset length = 0;
    // FALSE leaves the buffer in the memory file's ownership, so it must not be freed here. The
    // bytes are copied into the returned string before the folder goes away.
    GByte* data = VSIGetMemFileBuffer(path.c_str(), &length, FALSE);
    if (!data) throw text::Error("GDAL wrote no file");
    return std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
  }

 private:
  std::string path_;
};

// GDALClose also writes out what the dataset still holds, so the end of a Dataset is a step of the
// writing and not just a release of memory.
struct DatasetCloser {
  void operator()(GDALDataset* dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<GDALDataset, DatasetCloser>;

OGRSpatialReference Wgs84() {
  OGRSpatialReference srs;
  srs.SetWellKnownGeogCS("WGS84");
  // The authority's definition of WGS 84 puts latitude first. This strategy makes x the longitude
  // and y the latitude, the order in which GeometryOf sets points and GeometryMarks reads them.
  srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
  return srs;
}

// ---------------------------------------------------------------------------------------------
// Writing

// A stored colour as text: its bytes are red, green, blue and alpha from the lowest up, as
// KML reads them; #RRGGBB when it has no alpha, else #RRGGBBAA.
std::string ColourText(int32_t colour) {
  // Unsigned, so that the shift by 24 brings in zeros; a negative colour would otherwise carry its
  // sign bit down into the alpha.
  const auto v = static_cast<uint32_t>(colour);
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out = "#";
  auto byte = [&](uint32_t b) {
    out += kHex[(b >> 4) & 0xF];
    out += kHex[b & 0xF];
  };
  byte(v & 0xFF);
  byte((v >> 8) & 0xFF);
  byte((v >> 16) & 0xFF);
  // An alpha of zero is left out, and ColourOf reads six digits back as alpha zero, so the value
  // survives the round trip. For example 0x000080FF gives #FF8000, and 0x800080FF gives #FF800080.
  if (v >> 24) byte(v >> 24);
  return out;
}

// The coordinate as the double nearest to its value rounded to nine decimals, so that the file
// holds the nine decimals exactly whatever precision GDAL prints.
double Coordinate(const text::Extended80& value) {
  std::string decimals;
  text::AppendFixed9(decimals, value);
  double d = 0;
  // from_chars takes a full stop as the decimal sign whatever the locale, which strtod would not.
  std::from_chars(decimals.data(), decimals.data() + decimals.size(), d);
  return d;
}

// Builds the geometry in x, y order, longitude first, and hands ownership to the caller. Every
// coordinate passes through Coordinate, so points, lines and rings are rounded alike.
std::unique_ptr<OGRGeometry> GeometryOf(const marks::MarkValues& mark) {
  const GeometryKind kind = marks::KindOf(mark.points);
  if (kind == GeometryKind::Point) {
    const TMarkPoint& p = mark.points.front();
    return std::make_unique<OGRPoint>(Coordinate(p.lon), Coordinate(p.lat));
  }
  auto fill = [&](OGRSimpleCurve& curve) {
    // FALSE skips the zeroing of the new points, which is sound because the loop below sets every
    // one of them.
    curve.setNumPoints(static_cast<int>(mark.points.size()), FALSE);
    for (size_t i = 0; i < mark.points.size(); ++i) {
      curve.setPoint(static_cast<int>(i), Coordinate(mark.points[i].lon),
                     Coordinate(mark.points[i].lat));
    }
  };
  if (kind == GeometryKind::Line) {
    auto line = std::make_unique<OGRLineString>();
    fill(*line);
    return line;
  }
  auto ring = std::make_unique<OGRLinearRing>();
  fill(*ring);
  auto polygon = std::make_unique<OGRPolygon>();
  // addRingDirectly takes ownership of the ring, hence the release; otherwise both the polygon and
  // the unique_ptr would delete it.
  polygon->addRingDirectly(ring.release());
  return polygon;
}

// Appended to the base name with its leading space, so a layer called "Trips" becomes "Trips
// lines". Kinds other than Line and Polygon count as points, as they do in LayerType, and the two
// must agree.
const char* KindSuffix(GeometryKind kind) {
  switch (kind) {
    case GeometryKind::Line:
      return " lines";
    case GeometryKind::Polygon:
      return " polygons";
    default:
      return " points";
  }
}

OGRwkbGeometryType LayerType(GeometryKind kind) {
  switch (kind) {
    case GeometryKind::Line:
      return wkbLineString;
    case GeometryKind::Polygon:
      return wkbPolygon;
    default:
      return wkbPoint;
  }
}

// A layer's name that serves as a file name too.
std::string LayerName(const std::string& codePageName) {
  std::string name = text::CodePageToUtf8(codePageName);
  for (char& c : name) {
    // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
    // negative, fall below 0x20 and be replaced. As it stands "Trips 1/2" becomes "Trips 1_2" and
    // accented letters stay.
    if (static_cast<unsigned char>(c) < 0x20 ||
        std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos) {
      c = '_';
    }
  }
  return name.empty() ? "marks" : name;
}

// Field indexes within one layer. Each layer gets its own set from AddColumns, and AddFeature must
// be given the set that belongs to its layer.
struct Columns {
  int name, description, icon, scale1, scale2, visible, color1, color2;
};

text::Error CannotWrite(const GdalFormat& format, const GdalMessages& messages) {
  return text::Error(text::Message(text::Form("GDAL cannot write %1%2"),
                                   {text::Message(format.what), messages.Suffix()}));
}

Columns AddColumns(OGRLayer& layer, const GdalFormat& format) {
  auto add = [&](const char* name, OGRFieldType type, OGRFieldSubType subType = OFSTNone) {
    OGRFieldDefn field(name, type);
    field.SetSubType(subType);
    if (layer.CreateField(&field) != OGRERR_NONE) {
      throw text::Error(text::Message(text::Form("GDAL cannot add the column %1"), {name}));
    }
    // The index is looked up by name after the field was created, and GetFieldIndex gives -1 if
    // the driver stored it under another name. A column name must therefore be one that the format
    // keeps unchanged.
    return layer.GetLayerDefn()->GetFieldIndex(name);
  };
  Columns c{};
  c.name = add("name", OFTString);
  c.description = add(format.descriptionColumn, OFTString);
  c.icon = add("icon", OFTString);
  c.scale1 = add("scale1", OFTInteger);
  c.scale2 = add("scale2", OFTInteger);
  // The Boolean subtype lets formats that know it store true or false, while the value set in
  // AddFeature remains the integer 1 or 0.
  c.visible = add("visible", OFTInteger, OFSTBoolean);
  c.color1 = add("color1", OFTString);
  c.color2 = add("color2", OFTString);
  return c;
}

// Copies one mark into a new feature and adds it to the layer. Empty texts and values flagged null
// leave their fields unset, so a missing scale stays distinct from a scale of 0.
void AddFeature(OGRLayer& layer, const Columns& c, const marks::MarkValues& mark) {
  OGRFeature feature(layer.GetLayerDefn());
  auto text = [&](int column, const std::string& codePage) {
    if (!codePage.empty()) feature.SetField(column, text::CodePageToUtf8(codePage).c_str());
  };
  text(c.name, mark.name);
  text(c.description, mark.description);
  text(c.icon, mark.iconName);
  if (!mark.scale1Null) feature.SetField(c.scale1, mark.scale1);
  if (!mark.scale2Null) feature.SetField(c.scale2, mark.scale2);
  if (!mark.visibleNull) feature.SetField(c.visible, mark.visible ? 1 : 0);
  if (!mark.color1Null) feature.SetField(c.color1, ColourText(mark.color1).c_str());
  if (!mark.color2Null) feature.SetField(c.color2, ColourText(mark.color2).c_str());
  // The feature takes ownership of the geometry and frees it when it goes out of scope;
  // CreateFeature only reads the feature.
  feature.SetGeometryDirectly(GeometryOf(mark).release());
  if (layer.CreateFeature(&feature) != OGRERR_NONE) {
    throw text::Error(text::Message(text::Form("GDAL cannot add the mark %1"),
                                    {WarningMarkName(text::CodePageToUtf8(mark.name))}));
  }
}

// The entries of a memory folder, sorted, packed into a zip archive.
std::string Zipped(const MemoryFolder& memory, const std::string& folder) {
  // VSIReadDir gives null when there is nothing to list; the loop then does not run, and
  // CSLDestroy accepts null.
  char** names = VSIReadDir(folder.c_str());
  std::vector<std::string> files;
  for (char** n = names; n && *n; ++n) {
    if (std::string_view(*n) != "." && std::string_view(*n) != "..") files.emplace_back(*n);
  }
  CSLDestroy(names);
  // The order of a directory listing is not fixed, so sorting keeps the order of the archive's
  // entries the same from one export to the next.
  std::sort(files.begin(), files.end());
  // The archive lies beside the folder being packed, not in it, so it cannot turn up among its own
  // entries.
  const std::string archive = memory.Path() + "out.zip";
  for (const std::string& name : files) {
    const std::string bytes = memory.Take(folder + name);
    // Opening a path below /vsizip/ for writing creates the archive the first time and adds an
    // entry after that. Only one entry can be open for writing at a time, so each is closed before
    // the next begins.
    VSILFILE* f = VSIFOpenL(("/vsizip/" + archive + "/" + name).c_str(), "wb");
    if (!f) throw text::Error("GDAL cannot pack the archive");
    const bool written = VSIFWriteL(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing finishes the zip entry and can fail even though all bytes were accepted, so its
    // result counts as much as the written length. The close comes first in the condition so that
    // it also happens after a short write.
    if (VSIFCloseL(f) != 0 || !written) throw text::Error("GDAL cannot pack the archive");
  }
  return memory.Take(archive);
}

// The mark's texts cut to what the format holds; cut is set when one was.
marks::MarkValues Fitted(const GdalFormat& format, const marks::MarkValues& mark, bool& cut) {
  marks::MarkValues fitted = mark;
  // A limit of 0 means that the format sets none, so the texts pass through whole.
  if (format.textLimit == 0) return fitted;
  for (std::string* t : {&fitted.name, &fitted.description, &fitted.iconName}) {
    // The limit counts bytes of the stored code page text, before AddFeature converts it to UTF-8.
    // With a limit of 10, a name of 12 bytes keeps its first 10. The flag is set but never
    // cleared, so the caller starts it at false.
    if (t->size() > format.textLimit) {
      t->resize(format.textLimit);
      cut = true;
    }
  }
  return fitted;
}

std::string WriteFile(const GdalFormat& format, std::span<const marks::MarkValues> marks,
                      const std::string& layerName, std::vector<std::string>& cutMarks) {
  StartGdal();
  GdalMessages messages;
  MemoryFolder memory;
  GDALDriver* driver = GetGDALDriverManager()->GetDriverByName(format.driver);
  if (!driver) {
    throw text::Error(
        text::Message(text::Form("GDAL has no driver for %1"), {text::Message(format.what)}));
  }
  const std::string folder = memory.Path() + "layers/";
  // A zipped format consists of several files per layer, so the driver is given a whole folder to
  // fill and Zipped packs it afterwards. Other formats give a single file that is taken out
  // directly.
  const std::string path = format.zipped ? folder : memory.Path() + format.fileName;
  std::vector<const char*> datasetOptions(format.datasetOptions.begin(),
                                          format.datasetOptions.end());
  // GDAL takes its options as a list of C strings ended by a null pointer, so the null must come
  // last.
  datasetOptions.push_back(nullptr);
  std::vector<const char*> layerOptions(format.layerOptions.begin(), format.layerOptions.end());
  layerOptions.push_back(nullptr);
  {
    // The dataset lives in a block of its own because it must be closed before the bytes are
    // taken: closing completes the files, and only after it are all of GDAL's failures known.
    Dataset dataset(driver->Create(path.c_str(), 0, 0, 0, GDT_Unknown,
                                   const_cast<char**>(datasetOptions.data())));
    if (!dataset) {
      throw CannotWrite(format, messages);
    }
    OGRSpatialReference wgs84 = Wgs84();
    const std::string base = LayerName(layerName);
    // The dataset owns the layers, so these pointers hold only inside this block. Layers are made
    // when the first mark of their kind arrives.
    std::map<GeometryKind, std::pair<OGRLayer*, Columns>> layers;
    auto layerFor = [&](GeometryKind kind) -> std::pair<OGRLayer*, Columns>& {
      // Where the format mixes kinds, every mark is looked up under the one key None and shares a
      // layer of type wkbUnknown, which accepts any geometry. Otherwise three points and a line
      // give two layers, one for each kind.
      if (!format.layerPerKind) kind = GeometryKind::None;
      auto it = layers.find(kind);
      if (it != layers.end()) return it->second;
      const std::string name = format.layerPerKind ? base + KindSuffix(kind) : base;
      OGRLayer* layer = dataset->CreateLayer(name.c_str(), &wgs84,
                                             format.layerPerKind ? LayerType(kind) : wkbUnknown,
                                             const_cast<char**>(layerOptions.data()));
      if (!layer) {
        throw CannotWrite(format, messages);
      }
      return layers.emplace(kind, std::pair(layer, AddColumns(*layer, format))).first->second;
    };
    for (const marks::MarkValues& mark : marks) {
      auto& [layer, columns] = layerFor(marks::KindOf(mark.points));
      bool cut = false;
      AddFeature(*layer, columns, Fitted(format, mark, cut));
      // The name reported is that of the original mark, before it was cut, and a mark is listed
      // once however many of its texts were shortened.
      if (cut) cutMarks.push_back(mark.name);
    }
    // A file without marks still holds its layer, so that it opens.
    if (layers.empty()) layerFor(GeometryKind::Point);
    dataset->FlushCache();
  }
  // Catches what GDAL reported without a failing return value, including during the flush and the
  // close above, so that an incomplete file is not handed back.
  if (messages.Failed()) {
    throw CannotWrite(format, messages);
  }
  return format.zipped ? Zipped(memory, folder) : memory.Take(path);
}

// Keeps each mark until the end, where GDAL writes them all at once.
class GdalWriter : public MarkWriter {
 public:
  GdalWriter(const GdalFormat& format, IconDirs dirs)
      : MarkWriter(std::move(dirs)), format_(format) {}
  // Gives an empty writer of the same format and folders. JoinMore casts its argument to
  // GdalWriter without a check, so it must be given a writer of this class, such as one made here.
  std::unique_ptr<MarkWriter> Fresh() const override {
    return std::make_unique<GdalWriter>(format_, dirs_);
  }

 private:
  void Make(const marks::MarkValues& mark) override { marks_.push_back(mark); }
  void JoinMore(MarkWriter& part) override {
    auto& other = static_cast<GdalWriter&>(part).marks_;
    // The other writer's marks go behind those already held, so parts must be joined in the order
    // their marks are to have in the file.
    std::move(other.begin(), other.end(), std::back_inserter(marks_));
    other.clear();
  }
  void WriteRest(text::ByteSink& file, std::string_view) override {
    file.Write(WriteFile(format_, marks_, layerName_, cutMarks_));
  }

  // A reference, not a copy: the format must outlive the writer and every writer made from it by
  // Fresh.
  const GdalFormat& format_;
  std::vector<marks::MarkValues> marks_;
};

// ---------------------------------------------------------------------------------------------
// Reading

enum class Role { Name, Description, Icon, Scale1, Scale2, Visible, Color1, Color2, Lat, Lon, Wkt };

// A column's role and its rank among the columns of that role: the lowest rank that holds a
// value gives it ("desc" before "cmt", as GPX readers take them).
struct ColumnRole {
  Role role;
  int rank;
};

// Expects the name already lowered by Lower, as the tables hold lower-case keys only. A name
// without a role gives nullopt, and ReadLayer then lists the column in its warning.
std::optional<ColumnRole> RoleOf(const std::string& lowerName, bool coordinateColumns) {
  // Ranks must differ within a role, since ReadLayer keeps one column per rank. "descriptio" is
  // "description" cut to the ten characters that a shapefile's column names can hold.
  static const std::map<std::string, ColumnRole, std::less<>> kRoles{
      {"name", {Role::Name, 0}},
      {"title", {Role::Name, 1}},
      {"description", {Role::Description, 0}},
      {"descr", {Role::Description, 1}},
      {"descriptio", {Role::Description, 2}},
      {"desc", {Role::Description, 3}},
      {"comment", {Role::Description, 4}},
      {"cmt", {Role::Description, 5}},
      {"icon", {Role::Icon, 0}},
      {"picname", {Role::Icon, 1}},
      {"sym", {Role::Icon, 2}},
      {"symbol", {Role::Icon, 3}},
      {"scale1", {Role::Scale1, 0}},
      {"scale2", {Role::Scale2, 0}},
      {"visible", {Role::Visible, 0}},
      {"color1", {Role::Color1, 0}},
      {"colour1", {Role::Color1, 1}},
      {"color2", {Role::Color2, 0}},
      {"colour2", {Role::Color2, 1}},
  };
  // These names count only in formats with coordinate columns; elsewhere a column "x" is reported
  // as not imported. The geometry of a "wkt" column comes from GDAL, so its role serves just to
  // keep it out of that report.
  static const std::map<std::string, ColumnRole, std::less<>> kCoordinates{
      {"lat", {Role::Lat, 0}},       {"latitude", {Role::Lat, 1}}, {"y", {Role::Lat, 2}},
      {"lon", {Role::Lon, 0}},       {"lng", {Role::Lon, 1}},      {"long", {Role::Lon, 2}},
      {"longitude", {Role::Lon, 3}}, {"x", {Role::Lon, 4}},        {"wkt", {Role::Wkt, 0}},
  };
  if (auto it = kRoles.find(lowerName); it != kRoles.end()) return it->second;
  if (coordinateColumns) {
    if (auto it = kCoordinates.find(lowerName); it != kCoordinates.end()) return it->second;
  }
  return std::nullopt;
}

// ASCII letters in lower case, as column names are looked up.
std::string Lower(std::string_view utf8) {
  std::string out(utf8);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The reverse of ColourText for text columns, with or without the leading #. Anything but exactly
// six or eight hexadecimal digits gives no colour instead of a guessed one.
std::optional<int32_t> ColourOf(const OGRFeature& feature, int column) {
  if (column < 0 || !feature.IsFieldSetAndNotNull(column)) return std::nullopt;
  const OGRFieldType type = feature.GetFieldDefnRef(column)->GetType();
  // An integer column is taken as the stored value itself, not as digits of a colour. The cast
  // keeps the low 32 bits, so 4278190335 (0xFF0000FF) becomes -16776961, the same bits in signed
  // form.
  if (type == OFTInteger || type == OFTInteger64) {
    return static_cast<int32_t>(feature.GetFieldAsInteger64(column));
  }
  std::string_view t = TrimBlanks(feature.GetFieldAsString(column));
  if (t.starts_with('#')) t.remove_prefix(1);
  if (t.size() != 6 && t.size() != 8) return std::nullopt;
  uint32_t rgba = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), rgba, 16);
  if (ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
  // Six digits are moved up to make room for an alpha of zero, so both lengths are split alike.
  // "FF8000" becomes 0xFF800000, and the bytes are then turned round to 0x000080FF.
  if (t.size() == 6) rgba <<= 8;
  const uint32_t r = rgba >> 24, g = (rgba >> 16) & 0xFF, b = (rgba >> 8) & 0xFF, a = rgba & 0xFF;
  return static_cast<int32_t>(r | (g << 8) | (b << 16) | (a << 24));
}

// Goes through the text so that integer and text columns are judged alike. The whole text must be
// a number within 32 bits: "12" is taken, while "12.5", "12 m" and "2147483648" give nullopt.
std::optional<int32_t> IntegerOf(const OGRFeature& feature, int column) {
  if (column < 0 || !feature.IsFieldSetAndNotNull(column)) return std::nullopt;
  const std::string_view t = TrimBlanks(feature.GetFieldAsString(column));
  int32_t value = 0;
  auto [ptr, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
  if (t.empty() || ec != std::errc() || ptr != t.data() + t.size()) return std::nullopt;
  return value;
}

// Takes the usual spellings in either case, so "Yes" and "TRUE" are true. Any other text gives
// nullopt, which leaves the visibility unknown and not false.
std::optional<bool> BooleanOf(const OGRFeature& feature, int column) {
  if (column < 0 || !feature.IsFieldSetAndNotNull(column)) return std::nullopt;
  const std::string t = Lower(TrimBlanks(feature.GetFieldAsString(column)));
  if (t == "1" || t == "true" || t == "yes" || t == "t" || t == "y") return true;
  if (t == "0" || t == "false" || t == "no" || t == "f" || t == "n") return false;
  return std::nullopt;
}

// A coordinate that GDAL read, as the nearest stored value to its shortest decimal text.
std::string DecimalText(double value) {
  if (!std::isfinite(value)) return "nan";
  // The shortest form of a double needs far fewer than 64 characters, so to_chars cannot run out
  // of room and its error code needs no check.
  char buffer[64];
  auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
  return std::string(buffer, ptr);
}

// A decimal with a full stop or a comma.
std::string WithFullStop(std::string_view text) {
  std::string out(TrimBlanks(text));
  std::replace(out.begin(), out.end(), ',', '.');
  return out;
}

struct LayerCounts {
  int split = 0;  // multi-part geometries
  int parts = 0;  // the marks they gave
  int holes = 0;
  int heights = 0;  // geometries with heights
  int unreadable = 0;
};

// The marks of one geometry: a collection gives one per part, a curve its linear form.
void GeometryMarks(const OGRGeometry& geometry, std::vector<marks::TArrayExtended>& out,
                   LayerCounts& counts, PointCheck& check) {
  auto add = [&](const OGRSimpleCurve& curve, bool ring) {
    marks::TArrayExtended points;
    for (int i = 0; i < curve.getNumPoints(); ++i) {
      TMarkPoint p;
      const PointCheck c = MakePoint(DecimalText(curve.getX(i)), DecimalText(curve.getY(i)), p);
      // Only the first problem is kept, for this curve and all other parts of the geometry, so a
      // later good point cannot hide it. The point is added either way.
      if (check == PointCheck::Ok) check = c;
      points.push_back(p);
    }
    if (ring) CloseRing(points);
    out.push_back(std::move(points));
  };
  // Flattening strips the Z and M flags from the type, so that a point with a height still
  // compares equal to wkbPoint below.
  const OGRwkbGeometryType type = wkbFlatten(geometry.getGeometryType());
  // Multi-points, multi-lines and multi-polygons are subtypes of the collection, so this branch
  // serves them too, and the recursion also takes apart collections inside collections.
  if (OGR_GT_IsSubClassOf(type, wkbGeometryCollection)) {
    const auto& collection = *geometry.toGeometryCollection();
    for (const OGRGeometry* part : collection) GeometryMarks(*part, out, counts, check);
    return;
  }
  if (type == wkbPoint) {
    const OGRPoint& point = *geometry.toPoint();
    if (point.IsEmpty()) return;
    TMarkPoint p;
    const PointCheck c = MakePoint(DecimalText(point.getX()), DecimalText(point.getY()), p);
    if (check == PointCheck::Ok) check = c;
    out.push_back({p});
    return;
  }
  if (OGR_GT_IsCurve(type) || OGR_GT_IsSurface(type)) {
    if (type != wkbLineString && type != wkbPolygon && type != wkbLinearRing) {
      std::unique_ptr<OGRGeometry> linear(geometry.getLinearGeometry());
      if (linear) GeometryMarks(*linear, out, counts, check);
      return;
    }
  }
  if (type == wkbLineString || type == wkbLinearRing) {
    add(*geometry.toSimpleCurve(), false);
    return;
  }
  if (type == wkbPolygon) {
    const OGRPolygon& polygon = *geometry.toPolygon();
    if (polygon.IsEmpty() || !polygon.getExteriorRing()) return;
    // A mark holds a single outline, so only the outer ring becomes one; the inner rings are
    // counted for the warning that ReadLayer adds.
    counts.holes += polygon.getNumInteriorRings();
    add(*polygon.getExteriorRing(), true);
  }
}

void ReadLayer(const GdalFormat& format, OGRLayer& layer, ImportedFile& file) {
  const std::string layerName = layer.GetName();
  const text::Message where(text::Form("layer \"%1\""), {layerName});
  OGRFeatureDefn& definition = *layer.GetLayerDefn();
  // Each role's columns, best first.
  std::map<Role, std::map<int, int>> ranked;
  std::vector<std::string> unknown;
  for (int i = 0; i < definition.GetFieldCount(); ++i) {
    const char* name = definition.GetFieldDefn(i)->GetNameRef();
    const std::optional<ColumnRole> role = RoleOf(Lower(name), format.coordinateColumns);
    // The first column of a given role and rank wins. If a file has both "Name" and "NAME", the
    // second finds rank 0 taken and goes to the columns not imported.
    if (role && !ranked[role->role].count(role->rank)) {
      ranked[role->role][role->rank] = i;
    } else {
      unknown.emplace_back(name);
    }
  }
  std::map<Role, std::vector<int>> columns;
  for (const auto& [role, byRank] : ranked) {
    // The inner map is ordered by rank, so the list comes out best first: with "cmt" and "desc"
    // present, "desc" (3) stands before "cmt" (5). No list is ever empty, which the call of
    // front() below relies on.
    for (const auto& [rank, index] : byRank) columns[role].push_back(index);
  }
  auto column = [&](Role role) {
    auto it = columns.find(role);
    return it == columns.end() ? -1 : it->second.front();
  };
  const bool hasGeometry = definition.GetGeomFieldCount() > 0;
  const bool latLon = format.coordinateColumns && column(Role::Lat) >= 0 && column(Role::Lon) >= 0;
  if (!hasGeometry && !latLon) {
    throw ImportFormatError(
        format.coordinateColumns
            ? text::Message(text::Form("the file has no WKT column and no latitude and "
                                       "longitude columns"))
            : text::Message(text::Form("%1 has no geometry"), {where}));
  }

  std::unique_ptr<OGRCoordinateTransformation> transform;
  if (hasGeometry && !latLon) {
    const OGRSpatialReference* source = definition.GetGeomFieldDefn(0)->GetSpatialRef();
    const OGRSpatialReference wgs84 = Wgs84();
    // A layer that names no coordinate system, or WGS 84 itself, is read as it stands, without a
    // transformation.
    if (source && !source->IsSame(&wgs84)) {
      OGRSpatialReference from(*source);
      // Without this, a system defined with latitude or northing first would have its axes
      // swapped, while the geometries hold x first.
      from.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
      transform.reset(OGRCreateCoordinateTransformation(&from, &wgs84));
      if (!transform) {
        throw ImportFormatError(text::Message(
            text::Form("the coordinate system of %1 cannot be transformed to WGS 84"), {where}));
      }
    }
  }

  LayerCounts counts;
  layer.ResetReading();
  int row = 0;
  // GetNextFeature hands over ownership of each feature, and reset frees the previous one, so only
  // one is held at a time.
  for (std::unique_ptr<OGRFeature> feature(layer.GetNextFeature()); feature;
       feature.reset(layer.GetNextFeature())) {
    ++row;
    ImportedMark mark;
    // The first column of the role that holds a text.
    auto text = [&](Role role, std::string& to) {
      // Stores the text in the code page through the second parameter and returns the UTF-8
      // original, which is needed for naming the mark in messages. Empty and null cells are passed
      // over in favour of the next ranked column.
      auto it = columns.find(role);
      if (it == columns.end()) return std::string();
      for (int c : it->second) {
        if (!feature->IsFieldSetAndNotNull(c)) continue;
        const std::string utf8 = feature->GetFieldAsString(c);
        if (utf8.empty()) continue;
        to = text::Utf8ToCodePage(utf8, mark.lostCharacters);
        return utf8;
      }
      return std::string();
    };
    std::string utf8Name = text(Role::Name, mark.name);
    text(Role::Description, mark.description);
    text(Role::Icon, mark.iconName);
    // Scales, visibility and colours come from the best ranked column of their role alone, without
    // going on to the next when a cell is empty.
    mark.scale1 = IntegerOf(*feature, column(Role::Scale1));
    mark.scale2 = IntegerOf(*feature, column(Role::Scale2));
    mark.visible = BooleanOf(*feature, column(Role::Visible));
    mark.color1 = ColourOf(*feature, column(Role::Color1));
    mark.color2 = ColourOf(*feature, column(Role::Color2));
    if (utf8Name.empty() && format.coordinateColumns) utf8Name = "row " + std::to_string(row + 1);

    PointCheck check = PointCheck::Ok;
    std::vector<marks::TArrayExtended> parts;
    OGRGeometry* geometry = feature->GetGeometryRef();
    // A geometry that GDAL supplies for the row goes before the latitude and longitude columns;
    // these are used only for rows without one.
    if (latLon && !geometry) {
      TMarkPoint p;
      check = MakePoint(WithFullStop(feature->GetFieldAsString(column(Role::Lon))),
                        WithFullStop(feature->GetFieldAsString(column(Role::Lat))), p);
      parts.push_back({p});
    } else if (geometry) {
      if (OGR_GT_HasZ(geometry->getGeometryType())) ++counts.heights;
      if (transform && geometry->transform(transform.get()) != OGRERR_NONE) {
        check = PointCheck::Unreadable;
      } else {
        GeometryMarks(*geometry, parts, counts, check);
      }
    } else if (format.coordinateColumns) {
      // In a table a row without a position counts as unreadable. In the other formats a feature
      // without a geometry keeps the check at Ok and goes on with no points.
      check = PointCheck::Unreadable;
    }
    if (parts.size() > 1) {
      ++counts.split;
      counts.parts += static_cast<int>(parts.size());
    }
    // An empty part is put in so that every feature reaches AddMark at least once, together with
    // its check, instead of vanishing silently.
    if (parts.empty()) parts.emplace_back();
    for (marks::TArrayExtended& points : parts) {
      // Each part gets a copy of all the fields, so the marks split from one geometry share name,
      // icon, colours and the same check.
      ImportedMark part = mark;
      part.points = std::move(points);
      AddMark(file, std::move(part), utf8Name, check);
    }
  }
  using text::Form;
  // Each count in its own words, singular or plural.
  auto counted = [](int n, Form one, Form many) {
    return text::Message(n == 1 ? one : many, {std::to_string(n)});
  };
  // Counts geometries and resulting marks separately: one feature of three parts and one of two
  // are reported as 2 geometries split into 5 marks.
  if (counts.split > 0) {
    file.warnings.push_back(text::Message(
        Form("%1: %2 split into %3."), {where,
                                        counted(counts.split, Form("%1 multi-part geometry was"),
                                                Form("%1 multi-part geometries were")),
                                        counted(counts.parts, Form("%1 mark"), Form("%1 marks"))}));
  }
  if (counts.holes > 0) {
    file.warnings.push_back(
        text::Message(Form("%1: %2 dropped."),
                      {where, counted(counts.holes, Form("%1 hole was"), Form("%1 holes were"))}));
  }
  if (counts.heights > 0) {
    file.warnings.push_back(text::Message(
        Form("%1: the heights of %2 dropped."),
        {where, counted(counts.heights, Form("%1 geometry were"), Form("%1 geometries were"))}));
  }
  if (!unknown.empty()) {
    std::string list;
    for (const std::string& name : unknown) list += (list.empty() ? "" : ", ") + name;
    file.warnings.push_back(text::Message(
        Form("%1: %2 not imported: %3."),
        {where,
         counted(static_cast<int>(unknown.size()), Form("%1 column was"), Form("%1 columns were")),
         list}));
  }
}

}  // namespace

std::unique_ptr<MarkWriter> NewWriter(const GdalFormat& format, IconDirs dirs) {
  return std::make_unique<GdalWriter>(format, std::move(dirs));
}

ImportedFile Read(const GdalFormat& format, std::string_view bytes, std::string_view layerName) {
  StartGdal();
  GdalMessages messages;
  MemoryFolder memory;
  memory.Put(format.fileName, bytes);
  // The error is built at the moment of the call, so it carries GDAL's latest message. Forms with
  // only %1 leave that message out.
  auto notOfFormat = [&](text::Form form) {
    return ImportFormatError(text::Message(form, {text::Message(format.what), messages.Suffix()}));
  };
  auto unreadable = [&] {
    return ImportFormatError(text::Message(text::Form("GDAL cannot read the file as %1%2"),
                                           {text::Message(format.what), messages.Suffix()}));
  };

  std::vector<std::string> paths;
  if (format.zipped) {
    const std::string archive = "/vsizip/" + memory.Path() + format.fileName;
    // The listing goes through all folders of the archive, so shapefiles in subfolders are found
    // as well. Null means that GDAL could not list the file as an archive.
    char** entries = VSIReadDirRecursive(archive.c_str());
    if (!entries) throw notOfFormat(text::Form("the file is not %1 (not a zip archive)"));
    for (char** e = entries; *e; ++e) {
      if (text::EndsWithIgnoringCase(*e, ".shp")) paths.push_back(archive + "/" + *e);
    }
    CSLDestroy(entries);
    // Sorted paths make the order of the imported marks independent of the order in which the
    // archive was packed.
    std::sort(paths.begin(), paths.end());
    if (paths.empty()) {
      throw notOfFormat(text::Form("the file is not %1 (the archive holds no .shp file)"));
    }
  } else {
    paths.push_back(memory.Path() + format.fileName);
  }

  // Limits GDAL to the driver of the chosen format, so a file of another registered format is
  // refused instead of being read under the wrong name.
  const char* const allowed[] = {format.driver, nullptr};
  // Without type detection the CSV columns arrive as text, so ColourOf sees "123456" as six
  // hexadecimal digits and not as a stored integer.
  const char* const csvOptions[] = {"SEPARATOR=AUTO", "AUTODETECT_TYPE=NO", nullptr};
  ImportedFile file;
  // An empty layer name asks for all layers, so there is nothing to miss; otherwise the flag is
  // set once a layer of exactly that name turns up in one of the datasets.
  bool found = layerName.empty();
  for (const std::string& path : paths) {
    Dataset dataset(static_cast<GDALDataset*>(
        GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY, allowed,
                   format.coordinateColumns ? csvOptions : nullptr, nullptr)));
    if (!dataset) throw notOfFormat(text::Form("the file is not %1%2"));
    // What GDAL failed to read of a file it opened, such as a coordinate system it does not
    // know, would leave the marks misplaced.
    if (messages.Failed()) {
      throw unreadable();
    }
    for (OGRLayer* layer : dataset->GetLayers()) {
      if (!layerName.empty() && layer->GetName() != layerName) continue;
      found = true;
      ReadLayer(format, *layer, file);
      // GDAL ends the reading of a layer early by returning no feature, just as at its proper end.
      // Only the recorded failure tells the two apart, and it rejects the whole file instead of
      // returning part of the marks.
      if (messages.Failed()) {
        throw unreadable();
      }
    }
  }
  if (!found) {
    throw ImportFormatError(
        text::Message(text::Form("the file has no layer \"%1\""), {std::string(layerName)}));
  }
  return file;
}

}  // namespace orvenna::exchange::gdal
