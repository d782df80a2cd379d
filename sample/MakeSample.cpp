// Writes the bundled sample catalogue: Categorymarks.sml, marks.sml and MarksIcons/*.png.
//   orvenna_make_sample OUTPUT_DIR

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "orvenna/catalogue/Icons.h"
#include "orvenna/catalogue/Schema.h"
#include "orvenna/datapacket/Datapacket.h"
#include "orvenna/recordset/StoredTable.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Extended80.h"
#include "orvenna/text/Files.h"

namespace {

using orvenna::catalogue::RgbaImage;

// A small deterministic generator, so that every build writes the same bytes.
class Lcg {
 public:
  // Multiplies and adds modulo 2^64 by unsigned wraparound, then keeps the top 31 bits, because
  // the low bits of such a generator repeat after short cycles. The result runs from 0 to
  // 2147483647.
  uint32_t Next() {
    state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<uint32_t>(state_ >> 33);
  }
  // Dividing by 2^31 turns a draw into a fraction from 0 up to but not including 1. A draw of
  // 1073741824 is 0.5, so Uniform(0.7, 1.0) gives 0.85.
  double Uniform(double low, double high) { return low + (high - low) * (Next() / 2147483648.0); }
  // n must be above zero, since the remainder by 0 is undefined. Below(5) gives 0 to 4.
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }

 private:
  // Each draw advances this state, so adding or removing one in Marks() shifts the draws after it,
  // and with them corners, positions and the final order of the marks.
  uint64_t state_ = 20070315;
};

// ---- icons ---------------------------------------------------------------------------------

struct Rgba {
  // Colours given with three values are opaque; a fourth value sets the alpha.
  uint8_t r, g, b, a = 255;
};

// A square RGBA picture held row by row, four bytes a pixel. The shapes reach the pixels through
// Put, and a later shape replaces what an earlier one left there, so the order of calls decides
// what stays visible.
class Canvas {
 public:
  static constexpr int kSize = 16;
  // 16 * 16 * 4 = 1024 zero bytes: pixels that no shape touches stay fully transparent.
  Canvas() { image_.width = image_.height = kSize, image_.pixels.assign(kSize * kSize * 4, 0); }

  void Put(int x, int y, Rgba c) {
    // Rect and Line pass their coordinates on unchecked, so this test is what keeps a shape that
    // runs over the edge from writing outside the buffer.
    if (x < 0 || y < 0 || x >= kSize || y >= kSize) return;
    // Pixel (3, 2) starts at byte (2 * 16 + 3) * 4 = 140.
    uint8_t* p = &image_.pixels[static_cast<size_t>((y * kSize + x) * 4)];
    // The alpha is stored, not blended: a translucent colour over an opaque one leaves a
    // translucent pixel.
    p[0] = c.r, p[1] = c.g, p[2] = c.b, p[3] = c.a;
  }
  // Both corners are included: Rect(7, 1, 8, 14) is 2 pixels wide and 14 high. Corners given in
  // reverse order draw nothing.
  void Rect(int x0, int y0, int x1, int y1, Rgba c) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) Put(x, y, c);
  }
  // Distances are measured from pixel centres, hence the 0.5. That makes a disc around (8, 8)
  // symmetrical on the 16-pixel canvas: with radius 7 its middle rows fill columns 1 to 14.
  void Disc(double cx, double cy, double radius, Rgba c) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x)
        if (std::hypot(x + 0.5 - cx, y + 0.5 - cy) <= radius) Put(x, y, c);
  }
  void Ring(double cx, double cy, double radius, double width, Rgba c) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
        // The width is taken inwards from the radius and both limits count: radius 7 and width 2
        // keep distances from 5 to 7. A width as large as the radius fills the whole disc.
        if (d <= radius && d >= radius - width) Put(x, y, c);
      }
  }
  void Triangle(double ax, double ay, double bx, double by, double cx, double cy, Rgba c) {
    // The cross product of the edge p-q with the vector from p to the point. Its sign tells on
    // which side of the edge the point lies, and zero means on the line through it.
    auto side = [](double px, double py, double qx, double qy, double x, double y) {
      return (qx - px) * (y - py) - (qy - py) * (x - px);
    };
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        double px = x + 0.5, py = y + 0.5;
        double d1 = side(ax, ay, bx, by, px, py), d2 = side(bx, by, cx, cy, px, py),
               d3 = side(cx, cy, ax, ay, px, py);
        // A point inside has no two edges with opposite signs, whichever way round the corners are
        // listed. For the camp.png tent, the centre (8.5, 8.5) gives -51.5, -77 and -39.5 and is
        // painted; (0.5, 2.5) gives 86.5 and -161 and is left out. Zeros count for neither sign,
        // so pixels on an edge are painted.
        bool negative = d1 < 0 || d2 < 0 || d3<0, positive = d1> 0 || d2 > 0 || d3 > 0;
        if (!(negative && positive)) Put(x, y, c);
      }
  }
  void Line(int x0, int y0, int x1, int y1, Rgba c) {
    // One step per pixel along the longer axis leaves no gaps. From (1, 14) to (6, 6) that is 8
    // steps and 9 pixels; the fifth, at t = 0.5, rounds (3.5, 10) to (4, 10).
    int steps = std::max(std::abs(x1 - x0), std::abs(y1 - y0));
    for (int i = 0; i <= steps; ++i) {
      // When both ends coincide there are no steps; t is set to 0 to avoid 0 / 0, and the single
      // pixel is still drawn.
      double t = steps == 0 ? 0 : static_cast<double>(i) / steps;
      Put(static_cast<int>(std::lround(x0 + (x1 - x0) * t)),
          static_cast<int>(std::lround(y0 + (y1 - y0) * t)), c);
    }
  }
  // The reference points into this canvas and must not outlive it.
  const RgbaImage& Image() const { return image_; }

 private:
  RgbaImage image_;
};

