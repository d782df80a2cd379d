#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <filesystem>

#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/Icons.h"
#include "orvenna/testsupport/TempDir.h"
#include "orvenna/text/Files.h"

namespace orvenna::catalogue {
namespace {

namespace fs = std::filesystem;

RgbaImage Gradient(uint32_t width, uint32_t height) {
  RgbaImage image{width, height, {}};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      image.pixels.insert(image.pixels.end(),
                          {static_cast<uint8_t>(x * 16), static_cast<uint8_t>(y * 16),
                           static_cast<uint8_t>(x ^ y), static_cast<uint8_t>(255 - x * y)});
    }
  }
  return image;
}

TEST(PngTest, DecodesWhatWasEncoded) {
  RgbaImage image = Gradient(7, 5);
  RgbaImage back = DecodePng(EncodePng(image), "g.png");
  EXPECT_EQ(back.width, 7u);
  EXPECT_EQ(back.height, 5u);
  EXPECT_EQ(back.pixels, image.pixels);
}

TEST(PngTest, GreyImageComesBackAsOpaqueRgba) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = 2;
  png.height = 1;
  png.format = PNG_FORMAT_GRAY;
  const uint8_t grey[] = {0, 200};
  png_alloc_size_t size = 1024;
  std::string bytes(size, '\0');
  ASSERT_TRUE(png_image_write_to_memory(&png, bytes.data(), &size, 0, grey, 0, nullptr));
  bytes.resize(size);
  RgbaImage image = DecodePng(bytes, "grey.png");
  EXPECT_EQ(image.pixels, (std::vector<uint8_t>{0, 0, 0, 255, 200, 200, 200, 255}));
}

// The PNG with other dimensions in its header (and the header's checksum mended).
std::string WithSize(std::string png, uint32_t width, uint32_t height) {
  for (int i = 0; i < 4; ++i) {
    png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
  }
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

TEST(PngTest, RejectsWhatIsNotAWholePng) {
  const std::string whole = EncodePng(Gradient(16, 16));
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"text", "just some text, not an image"},
      {"empty", ""},
      {"signature only", whole.substr(0, 8)},
      {"cut short", whole.substr(0, whole.size() / 2)},
      {"claims a size its data cannot hold", WithSize(whole, 60000, 60000)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      DecodePng(c.bytes, "/p/MarksIcons/x.png");
      ADD_FAILURE() << "decoded";
    } catch (const CatalogueError& e) {
      const std::string message = e.what();
      EXPECT_EQ(message.rfind("Cannot load icon \"/p/MarksIcons/x.png\". ", 0), 0u) << message;
      EXPECT_GT(message.size(), std::string("Cannot load icon \"/p/MarksIcons/x.png\". ").size());
    }
  }
}

TEST(IconLookupTest, IgnoresLetterCaseInTheCodePage) {
  IconList icons;
  icons.Append("Pier.png", RgbaImage{1, 1, {1, 2, 3, 4}});
  icons.Append("\xC4\xEE\xEC.png", RgbaImage{});  // "Дом.png" in Windows-1251
  icons.Append("pier.PNG", RgbaImage{});
  EXPECT_EQ(icons.IndexOf("PIER.png"), 0);  // the first of two equal names
  EXPECT_EQ(icons.IndexOf("\xE4\xEE\xEC.PNG"), 1);
  EXPECT_EQ(icons.IndexOf("\xE4\xCE\xEC.png"), 1);
  EXPECT_EQ(icons.IndexOf("Pier.pn"), -1);
  EXPECT_EQ(icons.IndexOf(""), -1);
  ASSERT_NE(icons.Find("pIER.PNG"), nullptr);
  EXPECT_EQ(icons.Find("pIER.PNG")->pixels, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(icons.Find("other.png"), nullptr);
}

TEST(IconLookupTest, CaseFoldingCoversCyrillicLettersOutsideTheMainBlock) {
  EXPECT_TRUE(SameTextIgnoringCase("\xA8", "\xB8"));          // Ё ё
  EXPECT_TRUE(SameTextIgnoringCase("\xA5", "\xB4"));          // Ґ ґ
  EXPECT_TRUE(SameTextIgnoringCase("\xAF\xB2", "\xBF\xB3"));  // ЇІ їі
  EXPECT_FALSE(SameTextIgnoringCase("\xC0", "\xC1"));
  EXPECT_FALSE(SameTextIgnoringCase("a", "ab"));
}

class IconFolderTest : public ::testing::Test {
 protected:
  void Put(const std::string& name, const std::string& bytes) {
    fs::create_directories(dir_.path() / "MarksIcons");
    text::WriteFileAtomically((dir_.path() / "MarksIcons" / name).string(), bytes);
  }
  std::string Dir() const { return dir_.path().string() + "/"; }

  TempDir dir_;
};

TEST_F(IconFolderTest, LoadsPngFilesOfAnyExtensionCaseInNameOrder) {
  Put("b.PNG", EncodePng(Gradient(2, 3)));
  Put("a.png", EncodePng(Gradient(1, 1)));
  Put("c.Png", EncodePng(Gradient(4, 4)));
  Put("notes.txt", "not an icon");
  Put("a.png.bak", "not an icon");
  fs::create_directories(dir_.path() / "MarksIcons" / "folder.png");
  Put("\xD0\x94\xD0\xBE\xD0\xBC.png", EncodePng(Gradient(1, 2)));  // "Дом.png" as UTF-8

  IconList icons;
  LoadMarkIcons(icons, Dir());
  ASSERT_EQ(icons.Count(), 4);
  EXPECT_EQ(icons.At(0).name, "a.png");
  EXPECT_EQ(icons.At(1).name, "b.PNG");
  EXPECT_EQ(icons.At(1).image.width, 2u);
  EXPECT_EQ(icons.At(1).image.height, 3u);
  EXPECT_EQ(icons.At(2).name, "c.Png");
  EXPECT_EQ(icons.At(3).name, "\xC4\xEE\xEC.png");  // held in the tables' code page
  EXPECT_EQ(icons.IndexOf("\xE4\xEE\xEC.png"), 3);
}

TEST_F(IconFolderTest, NoFolderGivesAnEmptyListAndReplacesTheOldOne) {
  IconList icons;
  icons.Append("old.png", RgbaImage{});
  LoadMarkIcons(icons, Dir());
  EXPECT_EQ(icons.Count(), 0);
}

TEST_F(IconFolderTest, BadFileStopsTheLoadKeepingTheIconsBeforeIt) {
  Put("a.png", EncodePng(Gradient(1, 1)));
  Put("b.png", "broken");
  Put("c.png", EncodePng(Gradient(1, 1)));
  IconList icons;
  icons.Append("old.png", RgbaImage{});
  try {
    LoadMarkIcons(icons, Dir());
    FAIL() << "loaded";
  } catch (const CatalogueError& e) {
    EXPECT_NE(std::string(e.what()).find("MarksIcons/b.png\""), std::string::npos) << e.what();
  }
  ASSERT_EQ(icons.Count(), 1);
  EXPECT_EQ(icons.At(0).name, "a.png");
}

}  // namespace
}  // namespace orvenna::catalogue
