// The icon library and PNG icons decoded within their limits.
#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <filesystem>

#include "orvenna/catalogue/Errors.h"
#include "orvenna/catalogue/Icons.h"
#include "orvenna/testsupport/Bounded.h"
#include "orvenna/testsupport/TempDir.h"
#include "orvenna/text/CodePage.h"
#include "orvenna/text/Files.h"

namespace orvenna::catalogue {
namespace {

namespace fs = std::filesystem;

// Checks the icon code from single PNG images up to whole folders: what decodes, what is refused
// and with which message, and how names are matched. Test pictures are made in memory, by encoding
// a small colour pattern, patching the size in an encoded header or building a PNG chunk by chunk.
// They then go to DecodePng directly or into a temporary MarksIcons folder for LoadMarkIcons.
// Cases whose failure could take much memory run inside RunBounded and hand their outcome back as
// one string, which is compared whole.
RgbaImage Gradient(uint32_t width, uint32_t height) {
  RgbaImage image{width, height, {}};
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      // The four channels follow different rules, so swapped channels or swapped axes change the
      // bytes. Pixel x 3, y 2 gives 48, 32, 1 and 249.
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
  // Goes in as the room in the buffer and comes back as the bytes written; the string is cut to it
  // before decoding.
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
    // In a PNG the width stands at byte 16, after 8 bytes of signature, 4 of chunk length and 4 of
    // chunk type, and the height at 20, highest byte first: 1025 becomes 00 00 04 01.
    png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
    png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
  }
  // The checksum covers the chunk type and its 13 bytes of data, 17 from byte 12 on, and stands
  // right after them at 29. Left stale, it could get the file refused for its checksum and hide
  // the size check.
  const uLong crc = crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17);
  for (int i = 0; i < 4; ++i) png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
  return png;
}

void AppendChunk(std::string& png, const char* type, const std::string& data) {
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) png.push_back(static_cast<char>(v >> (24 - 8 * i)));
  };
  put32(static_cast<uint32_t>(data.size()));
  const std::string body = type + data;
  png += body;
  put32(crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size())));
}