constexpr Rgba kWhite{255, 255, 255}, kGold{212, 160, 23}, kBlue{30, 90, 200},
    kLightBlue{90, 160, 230, 230}, kGreen{40, 140, 60}, kRed{200, 30, 30}, kOrange{240, 140, 20},
    kGrey{110, 110, 120}, kBrown{120, 80, 40}, kPurple{130, 50, 160}, kNavy{20, 40, 100},
    kShadow{0, 0, 0, 90};

struct Icon {
  const char* name;
  void (*draw)(Canvas&);
};

// Marks() refers to these pictures by file name, so a name changed here has to change there too.
// The lambdas capture nothing, which is what lets them convert to the plain function pointer.
const Icon kIcons[] = {
    {"church.png",
     [](Canvas& c) {
       c.Rect(7, 1, 8, 14, kGold);
       c.Rect(3, 4, 12, 5, kGold);
       c.Rect(5, 10, 10, 10, kGold);
     }},
    {"museum.png",
     [](Canvas& c) {
       c.Triangle(1, 5, 8, 0.5, 15, 5, kBrown);
       for (int x : {3, 7, 11}) c.Rect(x, 6, x + 1, 12, kGrey);
       c.Rect(1, 13, 14, 14, kBrown);
     }},
    {"bridge.png",
     [](Canvas& c) {
       c.Rect(0, 6, 15, 7, kGrey);
       c.Ring(8, 14, 7, 2, kGrey);
       // Painted last so that the water covers the lower part of the arch, rows 12 to 15.
       c.Rect(0, 12, 15, 15, kLightBlue);
     }},
    {"lake.png",
     [](Canvas& c) {
       c.Disc(8, 8, 7, kLightBlue);
       c.Line(4, 7, 7, 7, kWhite);
       c.Line(8, 10, 12, 10, kWhite);
     }},
    {"park.png",
     [](Canvas& c) {
       c.Triangle(8, 0.5, 2, 11, 14, 11, kGreen);
       c.Rect(7, 11, 8, 15, kBrown);
     }},
    {"route.png",
     [](Canvas& c) {
       c.Line(1, 14, 6, 6, kPurple);
       c.Line(6, 6, 10, 10, kPurple);
       c.Line(10, 10, 14, 1, kPurple);
       c.Disc(1.5, 14.5, 1.5, kPurple);
       c.Disc(14.5, 1.5, 1.5, kPurple);
     }},
    {"fuel.png",
     [](Canvas& c) {
       c.Rect(2, 2, 10, 15, kRed);
       c.Rect(4, 4, 8, 7, kWhite);
       c.Line(11, 5, 13, 7, kGrey);
       c.Line(13, 7, 13, 13, kGrey);
     }},
    {"food.png",
     [](Canvas& c) {
       c.Disc(8, 8, 7.5, kOrange);
       c.Disc(8, 8, 5, kWhite);
       c.Ring(8, 8, 3.5, 1, kOrange);
     }},
    {"info.png",
     [](Canvas& c) {
       c.Disc(8, 8, 7.5, kBlue);
       c.Rect(7, 3, 8, 4, kWhite);
       c.Rect(7, 6, 8, 12, kWhite);
     }},
    {"pier.png",
     [](Canvas& c) {
       c.Rect(7, 1, 8, 13, kNavy);
       c.Rect(4, 3, 11, 4, kNavy);
       c.Ring(8, 9, 5, 1.5, kNavy);
     }},
    {"peak.png",
     [](Canvas& c) {
       c.Triangle(6, 2, 0.5, 15, 13, 15, kBrown);
       c.Triangle(11, 6, 7, 15, 15.5, 15, kGrey);
       // The white cap shares the apex (6, 2) with the brown triangle and has to come after it, or
       // it would be painted over.
       c.Triangle(6, 2, 4.5, 5.5, 7.5, 5.5, kWhite);
     }},
    {"camp.png",
     [](Canvas& c) {
       c.Triangle(8, 2, 1, 14, 15, 14, kGreen);
       c.Triangle(8, 7, 6, 14, 10, 14, kShadow);
     }},
    {"fort.png",
     [](Canvas& c) {
       c.Rect(2, 5, 13, 14, kGrey);
       for (int x : {2, 6, 10}) c.Rect(x, 2, x + 1, 4, kGrey);
       c.Rect(12, 2, 13, 4, kGrey);
       c.Rect(6, 10, 9, 14, kNavy);
     }},
};

