// What the exchange tests share: folders, marks, points, tools and writers.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "orvenna/exchange/Format.h"
#include "orvenna/marks/Mark.h"
#include "orvenna/text/Files.h"

namespace orvenna::exchange::testing {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path_ = std::filesystem::temp_directory_path() /
            ("orvenna-export-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    // The error_code overload reports a failed removal without throwing; an exception leaving a
    // destructor would end the test program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  std::string str() const { return path_.string() + "/"; }
  // Names of the files in the folder, sorted.
  std::vector<std::string> Files() const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
      names.push_back(e.path().filename().string());
    }
    // directory_iterator gives no fixed order, so without the sort a comparison with a literal
    // list could fail at random.
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

struct ToolResult {
  // Stays -1 when the pipe can't be opened; a shell ended by a signal gives -1 too.
  int status = -1;
  std::string output;  // stdout and stderr
};

// Runs a shell command line built by the test itself (quoted paths of its own folders).
inline ToolResult RunTool(const std::string& command) {
  ToolResult r;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return r;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) r.output.append(buf.data(), n);
  // pclose waits for the shell and returns a wait status, not the exit code, hence the macros
  // below.
  int rc = ::pclose(pipe);
  r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  return r;
}

// The path must hold no single quote, which would end the quoting early.
inline std::string Quoted(const std::string& path) { return "'" + path + "'"; }

// The entry names of a zip archive in the order the archive holds them.
inline std::vector<std::string> ZipEntryNames(const std::string& archive) {
  auto r = RunTool("unzip -Z1 " + Quoted(archive));
  EXPECT_EQ(r.status, 0) << r.output;
  std::vector<std::string> names;
  size_t start = 0;
  // A name counts once its newline is found: "a\nb\n" gives "a" and "b".
  for (size_t nl; (nl = r.output.find('\n', start)) != std::string::npos; start = nl + 1) {
    names.push_back(r.output.substr(start, nl - start));
  }
  return names;
}

// The bytes of one entry of a zip archive.
inline std::string ZipEntry(const std::string& archive, const std::string& name) {
  auto r = RunTool("unzip -p " + Quoted(archive) + " " + Quoted(name));
  EXPECT_EQ(r.status, 0) << r.output;
  return r.output;
}

inline marks::TMarkPoint Pt(double lon, double lat) {
  marks::TMarkPoint p{
      text::Extended80::FromDouble(lon), text::Extended80::FromDouble(lat), {1, 2, 3, 4}};
  return p;
}

inline marks::MarkValues Mark(std::string name, marks::TArrayExtended points,
                              std::string description = "", std::string icon = "flag.png",
                              int32_t color1 = 255, int32_t color2 = -1) {
  marks::MarkValues m;
  m.name = std::move(name);
  m.description = std::move(description);
  m.iconName = std::move(icon);
  m.color1 = color1;
  m.color2 = color2;
  m.points = std::move(points);
  return m;
}

inline std::string Blob(const marks::TArrayExtended& points) {
  // 24 bytes a point: two ten-byte coordinates and the four bytes that Pt sets to 1, 2, 3, 4.
  return std::string(reinterpret_cast<const char*>(points.data()), points.size() * 24);
}

// The file that the format's writer makes of the marks, in one run.
inline void WriteMarksFile(FormatId format, const std::string& path,
                           const std::vector<marks::MarkValues>& marks,
                           const std::string& programDir = "") {
  std::unique_ptr<MarkWriter> writer = FormatOf(format).newWriter(programDir);
  writer->Begin(path);
  for (const marks::MarkValues& mark : marks) writer->Append(mark);
  writer->Finish();
}

}  // namespace orvenna::exchange::testing
