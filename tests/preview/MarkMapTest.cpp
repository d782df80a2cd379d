// What the map page is told of the marks, and its settings' checks.
#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "orvenna/preview/MarkMap.h"

namespace orvenna::preview {
namespace {

using marks::TMarkPoint;
using nlohmann::json;
using text::Extended80;

// Checks the JSON handed to the map page and the rules for its tile template and colours. Point
// and Mark build marks from plain doubles. The tests put them into a MapView or MarkValues,
// serialise that with MapViewJson, MapFeatureJson or MapFeedJson and parse the text back, so
// values are compared and not spacing or key order. A view carries its mark as an object with
// named members, while the feed carries a mark as one flat array, already JSON text when it is put
// into a chunk.
TMarkPoint Point(double lat, double lon) {
  TMarkPoint point{};
  point.lat = Extended80::FromDouble(lat);
  point.lon = Extended80::FromDouble(lon);
  return point;
}

// Leaves all but the id and the points at their defaults, so a test sets only the colours, texts
// or icon it looks at.
MapMark Mark(int32_t id, std::vector<TMarkPoint> points) {
  MapMark mark;
  mark.id = id;
  mark.values.points = std::move(points);
  return mark;
}

TEST(MarkMapTest, TileTemplatesMustBeWebAddresses) {
  struct Case {
    const char* url;
    bool accepted;
  };
  // The accepted rows show that the scheme may be in capitals and that a port, a query or a
  // placeholder inside the host is fine. The refused ones have another scheme, no scheme, no host,
  // or a quote, blank, angle bracket or line break somewhere in the text.
  const Case cases[] = {
      {"https://tile.openstreetmap.org/{z}/{x}/{y}.png", true},
      {"HTTP://127.0.0.1:8080/{z}/{x}/{y}.png", true},
      {"http://{s}.tiles.example/{z}/{x}/{y}.png?key=a&b=c", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"orvenna-map://app/{z}.png", false},
      {"https://", false},
      {"https:///{z}/{x}/{y}.png", false},
      {"//tiles.example/{z}/{x}/{y}.png", false},
      {"https://a.example/{z}\"onerror=x", false},
      {"https://a.example/{z} {x}", false},
      {"https://a.example/<b>", false},
      {"https://a.example/\n{z}", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsAcceptedTileTemplate(c.url), c.accepted) << c.url;
  EXPECT_TRUE(IsAcceptedTileTemplate(kDefaultTileTemplate));
}

TEST(MarkMapTest, ColoursReadLikeKml) {
  struct Case {
    int32_t value;
    const char* rgb;
    double opacity;
  };
  // The bytes from the top are alpha, blue, green, red. 0x800000FF has alpha 0x80 = 128, no blue,
  // no green and full red, so it reads as #ff0000 at 128/255. 255 has the same red with alpha 0,
  // yet comes out at full opacity. -1 sets every bit, giving opaque white.
  const Case cases[] = {
      {255, "#ff0000", 1.0},       // red in the low byte
      {65280, "#00ff00", 1.0},     // green
      {0xFF0000, "#0000ff", 1.0},  // blue
      {0, "#000000", 1.0},         // alpha 0 counts as opaque
      {static_cast<int32_t>(0x800000FF), "#ff0000", 128 / 255.0},
      {-1, "#ffffff", 1.0},
  };
  for (const Case& c : cases) {
    const WebColor color = MarkColor(c.value);
    EXPECT_EQ(color.rgb, c.rgb) << c.value;
    EXPECT_DOUBLE_EQ(color.opacity, c.opacity) << c.value;
  }
}

TEST(MarkMapTest, ViewCarriesTheWholeGeometry) {
  MapView view;
  view.tileTemplate = "http://127.0.0.1:1/{z}/{x}/{y}.png";
  // The last point repeats the first, and that is what makes this a polygon further down; without
  // it the same mark would be a line.
  view.current = Mark(7, {Point(59.9, 30.1), Point(60, 30.2), Point(59.9, 30.1)});
  view.current->values.color1 = 255;
  view.current->values.color2 = 65280;
  view.showOthers = false;
  view.allCategories = true;
  view.texts.noMark = "none";

  const json parsed = json::parse(MapViewJson(view));
  EXPECT_EQ(parsed["tiles"]["url"], view.tileTemplate);
  EXPECT_EQ(parsed["tiles"]["attribution"], "\xC2\xA9 OpenStreetMap contributors");
  // An unset zoom is written as null and not left out: a const json must not be indexed by a key
  // it lacks.
  EXPECT_TRUE(parsed["tiles"]["maxNativeZoom"].is_null());
  view.tileMaxNativeZoom = 14;
  EXPECT_EQ(json::parse(MapViewJson(view))["tiles"]["maxNativeZoom"], 14);
  // Refers into the first parse, which the later changes to the view do not touch.
  const json& current = parsed["current"];
  EXPECT_EQ(current["id"], 7);
  EXPECT_EQ(current["kind"], "polygon");
  EXPECT_EQ(current["points"], json::parse("[[59.9,30.1],[60.0,30.2],[59.9,30.1]]"));
  EXPECT_EQ(current["line"]["color"], "#ff0000");
  EXPECT_EQ(current["fill"]["color"], "#00ff00");
  EXPECT_TRUE(current["icon"].is_null());
  EXPECT_EQ(parsed["showOthers"], false);
  EXPECT_EQ(parsed["allCategories"], true);
  EXPECT_EQ(parsed["texts"]["noMark"], "none");

  // A view without a current mark still has the key, with null as its value.
  view.current = std::nullopt;
  EXPECT_TRUE(json::parse(MapViewJson(view))["current"].is_null());
}

TEST(MarkMapTest, KindsIconsAndPointsThatAreNoNumbers) {
  MapView view;
  view.current = Mark(1, {Point(1, 2)});
  view.current->icon = MapIcon{"pier.png", 16, 24};
  // Copied and not bound by reference, because the parsed document is a temporary that is gone at
  // the end of the statement.
  json current = json::parse(MapViewJson(view))["current"];
  EXPECT_EQ(current["kind"], "point");
  EXPECT_EQ(current["icon"], json::parse(R"({"name":"pier.png","width":16,"height":24})"));

  view.current = Mark(2, {Point(1, 2), Point(3, 4)});
  EXPECT_EQ(json::parse(MapViewJson(view))["current"]["kind"], "line");

  // A mark without points keeps its place in the view, with kind "none" and an empty array; the
  // feed leaves such a mark out.
  view.current = Mark(3, {});
  current = json::parse(MapViewJson(view))["current"];
  EXPECT_EQ(current["kind"], "none");
  EXPECT_TRUE(current["points"].empty());

  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A point with one coordinate that is no number goes as a whole: the 4 beside the NaN is dropped
  // too, and three points become two.
  view.current = Mark(4, {Point(1, 2), Point(nan, 4), Point(5, 6)});
  const json parsed = json::parse(MapViewJson(view));
  EXPECT_EQ(parsed["current"]["points"], json::parse("[[1.0,2.0],[5.0,6.0]]"));
}

// The feed's marks: flat coordinates, colours for lines and polygons only, nothing for a mark
// that has no finite point; the chunk carries the marks' texts as they are.
TEST(MarkMapTest, FeedMarksAndChunks) {
  const double inf = std::numeric_limits<double>::infinity();
  // The expected array holds id, kind, name, icon number and coordinates, and for lines and
  // polygons also two pairs of colour and opacity. The kind comes from the points as given: {1,
  // inf} and {3, 4} leave just one finite point, but the mark is still a "line".
  struct Case {
    std::vector<TMarkPoint> points;
    int icon;
    const char* expected;  // null: left out
  } cases[] = {
      {{Point(59.5, 30.25)}, 4, R"([9,"point","\u041f",4,[59.5,30.25]])"},
      {{Point(1, 2), Point(3, 4)},
       -1,
       R"([9,"line","\u041f",-1,[1.0,2.0,3.0,4.0],"#ff0000",1.0,"#00ff00",1.0])"},
      {{Point(1, 2), Point(3, 4), Point(1, 2)},
       -1,
       R"([9,"polygon","\u041f",-1,[1.0,2.0,3.0,4.0,1.0,2.0],"#ff0000",1.0,"#00ff00",1.0])"},
      {{Point(1, inf), Point(3, 4)},
       -1,
       R"([9,"line","\u041f",-1,[3.0,4.0],"#ff0000",1.0,"#00ff00",1.0])"},
      {{Point(inf, 2)}, -1, nullptr},
      {{}, -1, nullptr},
  };
  // A null colour takes its opacity with it, so all four places are null and the array keeps its
  // length.
  marks::MarkValues uncoloured;
  uncoloured.points = {Point(1, 2), Point(3, 4)};
  uncoloured.color1Null = uncoloured.color2Null = true;
  EXPECT_EQ(json::parse(*MapFeatureJson(2, uncoloured, -1)),
            json::parse(R"([2,"line","",-1,[1.0,2.0,3.0,4.0],null,null,null,null])"));
  for (const Case& c : cases) {
    marks::MarkValues values;
    values.name = "\xCF";
    values.color1 = 255;
    values.color2 = 65280;
    values.points = c.points;
    const std::optional<std::string> text = MapFeatureJson(9, values, c.icon);
    if (!c.expected) {
      // The streamed text is evaluated only when the check fails, which is when there is a text to
      // dereference.
      EXPECT_FALSE(text.has_value()) << *text;
      continue;
    }
    // ASSERT and not EXPECT, as the next line dereferences the optional.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(json::parse(*text), json::parse(c.expected)) << *text;
  }

  MapFeedChunk chunk;
  chunk.reset = true;
  chunk.icons.push_back({4, {"pier.png", 16, 24}});
  // These are JSON texts already, and must come out as nested arrays and not as quoted strings.
  chunk.marks = {"[1]", "[2]"};
  chunk.removed = {7, 8};
  const json parsed = json::parse(MapFeedJson(chunk));
  EXPECT_EQ(parsed, json::parse(R"({"reset":true,"done":false,"icons":[[4,"pier.png",16,24]],
                                    "removed":[7,8],"marks":[[1],[2]]})"));
  // An empty chunk still gives an array for its marks, so a reader can loop over it without a
  // check.
  EXPECT_EQ(json::parse(MapFeedJson({}))["marks"], json::array());
}

// Mark texts are code-page text; the JSON is ASCII and gives back exactly what they say.
TEST(MarkMapTest, HostileTextsStayText) {
  MapView view;
  view.current = Mark(1, {Point(1, 2)});
  // The bytes at the end are Windows-1251 for the Russian word expected below. The tag, quotes and
  // ampersand before them must survive the round trip unchanged.
  view.current->values.name = "</script><b>\"x\" & 'y' \xCF\xF0\xE8\xF1\xF2\xE0\xED\xFC";
  view.current->values.description = "line\r\n<img src=x onerror=alert(1)>";
  // Unlike the mark's texts, the attribution is read as UTF-8. 0xFF can't occur in UTF-8, so it is
  // replaced by U+FFFD, the three bytes EF BF BD.
  view.attribution = "bad \xFF utf-8";
  const std::string text = MapViewJson(view);
  // Where char is signed, bytes from 0x80 up are negative and would pass the comparison without
  // the cast.
  for (char c : text) EXPECT_LT(static_cast<unsigned char>(c), 0x80) << text;
  const json parsed = json::parse(text);
  EXPECT_EQ(parsed["current"]["name"], "</script><b>\"x\" & 'y' Пристань");
  EXPECT_EQ(parsed["current"]["description"], "line\r\n<img src=x onerror=alert(1)>");
  EXPECT_EQ(parsed["tiles"]["attribution"], "bad \xEF\xBF\xBD utf-8");
}

}  // namespace
}  // namespace orvenna::preview