// ---- catalogue -----------------------------------------------------------------------------

struct Point {
  double lon, lat;
};

enum class Shape { Point, Line, Polygon };

// Packs each point into 24 bytes: longitude and latitude as 10-byte extended values, then four
// zero bytes. A bridge with two points gives 48 bytes, and an empty list gives an empty string.
std::string Geometry(const std::vector<Point>& points) {
  std::string blob;
  for (const Point& p : points) {
    auto lon = orvenna::text::Extended80::FromDouble(p.lon);
    auto lat = orvenna::text::Extended80::FromDouble(p.lat);
    // The length is passed explicitly because the bytes may contain zeros, which would end a C
    // string early.
    blob.append(reinterpret_cast<const char*>(lon.bytes), 10);
    blob.append(reinterpret_cast<const char*>(lat.bytes), 10);
    blob.append(4, '\0');
  }
  return blob;
}

// A closed ring of n corners around a centre (the last point repeats the first).
std::vector<Point> Ring(Point centre, double radius, int corners, Lcg& rng) {
  std::vector<Point> ring;
  // A degree of longitude shrinks with the cosine of the latitude. Dividing by it keeps the ring
  // round on the ground: at 60 degrees the cosine is 0.5, so the longitude offsets are doubled.
  const double squash = std::cos(centre.lat * M_PI / 180);
  for (int i = 0; i < corners; ++i) {
    double angle = 2 * M_PI * i / corners;
    // One draw per corner puts it at 70 to 100 percent of the radius. As the angles only increase,
    // a ring of three or more corners has an uneven outline but does not cross itself.
    double r = radius * rng.Uniform(0.7, 1.0);
    ring.push_back({centre.lon + r * std::cos(angle) / squash, centre.lat + r * std::sin(angle)});
  }
  // Needs at least one corner, since front() of an empty vector is undefined. A ring of 6 corners
  // comes back as 7 points.
  ring.push_back(ring.front());
  return ring;
}

struct Category {
  const char* name;  // UTF-8 here, Windows-1251 in the file
  bool visible;
  // An empty limit is not the same as 0: CategoriesTable() skips the setter for an empty one, but
  // writes a 0.
  std::optional<int> afterScale, beforeScale;
};

