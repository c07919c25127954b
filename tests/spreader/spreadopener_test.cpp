#include "spreadopener.h"

#include <gtest/gtest.h>

#include <string>

#include "testutil.h"

namespace {

const char* const kSpa = "# bb_min 0 0 0\n# bb_max 1 1 1\nv 0.5 0.5 0\nx cell 0\n";

struct OpenCase {
  const char* name;
  const char* file;    // created in a scratch directory when `exists`
  const char* format;  // nullptr: guessed
  bool exists;
  const char* expected_err;  // %s stands for the full path
};

void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

class SPreadOpenerRefusal : public testing::TestWithParam<OpenCase> {};

TEST_P(SPreadOpenerRefusal, PrintsOneLineAndReturnsNone) {
  const OpenCase& c = GetParam();
  testutil::TempDir dir;
  const std::string path = dir.file(c.file);
  if (c.exists) testutil::write_file(path, kSpa);
  SPreadOpener opener;
  opener.set_file_name(path.c_str());
  if (c.format) opener.set_file_format(c.format);
  testing::internal::CaptureStderr();
  EXPECT_EQ(opener.open(), nullptr);
  std::string expected = c.expected_err;
  const size_t at = expected.find("%s");
  if (at != std::string::npos) expected.replace(at, 2, path);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SPreadOpenerRefusal,
    testing::Values(
        OpenCase{"Unguessable", "points.gz", nullptr, true,
                 "ERROR: could not guess file format from file name '%s': name it with -ispa, "
                 "-ispb, -itxt, -inode, -iraw_d, -iraw_f, -iply or -ishp\n"},
        OpenCase{"Gzipped", "points.txt.gz", nullptr, true, "ERROR: cannot open gzipped file '%s'\n"},
        OpenCase{"Missing", "missing.spa", nullptr, false, "ERROR: cannot open spreader file [%s]\n"},
        OpenCase{"LasFamilyExisting", "points.bin", nullptr, true,
                 "ERROR: the lasreadopener pointer is zero\n"},
        OpenCase{"Laz", "tile.LaZ", "las", true,
                 "ERROR: compressed LAS (LAZ) is not read: decompress '%s' to LAS first\n"},
        OpenCase{"AscExisting", "dem.asc", nullptr, true,
                 "ERROR: the lasreadopener pointer is zero\n"},
        OpenCase{"LasMissing", "points.las", nullptr, false,
                 "ERROR: cannot open spreader file [%s]\n"},
        OpenCase{"Spc", "points.spc", nullptr, true,
                 "ERROR: cannot determine the reader for format 'spc'\n"},
        OpenCase{"CapitalFormat", "points.spa", "SPA", true,
                 "ERROR: cannot determine the reader for format 'SPA'\n"}),
    [](const testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

TEST(SPreadOpener, EmptyAndHeaderOnlyFilesFailToOpen) {
  for (const char* content : {"", "# npoints 4\n"}) {
    testutil::TempDir dir;
    const std::string path = dir.file("points.spa");
    testutil::write_file(path, content);
    SPreadOpener opener;
    opener.set_file_name(path.c_str());
    testing::internal::CaptureStderr();
    EXPECT_EQ(opener.open(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: could not open spreader\n");
  }
}

TEST(SPreadOpener, DirectoryIsRefusedLikeAMissingFile) {
  testutil::TempDir dir;
  const std::string path = dir.file("folder.spa");
  std::string command = "mkdir " + path;
  ASSERT_EQ(system(command.c_str()), 0);
  SPreadOpener opener;
  opener.set_file_name(path.c_str());
  testing::internal::CaptureStderr();
  EXPECT_EQ(opener.open(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: cannot open spreader file [" + path + "]\n");
}

TEST(SPreadOpener, NeitherNameNorFormat) {
  SPreadOpener opener;
  testing::internal::CaptureStderr();
  EXPECT_EQ(opener.open(), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: neither a file name nor a file format were specified\n");
}

TEST(SPreadOpener, GuessesInTableOrder) {
  // ".spb" is tested before ".txt", ".raw_d" before ".raw".
  const struct {
    const char* name;
    const char* format;
  } cases[] = {{"points.txt.spb", "spb"}, {"a.raw_d", "raw_d"}, {"a.raw", "raw_f"},
               {"a.node", "node"},        {"a.ply", "ply"},     {"a.shp", "shp"},
               {"a.BIN", "las-family"},   {"a.LAS", "las"},     {"a.spa", "spa"},
               // Directories are not looked at, not even for ".gz".
               {"v1.raw_files/scan.ply", "ply"}, {"old.gz.d/p.txt", "txt"}};
  for (const auto& c : cases) {
    testutil::TempDir dir;
    SPreadOpener opener;
    opener.set_file_name(dir.file(c.name).c_str());  // missing: refused after guessing
    testing::internal::CaptureStderr();
    opener.open();
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("gzipped"), std::string::npos);
    ASSERT_TRUE(opener.file_format) << c.name;
    EXPECT_EQ(*opener.file_format, c.format) << c.name;
  }
}

TEST(SPreadOpener, ReopenRewindsAGuessedFormatAndKeepsTheComputedBox) {
  testutil::TempDir dir;
  const std::string path = dir.file("points.spa");
  testutil::write_file(path, "v 1 2 3\nv 4 -5 6\n");
  SPreadOpener opener;
  opener.set_file_name(path.c_str());
  std::unique_ptr<SPreader> reader = opener.open();
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(reader->compute_bounding_box());
  ASSERT_TRUE(opener.reopen(reader.get()));
  EXPECT_EQ(reader->npoints, 2);  // the count of the first pass
  EXPECT_EQ(reader->p_count, 0);
  EXPECT_EQ(reader->bb_min_f[1], -5.0f);
  EXPECT_EQ(reader->read_event(), 1);
  EXPECT_EQ(reader->point_f[0], 1.0f);
  reader->close(true);
}

TEST(SPreadOpener, ReopenRefusals) {
  SPreadOpener no_name;
  no_name.set_file_format("spa");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(no_name.reopen(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: cannot reopen() without a file name\n");

  SPreadOpener no_format;
  no_format.set_file_name("x.spa");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(no_format.reopen(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: cannot reopen() without a successful open()\n");

  no_format.set_file_format("spa");
  testing::internal::CaptureStderr();
  EXPECT_FALSE(no_format.reopen(nullptr));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: cannot reopen() when spreader is a null pointer\n");
}

TEST(SPreadOpener, LoadHeaderReadsLittleEndianSideFile) {
  testutil::TempDir dir;
  const std::string path = dir.file("points.hdr");
  std::string bytes;
  const auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; i++) bytes += static_cast<char>(v >> (8 * i));
  };
  put32(42);
  put32(SP_FLOAT);
  for (float f : {1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.5f}) {
    uint32_t bits;
    memcpy(&bits, &f, 4);
    put32(bits);
  }
  testutil::write_file(path, bytes);
  testutil::write_file(dir.file("p.spa"), "v 1 1 1\n");
  SPreadOpener opener;
  opener.set_file_name(dir.file("p.spa").c_str());
  std::unique_ptr<SPreader> reader = opener.open();
  ASSERT_NE(reader, nullptr);
  ASSERT_TRUE(opener.load_header(reader.get(), path.c_str()));
  EXPECT_EQ(reader->npoints, 42);
  EXPECT_EQ(reader->bb_min_f[2], 3.0f);
  EXPECT_EQ(reader->bb_max_f[2], 6.5f);
  reader->close(true);

  testing::internal::CaptureStderr();
  EXPECT_FALSE(opener.load_header(reader.get()));
  EXPECT_FALSE(opener.load_header(reader.get(), dir.file("none").c_str()));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "ERROR: cannot load without header file name\n"
            "ERROR: cannot load header file [" + dir.file("none") + "]\n");
}

}  // namespace