// A black one-bit grey PNG of the size given, its rows deflated one by one: a few kilobytes
// of file for gigabytes of pixels.
std::string BlackPng(uint32_t width, uint32_t height) {
  std::string header;
  for (uint32_t v : {width, height}) {
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<char>(v >> (24 - 8 * i)));
  }
  header += std::string("\x01\x00\x00\x00\x00", 5);  // depth 1, grey, no interlace
  z_stream z{};
  deflateInit(&z, Z_BEST_COMPRESSION);
  // One filter byte, then eight pixels to a byte, rounded up: 1 pixel takes 2 bytes, 30,000 take
  // 3,751. This zeroed row serves for the whole image, so the unpacked pixels are never held in
  // memory together.
  std::string row(1 + (width + 7) / 8, '\0');
  std::string data;
  char out[1 << 16];
  for (uint32_t y = 0; y < height; ++y) {
    z.next_in = reinterpret_cast<Bytef*>(row.data());
    z.avail_in = static_cast<uInt>(row.size());
    const int flush = y + 1 == height ? Z_FINISH : Z_NO_FLUSH;
    // An output buffer filled to the end may mean that more is waiting, so deflate runs again
    // until it leaves room; stopping earlier would lose part of the stream.
    do {
      z.next_out = reinterpret_cast<Bytef*>(out);
      z.avail_out = sizeof out;
      deflate(&z, flush);
      data.append(out, sizeof out - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  std::string png = "\x89PNG\r\n\x1a\n";
  AppendChunk(png, "IHDR", header);
  AppendChunk(png, "IDAT", data);
  AppendChunk(png, "IEND", "");
  return png;
}

TEST(PngTest, RejectsWhatIsNotAWholePng) {
  const std::string whole = EncodePng(Gradient(16, 16));
  struct Case {
    const char* what;
    std::string bytes;
  };
  // The last case is a complete PNG of 1 by 1025 pixels, so its height alone is what gets it
  // refused.
  const Case cases[] = {
      {"text", "just some text, not an image"},
      {"empty", ""},
      {"signature only", whole.substr(0, 8)},
      {"cut short", whole.substr(0, whole.size() / 2)},
      {"claims a size its data cannot hold", WithSize(whole, 60000, 60000)},
      {"wider than an icon", WithSize(whole, 1025, 16)},
      {"higher than an icon", BlackPng(1, 1025)},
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

TEST(PngTest, TheLargestIconDecodes) {
  RgbaImage image = DecodePng(BlackPng(kLargestIconSide, kLargestIconSide), "big.png");
  EXPECT_EQ(image.width, kLargestIconSide);
  EXPECT_EQ(image.pixels.size(), size_t{kLargestIconSide} * kLargestIconSide * 4);
}

TEST(IconLookupTest, IgnoresLetterCaseInTheCodePage) {
  IconList icons;
  icons.Append("Pier.png", RgbaImage{1, 1, {1, 2, 3, 4}});
  icons.Append("\xC4\xEE\xEC.png", RgbaImage{});  // "Дом.png" in Windows-1251
  icons.Append("pier.PNG", RgbaImage{});
  EXPECT_EQ(icons.IndexOf("PIER.png"), 0);  // the first of two equal names
  // In Windows-1251, C4 and E4 are one letter in its two cases, as are CE and EE, so a fold that
  // knows ASCII alone would miss these.
  EXPECT_EQ(icons.IndexOf("\xE4\xEE\xEC.PNG"), 1);
  EXPECT_EQ(icons.IndexOf("\xE4\xCE\xEC.png"), 1);
  EXPECT_EQ(icons.IndexOf("Pier.pn"), -1);
  EXPECT_EQ(icons.IndexOf(""), -1);
  ASSERT_NE(icons.Find("pIER.PNG"), nullptr);
  EXPECT_EQ(icons.Find("pIER.PNG")->pixels, (std::vector<uint8_t>{1, 2, 3, 4}));
  EXPECT_EQ(icons.Find("other.png"), nullptr);
}

// The main Cyrillic block keeps its two cases 20 hex apart, but these pairs do not: A8 and B8
// differ by 10, A5 and B4 by 0F, B2 and B3 by 1. A fold by one fixed offset would miss them.
TEST(IconLookupTest, CaseFoldingCoversCyrillicLettersOutsideTheMainBlock) {
  EXPECT_TRUE(text::EqualIgnoringCase("\xA8", "\xB8"));          // Ё ё
  EXPECT_TRUE(text::EqualIgnoringCase("\xA5", "\xB4"));          // Ґ ґ
  EXPECT_TRUE(text::EqualIgnoringCase("\xAF\xB2", "\xBF\xB3"));  // ЇІ їі
  EXPECT_FALSE(text::EqualIgnoringCase("\xC0", "\xC1"));
  EXPECT_FALSE(text::EqualIgnoringCase("a", "ab"));
}

// Gives each test a temporary folder of its own. MarksIcons is made by the first Put, so a test
// that puts nothing runs without it. Dir ends in a slash since the icon folder's name is joined
// straight on to it.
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

TEST_F(IconFolderTest, FileNamesWrittenInTheCodePageMatchTheirPicname) {
  // These bytes are not valid UTF-8, so they cannot be converted like the UTF-8 name in the test
  // above and are kept as they are.
  Put("\xC4\xEE\xEC.png", EncodePng(Gradient(1, 2)));          // "Дом.png" as raw Windows-1251
  Put("\xD2\xF0\xE0\xEA\xF2.png", EncodePng(Gradient(1, 1)));  // "Тракт"
  IconList icons;
  LoadMarkIcons(icons, Dir());
  ASSERT_EQ(icons.Count(), 2);
  EXPECT_EQ(icons.IndexOf("\xC4\xEE\xEC.png"), 0);
  EXPECT_EQ(icons.IndexOf("\xE4\xEE\xEC.PNG"), 0);
  EXPECT_EQ(icons.Find("\xC4\xEE\xEC.png")->height, 2u);
  EXPECT_EQ(icons.IndexOf("\xF2\xF0\xE0\xEA\xF2.png"), 1);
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
  // Files load in name order: a.png is in, b.png throws, c.png is not reached. The old list was
  // dropped as well, so one icon remains.
  ASSERT_EQ(icons.Count(), 1);
  EXPECT_EQ(icons.At(0).name, "a.png");
}

TEST_F(IconFolderTest, HugeImagesAreRefusedBeforeTheyAreDecoded) {
  // 30,000 by 30,000 pixels: 3.6 GB once decoded, a hundred kilobytes on disk.
  Put("huge.png", BlackPng(30000, 30000));
  const std::string dir = Dir();
  EXPECT_EQ(
      testsupport::RunBounded([&] {
        IconList icons;
        LoadMarkIcons(icons, dir);
        return std::string("loaded");
      }),
      "Cannot load icon \"" + dir + "MarksIcons/huge.png\". Image larger than 1024x1024 pixels");
}

TEST(IconsTest, AChunkClaimingMoreThanTheFileIsRefusedBeforeItIsAllocated) {
  // A 1x1 image followed by a palette chunk that claims about 1.1 GB.
  const std::string bytes(
      "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00"
      "\x01\x08\x02\x00\x00\x01\xE7\x70\x63\x48\x44\x41\x41\x00\x73\x50\x4C\x54\x45\x00\x00\x54",
      45);
  // The memory allowed, 512 MiB, is less than the chunk claims, so believing the length could not
  // end in the message expected here.
  EXPECT_EQ(testsupport::RunBounded(
                [&] {
                  try {
                    DecodePng(bytes, "x.png");
                  } catch (const CatalogueError& e) {
                    return std::string(e.what());
                  }
                  return std::string("decoded");
                },
                {.memoryBytes = size_t{512} << 20}),
            "Cannot load icon \"x.png\". A chunk is longer than the file");
}

TEST_F(IconFolderTest, TheDecodedIconsOfAFolderAreBoundedInTotal) {
  const std::string largest = BlackPng(kLargestIconSide, kLargestIconSide);
  // At 4 MiB decoded for a largest icon, 256 MiB holds 64. The loop writes 65 files, 000 to 064,
  // so the last one goes over; the padded numbers make name order the same as number order.
  const size_t fit = kIconFolderBytes / (size_t{kLargestIconSide} * kLargestIconSide * 4);
  for (size_t i = 0; i <= fit; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%03zu.png", i);
    Put(name, largest);
  }
  const std::string dir = Dir();
  char last[16];
  std::snprintf(last, sizeof last, "%03zu.png", fit);
  EXPECT_EQ(testsupport::RunBounded([&] {
              IconList icons;
              try {
                LoadMarkIcons(icons, dir);
              } catch (const CatalogueError& e) {
                return std::to_string(icons.Count()) + " " + e.what();
              }
              return std::string("loaded");
            }),
            std::to_string(fit) + " Cannot load icon \"" + dir + "MarksIcons/" + last +
                "\". The icons of the folder take more than 256 MiB once decoded");
}

}  // namespace
}  // namespace orvenna::catalogue
