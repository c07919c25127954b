/*
 * Checks the binary SMB layout that SMwriter_smb produces. A header carries the offset, comments,
 * the two 32-bit little-endian counts (ffffffff when not known) and the box. Records are buffered
 * in blocks of up to 32, each preceded by a type word whose bit i is set when record i is a
 * vertex. A vertex is three floats and a triangle three 32-bit corner numbers: 1-based, or
 * negative and relative when the corner is finalized. Close writes the last block and, where the
 * stream can seek, rewrites the counts.
 */
#include "smwriter_smb.h"

#include <gtest/gtest.h>

#include <string>

#include "meshreader.h"
#include "writer_fixture.h"

namespace {

using writertest::hex;
using writertest::Pipe;
using writertest::ScratchFile;

const float kV0[3] = {0, 0, 0};
const float kV1[3] = {1, 0, 0};
const float kV2[3] = {0, 1, 0};
const int64_t kT[3] = {0, 1, 2};

// Header of a file with no offset, no comments and no bounding box, with
// the two counts given as hex.
std::string plain_header(const char* counts) {
  // The fixed bytes are the zero flags and zero comment count of a header with no offset, comments
  // or box. `counts` is spliced in as given, e.g. "ffffffff ffffffff" for two unknown counts.
  return hex("00 00 00 00 00000000") + hex(counts) + hex("00");
}

// Little-endian float bits for the three vertices (0x3f800000 is 1.0f).
const char kVertexRecords[] =
    "00000000 00000000 00000000"
    "0000803f 00000000 00000000"
    "00000000 0000803f 00000000";

// Bits 0 to 2 of the type word mark the three vertices. The triangle's corners, all final, are
// written as -3, -2 and -1. Close rewrites the counts to 3 and 1.
TEST(SMwriterSmbTest, ThreeVerticesAndAFinalizingTriangleFormOneBlockOfTypeSeven) {
  ScratchFile out;
  SMwriter_smb w;
  ASSERT_TRUE(w.open(out.open()));
  w.write_vertex(kV0);
  w.write_vertex(kV1);
  w.write_vertex(kV2);
  const bool all[3] = {true, true, true};
  w.write_triangle(kT, all);
  fflush(w.file);
  EXPECT_EQ(out.bytes(), plain_header("ffffffff ffffffff"));  // nothing before 32 records
  testing::internal::CaptureStderr();
  w.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(out.bytes(), plain_header("03000000 01000000") + hex("07000000") +
                             hex(kVertexRecords) + hex("fdffffff feffffff ffffffff"));
}

TEST(SMwriterSmbTest, HeaderCarriesOffsetCommentsAndBox) {
  ScratchFile out;
  SMwriter_smb w;
  ASSERT_TRUE(w.open(out.open()));
  const double offset[3] = {1.5, 123.45678, 0};
  w.set_offset(offset);
  w.add_comment("ab");
  w.add_comment("");
  const float lo[3] = {-2.5f, 0, 0.25f};
  const float hi[3] = {1, 1, 1};
  w.set_boundingbox(lo, hi);
  w.set_nverts(1);
  w.set_nfaces(1);
  w.write_vertex(kV1);
  const bool second[3] = {false, true, false};
  const int64_t t[3] = {0, 0, 0};
  w.write_triangle(t, second);
  w.close();
  // After the offset flag come 1.5 and 123.45678 as doubles. Next is the comment count 2, then
  // each comment as its length and bytes ("ab", then zero length), the counts 1 and 1, the box
  // flag and six floats. The block has type word 1 (record 0 is the vertex) and the triangle
  // {0,0,0} as 1, -1 (the finalized second corner, relative), 1.
  EXPECT_EQ(out.bytes(), hex("00 00 01"
                             "000000000000f83f e15d2ee23bdd5e40 0000000000000000"
                             "00 02000000 02000000 6162 00000000"
                             "01000000 01000000"
                             "01 000020c0 00000000 0000803e 0000803f 0000803f 0000803f"
                             "01000000 0000803f 00000000 00000000"
                             "01000000 ffffffff 01000000"));
}

// Fills a block with a known pattern: record i is a vertex when `is_vertex(i)`.
template <typename Pred>
void write_records(SMwriter_smb& w, int n, Pred is_vertex) {
  // Record i becomes the vertex kV1 or the triangle kT with no finalized corners.
  for (int i = 0; i < n; i++) {
    if (is_vertex(i)) {
      w.write_vertex(kV1);
    } else {
      w.write_triangle(kT);
    }
  }
}

TEST(SMwriterSmbTest, ThirtyTwoRecordsGiveAFullBlockAndAnEmptyLastBlock) {
  ScratchFile out;
  SMwriter_smb w;
  ASSERT_TRUE(w.open(out.open()));
  // Even records are vertices. With record 31 also a vertex, the type word is 0x55555555 |
  // 0x80000000, stored as "555555d5".
  write_records(w, 31, [](int i) { return i % 2 == 0; });
  fflush(w.file);
  const size_t header = plain_header("ffffffff ffffffff").size();
  EXPECT_EQ(out.bytes().size(), header);
  write_records(w, 1, [](int) { return true; });  // record 31, a vertex
  fflush(w.file);
  const std::string full = out.bytes();
  ASSERT_EQ(full.size(), header + 4 + 32 * 12);
  EXPECT_EQ(full.substr(header, 4), hex("555555d5"));
  // Record 1 is a triangle with no final corners, so its corners are the 1-based numbers 1, 2 and
  // 3.
  EXPECT_EQ(full.substr(header + 4 + 12, 12), hex("01000000 02000000 03000000"));
  w.close();
  // A full block is followed at close by an empty last block, which is only a zero type word.
  EXPECT_EQ(out.bytes().substr(header + 4 + 32 * 12), hex("00000000"));
}

TEST(SMwriterSmbTest, ThirtyThirdRecordEndsInALastBlockWhoseTypeWordNamesIt) {
  for (const bool last_is_vertex : {true, false}) {
    ScratchFile out;
    SMwriter_smb w;
    ASSERT_TRUE(w.open(out.open()));
    write_records(w, 32, [](int) { return false; });
    // 32 triangles fill the first block with a zero type word. The 33rd record forms a last block
    // whose type word is 1 only if it is a vertex.
    write_records(w, 1, [&](int) { return last_is_vertex; });
    w.close();
    const std::string bytes = out.bytes();
    const size_t tail = plain_header("ffffffff ffffffff").size() + 4 + 32 * 12;
    ASSERT_EQ(bytes.size(), tail + 4 + 12);
    EXPECT_EQ(bytes.substr(tail, 4), hex(last_is_vertex ? "01000000" : "00000000"));
  }
}

TEST(SMwriterSmbTest, StandardOutputKeepsTheAnnouncedCounts) {
  SMwriter_smb w;
  testing::internal::CaptureStdout();
  ASSERT_TRUE(w.open(stdout));
  w.set_nverts(9);
  w.write_vertex(kV1);
  testing::internal::CaptureStderr();
  w.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "WARNING: set nverts 9 but v_count 1\n");
  fflush(stdout);
  // nfaces was never announced and stays ffffffff. The single record ends in a non-empty last
  // block, so no zero type word follows.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            plain_header("09000000 ffffffff") + hex("01000000 0000803f 00000000 00000000"));
}

