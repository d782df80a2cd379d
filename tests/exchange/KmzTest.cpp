// The KMZ archive's entries and bytes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include "orvenna/exchange/Deflate.h"
#include "orvenna/exchange/ExportFile.h"
#include "orvenna/exchange/Format.h"
#include "orvenna/exchange/Kml.h"
#include "orvenna/exchange/Kmz.h"
#include "orvenna/testsupport/Bounded.h"
#include "orvenna/testsupport/ExportSupport.h"
#include "orvenna/testsupport/WriteFaults.h"

namespace orvenna::exchange {
namespace {

using testing::Mark;
using testing::Pt;
using testing::Quoted;
using testing::RunTool;
using testing::TempDir;
using testing::ZipEntryNames;

// Checks the archive that holds a KML document and its icons: which names and files may enter it,
// in what order and by which method, and what becomes of a file already at that path. The first
// two tests take the name rules alone. The others start from a temporary folder with icons, one
// file outside the icon folder and a finished trip.kml. They call WriteKmzArchive with icon names,
// the icon folder, the document's pieces and its entry name, then examine what is on disk.
// Requested icons that can't be packed are left out without an error, and the document is the last
// entry.
TEST(KmzTest, KmlPathForArchive) {
  const struct {
    const char* archive;
    const char* kml;
  } cases[] = {{"/d/trip.kmz", "/d/trip.kml"}, {"/d/trip.zip", "/d/trip.kml"},
               {"/d/trip", "/d/trip.kml"},     {"/d.x/trip", "/d.x/trip.kml"},
               {"/d/a.b.kmz", "/d/a.b.kml"},   {"/d/trip.kml", "/d/trip.kml"},
               {"trip.kmz", "trip.kml"}};
  // Only the last extension is replaced, whatever it is, so a.b.kmz gives a.b.kml. A dot in a
  // folder's name doesn't count: /d.x/trip has no extension and gets .kml appended.
  for (const auto& c : cases) EXPECT_EQ(KmlPathForArchive(c.archive), c.kml) << c.archive;
}

TEST(KmzTest, OnlyPlainNamesInsideTheIconFolderArePackable) {
  for (const char* name : {"flag.png", "sub/flag.png", "sub\\flag.png", "a..b.png", ".hidden"}) {
    // Both slashes separate parts, and ".." is refused only as a whole part, so a..b.png and
    // .hidden pass.
    EXPECT_TRUE(IsPackableIconName(name)) << name;
  }
  // Names with empty or "." parts count as missing too: each file has one entry name.
  for (const char* name :
       {"", "..", "../secret.png", "a/../../b.png", "..\\secret.png", "/etc/passwd",
        "\\etc\\passwd", "sub/", ".", "./a.png", "sub//c.png", "sub/./c.png", "sub\\\\c.png"}) {
    EXPECT_FALSE(IsPackableIconName(name)) << name;
  }
}

class KmzArchiveTest : public ::testing::Test {
 protected:
  // Every archive test gets this same tree anew. The 5000 equal bytes are sure to shrink under
  // deflate, the empty file has nothing to compress, and secret.png lies beside the icon folder so
  // that a path leading out of it would find a real file.
  void SetUp() override {
    std::filesystem::create_directories(dir / "MarksIcons/sub");
    Put("MarksIcons/a.png", std::string(5000, 'a'));
    Put("MarksIcons/B.png", "bbbb");
    Put("MarksIcons/empty.png", "");
    Put("MarksIcons/sub/c.png", "cc");
    Put("secret.png", "secret");
    std::string placemarks;
    AppendKmlPlacemark(placemarks, Mark("Pier", {Pt(30.5, 59.9375)}, "", "a.png"), "a.png");
    kml = dir / "trip.kml";
    WriteExportFile(kml, FormatKmlDocument(placemarks));
  }
  // The name is relative to the test's folder; SetUp creates the icon folders first so that files
  // can be put into them.
  void Put(const std::string& name, const std::string& bytes) {
    text::WriteFileAtomically(dir / name, bytes);
  }
  TempDir dir;
  std::string kml;
};

TEST_F(KmzArchiveTest, EntriesInOrderWithTheirMethods) {
  std::string archive = dir / "trip.kmz";
  // The old content isn't a ZIP file, so the writer has to replace it whole and can't depend on
  // reading it.
  Put("trip.kmz", "an older file that is not even an archive");
  // Four of the eight names must vanish: the empty one, the one climbing out, the missing one and
  // the absolute path. The backslash name is kept, but stored with a forward slash.
  WriteKmzArchive(archive,
                  {"", "../secret.png", "a.png", "B.png", "empty.png", "missing.png",
                   dir / "secret.png", "sub\\c.png"},
                  dir / "MarksIcons/", {text::ReadWholeFile(kml)}, "trip.kml");
  // Entries follow the order of the request, with no sorting. The folder entry "sub/" is added
  // just before the first file in it.
  EXPECT_EQ(ZipEntryNames(archive), (std::vector<std::string>{"a.png", "B.png", "empty.png", "sub/",
                                                              "sub/c.png", "trip.kml"}));
  auto test = RunTool("unzip -tq " + Quoted(archive));
  EXPECT_EQ(test.status, 0) << test.output;
  auto v = RunTool("unzip -Z -v " + Quoted(archive));
  ASSERT_EQ(v.status, 0) << v.output;
  // Per entry, in order: its method; nothing carries extra fields, comments or UTF-8 names.
  std::vector<std::string> methods;
  // Gathers the rest of each matching line. 19 is the length of "compression method:", and the
  // search goes on from the line's end until nothing more is found.
  for (size_t at = 0; (at = v.output.find("compression method:", at)) != std::string::npos;) {
    size_t end = v.output.find('\n', at);
    methods.push_back(v.output.substr(at + 19, end - at - 19));
    at = end;
  }
  ASSERT_EQ(methods.size(), 6u) << v.output;
  // The indexes follow the entry order above: 0 is a.png, 2 the empty file, 3 the folder entry and
  // 5 the document. An empty file and a folder are stored, since there is nothing to deflate.
  EXPECT_NE(methods[0].find("deflated"), std::string::npos) << methods[0];
  EXPECT_NE(methods[2].find("none (stored)"), std::string::npos) << methods[2];
  EXPECT_NE(methods[3].find("none (stored)"), std::string::npos) << methods[3];
  EXPECT_NE(methods[5].find("deflated"), std::string::npos) << methods[5];
  EXPECT_NE(v.output.find("There is no zipfile comment."), std::string::npos);
  size_t extraFields = 0;
  for (size_t at = 0; (at = v.output.find("length of extra field:", at)) != std::string::npos;
       ++at, ++extraFields) {
    size_t end = v.output.find('\n', at);
    EXPECT_NE(v.output.substr(at, end - at).find(" 0 bytes"), std::string::npos);
  }
  // Without this count the loop above would pass just as well if the tool's wording changed and
  // nothing matched.
  EXPECT_EQ(extraFields, 6u);
  EXPECT_EQ(v.output.find("comment length"), std::string::npos);
  EXPECT_EQ(v.output.find("UTF-8"), std::string::npos);
  EXPECT_NE(v.output.find("compression sub-type (deflation):               maximum"),
            std::string::npos)
      << v.output;
  // The pipe's status is that of cmp, so zero means the extracted document equals the file byte
  // for byte.
  auto extracted = RunTool("unzip -p " + Quoted(archive) + " trip.kml | cmp - " + Quoted(kml));
  EXPECT_EQ(extracted.status, 0) << extracted.output;
}

TEST_F(KmzArchiveTest, LaterEntryReplacesOneOfTheSameNameIgnoringCase) {
  Put("MarksIcons/TRIP.KML", "icon that clashes with the document");
  std::string archive = dir / "trip.kmz";
  // The document is added after the icons, so in a clash it is the icon that gives way. Both names
  // would be the same file on a system that ignores case.
  WriteKmzArchive(archive, {"a.png", "TRIP.KML"}, dir / "MarksIcons/", {text::ReadWholeFile(kml)},
                  "trip.kml");
  EXPECT_EQ(ZipEntryNames(archive), (std::vector<std::string>{"a.png", "trip.kml"}));
}

TEST_F(KmzArchiveTest, IconFilesAreFoundIgnoringCase) {
  std::string archive = dir / "trip.kmz";
  WriteKmzArchive(archive, {"A.PNG", "SUB\\C.png"}, dir / "MarksIcons/", {text::ReadWholeFile(kml)},
                  "trip.kml");
  // Entries keep the spelling of the request, not that of the files on disk, so that they still
  // match the references in the KML. This holds for the folder part too.
  EXPECT_EQ(ZipEntryNames(archive),
            (std::vector<std::string>{"A.PNG", "SUB/", "SUB/C.png", "trip.kml"}));
  auto r = RunTool("unzip -p " + Quoted(archive) + " SUB/C.png");
  EXPECT_EQ(r.output, "cc");
}

TEST_F(KmzArchiveTest, CodePageNamesFindTheirUtf8Files) {
  Put("MarksIcons/знак.png", "sign");
  std::string archive = dir / "trip.kmz";
  // "ЗНАК.png" in the code page: found ignoring Cyrillic case, stored as the code page has it.
  WriteKmzArchive(archive, {"\xC7\xCD\xC0\xCA.png"}, dir / "MarksIcons/",
                  {text::ReadWholeFile(kml)}, "trip.kml");
  // Lists the names one per line and shows the first bytes in hex, because the code-page name
  // isn't valid UTF-8 to compare as text.
  auto r = RunTool("unzip -Z1 " + Quoted(archive) + " | od -An -tx1 | head -1");
  EXPECT_NE(r.output.find("c7 cd c0 ca 2e 70 6e 67"), std::string::npos) << r.output;
  auto size = RunTool("unzip -Z -l " + Quoted(archive));
  // Four bytes is the length of "sign", which shows that the entry has the content of the file
  // found.
  EXPECT_NE(size.output.find(" 4 "), std::string::npos) << size.output;
}

TEST_F(KmzArchiveTest, OnlyRegularFilesReallyInsideTheIconFolderArePacked) {
  namespace fs = std::filesystem;
  // The links lead to a file outside, to a proper icon inside, to the parent folder and to a
  // system folder. Even inner.png, whose target is packable, is left out: a link is never
  // followed.
  fs::create_symlink(dir / "secret.png", dir / "MarksIcons/link.png");
  fs::create_symlink("a.png", dir / "MarksIcons/inner.png");
  fs::create_symlink(dir.str(), dir / "MarksIcons/up");
  fs::create_symlink("/etc", dir / "MarksIcons/etc");
  // Opening a FIFO for reading waits for a writer, so a packer that opened it before checking its
  // type could hang here.
  ASSERT_EQ(::mkfifo((dir / "MarksIcons/pipe.png").c_str(), 0644), 0);
  std::string archive = dir / "trip.kmz";
  // LINK.PNG reaches the link through the search that ignores case, which must apply the same
  // checks as an exact match.
  WriteKmzArchive(archive,
                  {"a.png", "link.png", "LINK.PNG", "inner.png", "up/secret.png", "etc/passwd",
                   "pipe.png", "./a.png", "sub//c.png", "sub/./c.png"},
                  dir / "MarksIcons/", {text::ReadWholeFile(kml)}, "trip.kml");
  EXPECT_EQ(ZipEntryNames(archive), (std::vector<std::string>{"a.png", "trip.kml"}));
}

TEST_F(KmzArchiveTest, ManyIconNamesCostOneListingOfTheFolder) {
  namespace fs = std::filesystem;
  fs::create_directories(dir / "many");
  for (int i = 0; i < 5000; ++i) std::ofstream(dir / ("many/icon" + std::to_string(i) + ".png"));
  const std::string folder = dir / "many/";
  const std::string archive = dir / "many.kmz";
  // The work runs inside RunBounded and hands back one string for comparison; the archive itself
  // is examined afterwards.
  EXPECT_EQ(testsupport::RunBounded([&] {
              // Names met in descending order, the worst for a sorted list.
              UsedIcons used;
              // If each Add shifted a sorted list, descending names would move all earlier ones
              // every time, a quadratic cost over 200000 names.
              for (int i = 200000; i > 0; --i) used.Add("Missing" + std::to_string(i) + ".png");
              std::vector<std::string> names = used.Names();
              // 20000 missing names against 5000 files would mean some 100 million comparisons if
              // the folder were listed for each name.
              names.resize(20000);
              names.push_back("ICON7.PNG");
              WriteKmzArchive(archive, names, folder, {"<kml/>"}, "many.kml");
              // Missing1.png comes first because the names are sorted as text, where "." precedes
              // the digits.
              return std::to_string(used.Names().size()) + " " + names.front();
            }),
            "200000 Missing1.png");
  EXPECT_EQ(ZipEntryNames(archive), (std::vector<std::string>{"ICON7.PNG", "many.kml"}));
}

TEST_F(KmzArchiveTest, OgrReadsTheArchive) {
  std::string archive = dir / "trip.kmz";
  WriteKmzArchive(archive, {"a.png"}, dir / "MarksIcons/", {text::ReadWholeFile(kml)}, "trip.kml");
  auto r = RunTool("ogrinfo -ro -al " + Quoted("/vsizip/" + archive + "/trip.kml"));
  ASSERT_EQ(r.status, 0) << r.output;
  EXPECT_NE(r.output.find("Name (String) = Pier"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("POINT Z (30.5 59.9375 0)"), std::string::npos) << r.output;
}

// A KML of many deflate blocks, given in pieces as the export gives it, read back by tools
// with inflaters of their own.
TEST_F(KmzArchiveTest, LargeKmlDeflatedInBlocksReadsBackWhole) {
  std::string placemarks;
  // The loop runs on size, not on a number of marks, so the document stays over three blocks long
  // if the block size changes. The changing numbers keep the placemarks from being identical.
  for (int i = 0; placemarks.size() < 3 * kDeflateBlock; ++i) {
    AppendKmlPlacemark(placemarks,
                       Mark("Pier " + std::to_string(i), {Pt(30.5 + i * 1e-4, 59.9375)},
                            "line\r\n" + std::to_string(i * 7919), "a.png"),
                       "a.png");
  }
  const std::string document = FormatKmlDocument(placemarks);
  Put("large.kml", document);
  std::string archive = dir / "large.kmz";
  // The cut falls wherever the middle is, perhaps inside a tag, so the pieces must be compressed
  // as one unbroken stream. They are views into document, which has to stay alive during the call.
  const size_t half = document.size() / 2;
  WriteKmzArchive(
      archive, {"a.png"}, dir / "MarksIcons/",
      {std::string_view(document).substr(0, half), std::string_view(document).substr(half)},
      "large.kml");
  auto test = RunTool("unzip -tq " + Quoted(archive));
  EXPECT_EQ(test.status, 0) << test.output;
  auto info = RunTool("zipinfo " + Quoted(archive));
  EXPECT_EQ(info.status, 0) << info.output;
  // The size before the flags is the uncompressed one and must cover both pieces. The dash means
  // neither an extra field nor a data descriptor, and defX means maximum deflate.
  EXPECT_NE(info.output.find(std::to_string(document.size()) + " b- defX"), std::string::npos)
      << info.output;
  auto extracted =
      RunTool("unzip -p " + Quoted(archive) + " large.kml | cmp - " + Quoted(dir / "large.kml"));
  EXPECT_EQ(extracted.status, 0) << extracted.output;
  auto ogr = RunTool("ogrinfo -ro -so -al " + Quoted("/vsizip/" + archive + "/large.kml"));
  ASSERT_EQ(ogr.status, 0) << ogr.output;
  EXPECT_NE(ogr.output.find("Feature Count: "), std::string::npos) << ogr.output;
}

TEST_F(KmzArchiveTest, FailedWriteLeavesTheOldArchive) {
  std::string archive = dir / "trip.kmz";
  Put("trip.kmz", "old");
  text::testing::FailNthFileOperation(1, ENOSPC);
  // This check doesn't end the test on failure, so the injected fault is switched off below in
  // either case.
  EXPECT_THROW(WriteKmzArchive(archive, {"a.png"}, dir / "MarksIcons/", {text::ReadWholeFile(kml)},
                               "trip.kml"),
               text::FileError);
  text::testing::FailNthFileOperation(0, 0);
  EXPECT_EQ(text::ReadWholeFile(archive), "old");
  // The exact listing also shows that no temporary file is left behind.
  EXPECT_EQ(dir.Files(),
            (std::vector<std::string>{"MarksIcons", "secret.png", "trip.kml", "trip.kmz"}));
}

}  // namespace
}  // namespace orvenna::exchange