// The position in this list, counted from 1, becomes the category's id, and Marks() uses those ids
// as plain numbers. New entries belong at the end, as one inserted earlier would move marks to
// other categories. No mark uses 7, so that category stays empty.
const Category kCategories[] = {
    {"Храмы и соборы", true, 3, 19},
    {"Museums & palaces", true, 5, 17},
    {"Мосты", true, 8, 19},
    {"Озёра", true, 2, 15},
    {"Routes \"on foot\"", false, {}, {}},
    {"Парки и сады", true, 6, 18},
    {"Пустая категория", false, 0, 0},
    {"Service & misc. / Разное", true, 10, 19},
};

struct Mark {
  std::string name;  // UTF-8
  std::string description;
  // No points for a mark without a position, one for a place, an open list for a bridge or route,
  // and a closed ring for a lake or park.
  std::vector<Point> points;
  std::string icon;
  int category;
  int32_t color1, color2;
  bool visible = true;
  // Leaves both scale columns unset in MarksTable().
  bool nullScales = false;
};

struct Place {
  const char* name;
  double lon, lat;
};

const Place kChurches[] = {
    {"Исаакиевский собор", 30.3061, 59.9341},
    {"Казанский собор", 30.3245, 59.9343},
    {"Спас на Крови", 30.3289, 59.9400},
    {"Смольный собор", 30.3952, 59.9490},
    {"Петропавловский собор", 30.3166, 59.9502},
    {"Никольский морской собор", 30.3008, 59.9229},
    {"Троице-Измайловский собор", 30.3075, 59.9164},
    {"Морской собор, Кронштадт", 29.7767, 59.9916},
    {"Feodorovsky Cathedral", 30.3581, 59.9236},
    {"Chesme Church", 30.3300, 59.8695},
    {"Владимирский собор", 30.3476, 59.9276},
    {"Сампсониевский собор", 30.3396, 59.9671},
};

const Place kMuseums[] = {
    {"Эрмитаж", 30.3146, 59.9398},
    {"State Russian Museum", 30.3326, 59.9386},
    {"Петергоф, Большой дворец", 29.9086, 59.8850},
    {"Catherine Palace, Pushkin", 30.3956, 59.7163},
    {"Павловский дворец", 30.4534, 59.6860},
    {"Gatchina Palace", 30.1081, 59.5633},
    {"Kunstkamera", 30.3045, 59.9415},
    {"Menshikov Palace", 30.2975, 59.9393},
    {"Ораниенбаум", 29.7497, 59.9158},
    {"Konstantinovsky Palace, Strelna", 30.0617, 59.8567},
    {"Юсуповский дворец", 30.2985, 59.9294},
    {"Шереметевский дворец", 30.3446, 59.9367},
    {"Крейсер «Аврора»", 30.3383, 59.9553},
    {"Форт «Константин»", 29.7030, 59.9960},
};

struct Span {
  const char* name;
  std::vector<Point> points;
};

const Span kBridges[] = {
    {"Дворцовый мост", {{30.3086, 59.9420}, {30.3112, 59.9402}}},
    {"Троицкий мост", {{30.3275, 59.9510}, {30.3281, 59.9455}}},
    {"Литейный мост", {{30.3489, 59.9538}, {30.3491, 59.9495}}},
    {"Большеохтинский мост", {{30.3990, 59.9432}, {30.4050, 59.9407}}},
    {"Благовещенский мост", {{30.2895, 59.9355}, {30.2893, 59.9336}}},
    {"Birzhevoy Bridge", {{30.3055, 59.9462}, {30.3071, 59.9483}}},
    {"Tuchkov Bridge", {{30.2885, 59.9505}, {30.2900, 59.9530}}},
    {"Alexander Nevsky Bridge", {{30.3930, 59.9265}, {30.3980, 59.9258}, {30.4030, 59.9250}}},
    {"Volodarsky Bridge", {{30.4570, 59.8790}, {30.4700, 59.8760}}},
    {"Ушаковский мост", {{30.3000, 59.9800}, {30.3030, 59.9830}}},
};