// The pipe cannot seek, so the header keeps both unknown counts and only the warning reports it.
TEST(SMwriterSmbTest, SeekFailureKeepsTheBodyAndWarns) {
  Pipe pipe;
  SMwriter_smb w;
  ASSERT_TRUE(w.open(pipe.write_end()));
  w.write_vertex(kV1);
  testing::internal::CaptureStderr();
  w.close();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: cannot update header because fseek failed\n");
  EXPECT_EQ(pipe.drain(),
            plain_header("ffffffff ffffffff") + hex("01000000 0000803f 00000000 00000000"));
}

TEST(SMwriterSmbTest, EmptyMeshIsACompleteFileWithZeroCounts) {
  ScratchFile out;
  SMwriter_smb w;
  ASSERT_TRUE(w.open(out.open()));
  w.close();
  // Close writes zero counts and an empty last block, and the reader accepts that as a mesh with
  // no records.
  EXPECT_EQ(out.bytes(), plain_header("00000000 00000000") + hex("00000000"));
  meshreader::Mesh mesh;
  std::string error;
  ASSERT_TRUE(meshreader::read_mesh_file(out.path(), meshreader::MeshFormat::SMB, &mesh, &error))
      << error;
  EXPECT_EQ(mesh.nverts, 0);
  EXPECT_EQ(mesh.nfaces, 0);
  EXPECT_TRUE(mesh.records.empty());
}

TEST(SMwriterSmbDeathTest, WriteFinalizedIsUnsupportedAndFails) {
  SMwriter_smb w;
  // Inside exit_as_main, the unsupported call ends the run with status 1 and one ERROR line.
  EXPECT_EXIT(testutil::exit_as_main([&] { w.write_finalized(0); }), testing::ExitedWithCode(1),
              "^ERROR: write_finalized\\(int final_idx\\) not supported by SMwriter_smb\n$");
}

TEST(SMwriterSmbTest, NullStreamIsRefused) {
  SMwriter_smb w;
  EXPECT_FALSE(w.open(nullptr));
}

}  // namespace
