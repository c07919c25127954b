// Counts and vertex numbers beyond 32 bits, reached by starting a writer's
// counts near the limits instead of writing billions of records: nothing
// wraps, narrow format fields get their "not known" value with a warning, and
// SMB refuses the vertex whose number its corner references cannot hold.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "smwriter_off.h"
#include "smwriter_ply.h"
#include "smwriter_sma.h"
#include "smwriter_smb.h"
#include "smwriter_vtk.h"
#include "staged_output.h"
#include "writer_fixture.h"

namespace {

using writertest::hex;
using writertest::ScratchFile;

const float kV[3] = {1, 2, 3};
const bool kNoneFinal[3] = {false, false, false};

// Header of an SMB file with no offset, comments or box; counts as hex.
std::string plain_smb_header(const char* counts) {
  return hex("00 00 00 00 00000000") + hex(counts) + hex("00");
}

TEST(SMwriterLimits, SmbHeaderWritesACountBeyond32BitsAsMinusOneWithOneWarning) {
  ScratchFile out;
  SMwriter_smb w;
  ASSERT_TRUE(w.open(out.open()));
  for (int i = 0; i < 3; i++) w.write_vertex(kV);
  w.f_count = INT32_MAX;  // as if 2^31 - 1 triangles had been written
  const int64_t t[3] = {0, 1, 2};
  w.write_triangle(t, kNoneFinal);
  testing::internal::CaptureStderr();
  w.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: 2147483648 triangles do not fit the 32-bit count of the SMB header; "
            "written as -1 (not known)\n");
  EXPECT_EQ(w.nfaces, int64_t{INT32_MAX} + 1);
  const std::string bytes = out.bytes();
  EXPECT_EQ(bytes.substr(0, 17), plain_smb_header("03000000 ffffffff"));
}

// The staged output and the writer live in the failing run, as in the
// driver: the run's unwinding removes the partial file.
void write_beyond_the_last_smb_vertex(const std::string& path) {
  const StagedOutput staged(path.c_str());
  SMwriter_smb w;
  if (!w.open(fopen(staged.file(), "wb"))) _exit(2);
  w.set_output_path(path.c_str());
  w.write_vertex(kV);
  w.v_count = INT32_MAX - 1;  // the next vertex has the 1-based number 2^31 - 1
  w.write_vertex(kV);
  const int64_t t[3] = {0, INT32_MAX - 1, INT32_MAX - 1};
  const bool last_final[3] = {false, false, true};
  w.write_triangle(t, last_final);
  if (!testutil::file_exists(staged.file())) _exit(3);
  w.write_vertex(kV);
}

TEST(SMwriterLimits, SmbTakesTheLastNumberableVertexAndRefusesTheNext) {
  ScratchFile out;
  EXPECT_EXIT(testutil::exit_as_main([&] { write_beyond_the_last_smb_vertex(out.path()); }),
              testing::ExitedWithCode(1),
              "^ERROR: cannot write '" + out.path() +
                  "': more than 2147483647 vertices, beyond the 32-bit corner references of "
                  "SMB \\(SMA has no such limit\\)\n$");
  EXPECT_EQ(testutil::directory_names(std::filesystem::path(out.path()).parent_path()),
            std::vector<std::string>{});
}

TEST(SMwriterLimits, SmaWritesReferencesAndCountsInFull) {
  ScratchFile out;
  SMwriter_sma w;
  ASSERT_TRUE(w.open(out.open()));
  const int64_t start = int64_t{1} << 32;
  w.v_count = start;
  w.f_count = start;
  for (int i = 0; i < 3; i++) w.write_vertex(kV);
  const int64_t t[3] = {start, start + 1, start + 2};
  const bool first_final[3] = {true, false, false};
  w.write_triangle(t, first_final);
  w.write_finalized(start + 1);
  testing::internal::CaptureStderr();
  w.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(out.bytes(),
            "# nverts 4294967299  \n"
            "# nfaces 4294967297  \n"
            "v 1 2 3\nv 1 2 3\nv 1 2 3\n"
            "f -3 4294967298 4294967299\n"
            "x 4294967298\n");
}

TEST(SMwriterLimits, SmaCountTooWideForItsLineIsWrittenAsMinusOne) {
  ScratchFile out;
  SMwriter_sma w;
  ASSERT_TRUE(w.open(out.open()));
  w.write_vertex(kV);
  w.v_count = 999999999999;  // the widest count the 12-character field holds
  testing::internal::CaptureStderr();
  w.write_vertex(kV);
  w.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: nverts 1000000000000 does not fit the SMA count line; written as -1\n");
  EXPECT_EQ(out.bytes(),
            "# nverts -1          \n"
            "# nfaces 0           \n"
            "v 1 2 3\nv 1 2 3\n");
}

// The OFF and VTK writers keep corners as 32-bit unsigned numbers in their
// face file; PLY indices are signed 32-bit numbers. Each takes its last
// numberable vertex and refuses the next.
TEST(SMwriterLimits, IndexedWritersRefuseAVertexBeyondTheirVertexNumbers) {
  const struct {
    std::function<std::unique_ptr<SMwriter_indexed>()> make;
    int64_t last;  // the number of the last vertex it takes
    std::string reason;
  } cases[] = {
      {[] { return std::make_unique<SMwriter_off>(); }, UINT32_MAX,
       "more than 4294967296 vertices, beyond the 32-bit vertex numbers the OFF writer keeps in "
       "its face file"},
      {[] { return std::make_unique<SMwriter_vtk>(); }, UINT32_MAX,
       "more than 4294967296 vertices, beyond the 32-bit vertex numbers the VTK writer keeps in "
       "its face file"},
      {[] { return std::make_unique<SMwriter_ply>(); }, INT32_MAX - 1,
       "more than 2147483647 vertices, beyond the 32-bit vertex indices of PLY"},
  };
  for (const auto& c : cases) {
    ScratchFile out("mesh.out");
    const std::unique_ptr<SMwriter_indexed> w = c.make();
    ASSERT_TRUE(w->open(out.open()));
    w->set_output_path(out.path().c_str());
    w->v_count = c.last;
    w->write_vertex(kV);
    EXPECT_EXIT(testutil::exit_as_main([&] { w->write_vertex(kV); }), testing::ExitedWithCode(1),
                "^ERROR: cannot write '" + out.path() + "': " + c.reason + "\n$");
    w->v_count = 0;
    w->close();
  }
}

}  // namespace