const Span kRoutes[] = {
    {"Невский проспект",
     {{30.3130, 59.9362}, {30.3300, 59.9350}, {30.3600, 59.9315}, {30.3880, 59.9240}}},
    {"Дамба: Кронштадт",
     {{29.6900, 60.0500}, {29.7200, 60.0000}, {29.7500, 59.9800}, {29.7800, 59.9200}}},
    {"Embankment walk",
     {{30.2950, 59.9380}, {30.3150, 59.9410}, {30.3350, 59.9470}, {30.3500, 59.9510}}},
    {"Road to Peterhof",
     {{30.2600, 59.8500}, {30.1000, 59.8600}, {29.9500, 59.8800}, {29.9100, 59.8850}}},
    {"Moskovsky Prospekt",
     {{30.3180, 59.9200}, {30.3200, 59.8900}, {30.3210, 59.8500}, {30.3240, 59.8300}}},
    {"Пушкин — Павловск", {{30.3956, 59.7163}, {30.4200, 59.7000}, {30.4534, 59.6860}}},
    {"Ring road, north", {{30.2000, 60.0500}, {30.3500, 60.0800}, {30.5000, 60.0300}}},
    {"Канал Грибоедова",
     {{30.3289, 59.9400}, {30.3240, 59.9330}, {30.3150, 59.9270}, {30.2990, 59.9230}}},
};

const Place kLakes[] = {
    {"Разлив", 29.955, 60.085},
    {"Суздальские озёра", 30.310, 60.060},
    {"Lakhtinsky Razliv", 30.180, 60.000},
    {"Lake Dolgoye", 30.250, 60.020},
    {"Ладожское озеро", 31.500, 60.800},
    {"Копанское озеро", 28.950, 59.750},
    {"Lake Glubokoye", 29.470, 60.240},
    {"Озеро Красавица", 29.550, 60.260},
};
// Radii in degrees of latitude, matched to kLakes by index. The loop in Marks() runs over the
// length of kLakes, so a lake added there needs a radius here, or the read goes past the end.
const double kLakeRadius[] = {0.012, 0.008, 0.015, 0.005, 0.45, 0.03, 0.02, 0.01};

const Place kParks[] = {
    {"Летний сад", 30.3359, 59.9446},
    {"Mikhailovsky Garden", 30.3320, 59.9400},
    {"Таврический сад", 30.3740, 59.9460},
    {"Елагин остров", 30.2600, 59.9790},
    {"Primorsky Victory Park", 30.2360, 59.9710},
    {"Александровский парк", 30.3160, 59.9545},
    {"Парк Сосновка", 30.3500, 60.0200},
    {"Шуваловский парк", 30.3000, 60.0600},
    {"Babolovsky Park", 30.3640, 59.7100},
    {"Sergievka", 29.8400, 59.8900},
    {"Удельный парк", 30.3150, 60.0150},
    {"Moscow Victory Park", 30.3340, 59.8680},
};

// Several lines, and every character that the table files escape.
std::string Description(const std::string& name, int n) {
  static const char* const kNotes[] = {
      "Open 10:00-18:00; closed on Mondays.",
      "Tickets: adults > 18 & students \"free\".",
      "Guide's note: 'quiet in the morning'.",
      "Photos: C:\\marks\\spb\\",
      "Тел.\t+7 812 000-00-00",
      "Рядом: кафе <Уют> & парковка.",
      "Best seen from the water.",
      "Вход свободный.",
  };
  // n must not be negative, as it indexes the eight notes by its remainder.
  std::string d = name + "\r\n" + kNotes[n % 8];
  // Every third text gets a second note, three places further on, so it differs from the first: n
  // = 9 takes notes 1 and 4.
  if (n % 3 == 0) d += "\r\n" + std::string(kNotes[(n + 3) % 8]);
  return d;
}

// Red goes in the lowest byte: Colour(212, 160, 23) is 212 + 160 * 256 + 23 * 65536 = 1548500.
// Each part must lie within 0 to 255, or it spills into its neighbour.
int32_t Colour(int r, int g, int b) { return r | (g << 8) | (b << 16); }

std::vector<Mark> Marks() {
  Lcg rng;
  std::vector<Mark> marks;
  // Runs on across the groups, so that the choice of notes keeps rotating and does not restart
  // with each group.
  int n = 0;
  for (const Place& p : kChurches) {
    marks.push_back({p.name,
                     Description(p.name, n++),
                     {{p.lon, p.lat}},
                     "church.png",
                     1,
                     Colour(212, 160, 23),
                     Colour(255, 255, 255)});
  }
  for (const Place& p : kMuseums) {
    // A byte search, which is sound for UTF-8 because one character's bytes do not turn up inside
    // another's. It is case-sensitive and matches just the last museum in the list.
    bool fort = std::strstr(p.name, "Форт") != nullptr;
    marks.push_back({p.name,
                     Description(p.name, n++),
                     {{p.lon, p.lat}},
                     fort ? "fort.png" : "museum.png",
                     2,
                     Colour(120, 80, 40),
                     0});
  }
  for (const Span& s : kBridges) {
    marks.push_back(
        {s.name, Description(s.name, n++), s.points, "bridge.png", 3, Colour(110, 110, 120), 0});
  }
  for (size_t i = 0; i < std::size(kLakes); ++i) {
    const Place& p = kLakes[i];
    // The corner count, 6 to 10, is drawn before Ring runs and draws once for each corner.
    marks.push_back({p.name, Description(p.name, n++),
                     Ring({p.lon, p.lat}, kLakeRadius[i], 6 + rng.Below(5), rng), "lake.png", 4,
                     Colour(30, 90, 200), Colour(90, 160, 230)});
  }
  for (const Span& s : kRoutes) {
    marks.push_back(
        {s.name, Description(s.name, n++), s.points, "route.png", 5, Colour(130, 50, 160), 0});
  }
  for (const Place& p : kParks) {
    marks.push_back({p.name, Description(p.name, n++),
                     Ring({p.lon, p.lat}, 0.004 + rng.Uniform(0, 0.004), 5 + rng.Below(4), rng),
                     "park.png", 6, Colour(40, 140, 60), Colour(120, 200, 120)});
  }
  marks.push_back({"Вороньи горы",
                   "Высшая точка округи.\r\n147 m",
                   {{30.1310, 59.7140}},
                   "peak.png",
                   8,
                   Colour(120, 80, 40),
                   0});
  // The empty point list makes MarksTable() skip the geometry and the bounds, and the last value
  // hides the mark.
  marks.push_back({"Point to be surveyed",
                   "No position yet:\r\nask the guide.",
                   {},
                   "info.png",
                   8,
                   0,
                   0,
                   false});
  // Service points spread over the city and its suburbs.
  static const char* const kKinds[][2] = {
      {"АЗС №", "fuel.png"}, {"Cafe ", "food.png"},    {"Информация ", "info.png"},
      {"Pier ", "pier.png"}, {"Кемпинг ", "camp.png"}, {"Fuel station ", "fuel.png"},
  };
  // Fills up to 150 marks. The groups above give 66, so i runs from 1 to 84; marks added above
  // reduce the number of service points, not raise the total.
  for (int i = 1; marks.size() < 150; ++i) {
    // i = 1 picks the second kind and makes "Cafe 1"; i = 6 wraps round to the first.
    const auto& kind = kKinds[i % std::size(kKinds)];
    std::string name = kind[0] + std::to_string(i);
    // Braces evaluate from left to right, so longitude takes the first draw and latitude the
    // second.
    Point at{rng.Uniform(29.70, 30.70), rng.Uniform(59.60, 60.20)};
    Mark m{name, Description(name, n++), {at}, kind[1], 8, Colour(200, 30, 30), 0};
    // Every seventh point is hidden and every eleventh has no scales; i = 77 has both, so the
    // combination occurs too.
    m.visible = i % 7 != 0;
    m.nullScales = i % 11 == 0;
    marks.push_back(std::move(m));
  }
  // Storage order mixes the categories, as years of editing leave it.
  for (size_t i = marks.size() - 1; i > 0; --i) {
    // Each place from the last down to the second is swapped with a random one at or before it,
    // possibly itself. The resulting order fixes the ids, because MarksTable() numbers the marks
    // as they come.
    std::swap(marks[i], marks[static_cast<size_t>(rng.Below(static_cast<int>(i + 1)))]);
  }
  return marks;
}

std::string CodePage(const std::string& utf8) { return orvenna::text::Utf8ToCodePage(utf8); }

orvenna::recordset::StoredTable CategoriesTable() {
  orvenna::recordset::StoredTable table;
  table.columns = orvenna::catalogue::CategoryFileColumns();
  // Taken after the columns are assigned, as the builder writes its values by this layout.
  const auto layout = table.Layout();
  orvenna::recordset::RecordBuilder row(layout);
  int32_t id = 0;
  for (const Category& c : kCategories) {
    // The setters address columns by position, so the numbers 0 to 4 must follow the order of
    // CategoryFileColumns().
    row.SetInt(0, ++id);
    row.SetBytes(1, CodePage(c.name));
    row.SetBool(2, c.visible);
    if (c.afterScale) row.SetInt(3, *c.afterScale);
    if (c.beforeScale) row.SetInt(4, *c.beforeScale);
    table.records.push_back({orvenna::recordset::kStateUnchanged, row.Build()});
  }
  // The next free id: 9 after eight categories.
  table.autoIncValue = id + 1;
  return table;
}

orvenna::recordset::StoredTable MarksTable() {
  using enum orvenna::catalogue::MarkFieldIndex;
  orvenna::recordset::StoredTable table;
  table.columns = orvenna::catalogue::MarkFileColumns();
  const auto layout = table.Layout();
  orvenna::recordset::RecordBuilder row(layout);
  int32_t id = 0;
  // The vector returned by Marks() lives until the loop ends, so the references into it stay
  // valid.
  for (const Mark& m : Marks()) {
    row.SetInt(kMarkId, ++id);
    row.SetBytes(kMarkName, CodePage(m.name));
    row.SetBytes(kMarkDescr, CodePage(m.description));
    if (!m.nullScales) {
      row.SetInt(kMarkScale1, 0);
      row.SetInt(kMarkScale2, 18);
    }
    // On an empty list minmax_element returns the end iterator, which must not be dereferenced.
    if (!m.points.empty()) {
      row.SetBytes(kMarkGeometry, Geometry(m.points));
      // The bounding box comes from the points themselves. The first bridge gives left 30.3086,
      // top 59.9420, right 30.3112 and bottom 59.9402; a single point gives a box of no size.
      auto [west, east] = std::minmax_element(m.points.begin(), m.points.end(),
                                              [](Point a, Point b) { return a.lon < b.lon; });
      auto [south, north] = std::minmax_element(m.points.begin(), m.points.end(),
                                                [](Point a, Point b) { return a.lat < b.lat; });
      row.SetFloat(kMarkLonL, west->lon);
      row.SetFloat(kMarkLatT, north->lat);
      row.SetFloat(kMarkLonR, east->lon);
      row.SetFloat(kMarkLatB, south->lat);
    }
    row.SetInt(kMarkColor1, m.color1);
    row.SetInt(kMarkColor2, m.color2);
    row.SetBool(kMarkVisible, m.visible);
    // Icon names are plain ASCII, so they need no conversion to the code page.
    row.SetBytes(kMarkPicname, m.icon);
    row.SetInt(kMarkCategoryId, m.category);
    table.records.push_back({orvenna::recordset::kStateUnchanged, row.Build()});
  }
  table.autoIncValue = id + 1;
  return table;
}

}  // namespace

int main(int argc, char** argv) {
  // Exit status 2 means wrong usage, 1 a failure while writing and 0 success.
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
    return 2;
  }
  try {
    const std::string dir = std::string(argv[1]) + "/";
    const std::string icons = dir + orvenna::marks::kIconFolder + "/";
    // Creates the output directory along with the icon folder, so it must come before the first
    // write. Folders that already exist are no error.
    std::filesystem::create_directories(icons);
    for (const Icon& icon : kIcons) {
      // A new canvas for each icon, so that nothing of the previous picture shows through.
      Canvas canvas;
      icon.draw(canvas);
      orvenna::text::WriteFileAtomically(icons + icon.name,
                                         orvenna::catalogue::EncodePng(canvas.Image()));
    }
    using orvenna::datapacket::WriteXmlDatapacket;
    orvenna::text::WriteFileAtomically(dir + orvenna::catalogue::kCategoriesFile,
                                       WriteXmlDatapacket(CategoriesTable()));
    // Written last: if this step throws, the icons and the categories file are already in place.
    orvenna::text::WriteFileAtomically(dir + orvenna::catalogue::kMarksFile,
                                       WriteXmlDatapacket(MarksTable()));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "orvenna_make_sample: %s\n", e.what());
    return 1;
  }
  return 0;
}
