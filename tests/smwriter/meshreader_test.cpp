// Round trips through the writers and the test mesh reader, the reader's
// refusal of malformed files, and the stream invariant checker.
#include "meshreader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "smwriter_off.h"
#include "smwriter_ply.h"
#include "smwriter_sma.h"
#include "smwriter_smb.h"
#include "writer_fixture.h"

namespace {

using meshreader::Mesh;
using meshreader::MeshFormat;
using meshreader::StreamCheck;
using meshreader::StreamRecord;
using writertest::hex;
using writertest::ScratchFile;

// A triangle strip: vertex k+2 is followed by triangle (k, k+1, k+2), the
// last use of vertex k, which that triangle finalizes; the last triangle
// finalizes all three of its corners. Coordinates span many magnitudes.
struct Strip {
  // Coordinates by 0-based position; the triangles index into this vector with the same numbering.
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::array<int, 3>> triangles;
  // One flag per corner, parallel to triangles; a true flag marks that triangle as the last one
  // using the vertex.
  std::vector<std::array<bool, 3>> finals;

  // For n vertices this builds n - 2 triangles; with n below 3 the triangle loop never runs. The
  // fixed seed gives every run and every format the same coordinates.
  explicit Strip(int n) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-40, 38);
    for (int i = 0; i < n; i++) {
      std::array<float, 3> v;
      // The integer division maps exponents -40..38 to -10..9, so each coordinate is a mantissa in
      // [-1, 1) times 2^-10 up to 2^9. For example, exponent -7 becomes -1 and the value is
      // halved.
      for (float& c : v) c = std::ldexp(mantissa(rng), exponent(rng) / 4);
      // Vertex 1 gets the smallest subnormal, a negative zero and a value near the float maximum.
      // A writer that flushes subnormals, drops the sign of zero or overflows then fails the bit
      // comparison. This needs n of at least 2.
      if (i == 1) v = {std::numeric_limits<float>::denorm_min(), -0.0f, 3.4e38f};
      vertices.push_back(v);
    }
    for (int k = 0; k + 2 < n; k++) {
      triangles.push_back({k, k + 1, k + 2});
      // Vertex k appears in no triangle after k, so every triangle finalizes its first corner.
      // Only the final triangle (k = n - 3) also finalizes the other two. For n = 5 the flags are
      // {T,F,F}, {T,F,F}, {T,T,T}.
      const bool last = k + 3 == n;
      finals.push_back({true, last, last});
    }
  }

  // Writes vertices 0 and 1, then puts vertex k + 2 just before triangle k. Each triangle
  // therefore refers only to vertices already written, and the records alternate as the round-trip
  // test checks.
  void write(SMwriter& w) const {
    w.write_vertex(vertices[0].data());
    w.write_vertex(vertices[1].data());
    for (size_t k = 0; k < triangles.size(); k++) {
      w.write_vertex(vertices[k + 2].data());
      bool f[3] = {finals[k][0], finals[k][1], finals[k][2]};
      // The int indices are widened because write_triangle takes an int64_t array.
      const int64_t t[3] = {triangles[k][0], triangles[k][1], triangles[k][2]};
      w.write_triangle(t, f);
    }
  }
};

// The float a text writer's "%.8g" gives back when read.
bool same_bits(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }

// Has no state of its own; it only carries the format parameter into the test below.
class RoundTripTest : public testing::TestWithParam<MeshFormat> {};

TEST_P(RoundTripTest, EveryVertexReferenceAndFlagSurvives) {
  const MeshFormat format = GetParam();
  // 150 vertices give 148 triangles, so 298 records.
  const Strip strip(150);  // several SMB blocks and a partial last one
  ScratchFile out;
  std::unique_ptr<SMwriter> writer;
  // If a writer's open fails, the ASSERT_TRUE below ends the test before anything is written.
  FILE* file = out.open();
  switch (format) {
    case MeshFormat::SMA: {
      auto w = std::make_unique<SMwriter_sma>();
      ASSERT_TRUE(w->open(file));
      writer = std::move(w);
      break;
    }
    case MeshFormat::SMB: {
      auto w = std::make_unique<SMwriter_smb>();
      ASSERT_TRUE(w->open(file));
      writer = std::move(w);
      break;
    }
    case MeshFormat::OFF: {
      auto w = std::make_unique<SMwriter_off>();
      ASSERT_TRUE(w->open(file));
      writer = std::move(w);
      break;
    }
    case MeshFormat::PLY: {
      auto w = std::make_unique<SMwriter_ply>();
      ASSERT_TRUE(w->open(file));
      writer = std::move(w);
      break;
    }
  }
  // The comment goes in before any vertex; the SMA reader refuses a comment after one, as a
  // malformed case shows.
  writer->add_comment("round trip");
  strip.write(*writer);
  // The file is read only after close, so the reader sees everything the writer emits.
  writer->close();

  Mesh mesh;
  std::string error;
  ASSERT_TRUE(meshreader::read_mesh_file(out.path(), format, &mesh, &error)) << error;
  StreamCheck check;
  check.require_header_counts = true;
  // OFF and PLY carry no finalization, so they cannot be required to finalize every vertex. Their
  // flags all read back false.
  const bool indexed = format == MeshFormat::OFF || format == MeshFormat::PLY;
  check.require_all_finalized = !indexed;
  // An empty string means check_stream found no problem.
  EXPECT_EQ(meshreader::check_stream(mesh, check), "");

  ASSERT_EQ(mesh.vertices.size(), strip.vertices.size());
  for (size_t i = 0; i < mesh.vertices.size(); i++) {
    for (int c = 0; c < 3; c++) {
      // Every format, text included, keeps the float bit for bit.
      EXPECT_TRUE(same_bits(mesh.vertices[i][c], strip.vertices[i][c])) << i << " " << c;
    }
  }
  // Triangles compare as 0-based indices in every format, although SMA writes 1-based or negative
  // relative references.
  EXPECT_EQ(mesh.triangles, strip.triangles);
  if (indexed) {
    for (const auto& f : mesh.corner_final) EXPECT_EQ(f, (std::array<bool, 3>{false, false, false}));
  } else {
    EXPECT_EQ(mesh.corner_final, strip.finals);
    EXPECT_EQ(mesh.comments, std::vector<std::string>{"round trip"});
    // Stream order: two vertices, then vertex/triangle pairs.
    ASSERT_EQ(mesh.records.size(), strip.vertices.size() + strip.triangles.size());
    EXPECT_EQ(mesh.records[2].kind, StreamRecord::VERTEX);
    EXPECT_EQ(mesh.records[3].kind, StreamRecord::TRIANGLE);
  }
}

// Runs the round-trip test once per format.
INSTANTIATE_TEST_SUITE_P(Formats, RoundTripTest,
                         testing::Values(MeshFormat::SMA, MeshFormat::SMB, MeshFormat::OFF,
                                         MeshFormat::PLY));

TEST(MeshReaderTest, SmaHeaderAndFinalizationRecordsAreRead) {
  // "x 1" refers to vertex 1 counted from one, read as number 0. "x -1" refers to the latest
  // vertex, read as number 1; these are the values checked below. nfaces -1 is kept as given.
  const std::string text =
      "# nverts 2           \n# nfaces -1          \n# bb_min 1 2 3\n# bb_max 4 5 6\n"
      "# offset 123.45678 0 0\n# hello\nv 1 2 3\nv 4 5 6\nx 1\nx -1\n";
  Mesh mesh;
  std::string error;
  ASSERT_TRUE(meshreader::parse_mesh(text, MeshFormat::SMA, &mesh, &error)) << error;
  EXPECT_EQ(mesh.nverts, 2);
  EXPECT_EQ(mesh.nfaces, -1);
  EXPECT_TRUE(mesh.has_bb);
  EXPECT_EQ(mesh.bb_max[2], 6.0f);
  EXPECT_TRUE(mesh.has_offset);
  EXPECT_EQ(mesh.offset[0], 123.45678);
  EXPECT_EQ(mesh.comments, std::vector<std::string>{"hello"});
  ASSERT_EQ(mesh.records.size(), 4u);
  EXPECT_EQ(mesh.records[2].kind, StreamRecord::FINALIZED);
  EXPECT_EQ(mesh.records[2].number, 0);
  EXPECT_EQ(mesh.records[3].number, 1);
  EXPECT_EQ(meshreader::check_stream(mesh), "");
}

// A valid SMB file: three vertices and a triangle finalizing them all.
const char kSmb[] =
    "00 00 00 00 00000000 03000000 01000000 00"
    "07000000 00000000 00000000 00000000 0000803f 00000000 00000000"
    "00000000 0000803f 00000000 fdffffff feffffff ffffffff";

// The same Mesh is reused. The checks after the second parse see only the big-endian file's single
// vertex, so parsing replaces earlier contents rather than appending.
TEST(MeshReaderTest, SmbInEitherByteOrderIsRead) {
  Mesh mesh;
  std::string error;
  ASSERT_TRUE(meshreader::parse_mesh(hex(kSmb), MeshFormat::SMB, &mesh, &error)) << error;
  EXPECT_EQ(mesh.triangles[0], (std::array<int, 3>{0, 1, 2}));
  EXPECT_EQ(mesh.corner_final[0], (std::array<bool, 3>{true, true, true}));
  const std::string big =
      hex("00 01 00 00 00000000 00000001 00000000 00 00000001 3f800000 00000000 40000000");
  ASSERT_TRUE(meshreader::parse_mesh(big, MeshFormat::SMB, &mesh, &error)) << error;
  EXPECT_EQ(mesh.nverts, 1);
  EXPECT_EQ(mesh.nfaces, 0);
  EXPECT_EQ(mesh.vertices[0], (std::array<float, 3>{1, 0, 2}));
}

// A PLY header of three vertices and one face, ASCII and binary.
const std::string kPlyLayout =
    "comment generated by trilace\nelement vertex 3\nproperty float x\nproperty float y\n"
    "property float z\nelement face 1\nproperty list uchar int vertex_indices\nend_header\n";
const std::string kPlyAscii = "ply\nformat ascii 1.0\n" + kPlyLayout;
const std::string kPlyBinary = "ply\nformat binary_little_endian 1.0\n" + kPlyLayout;

// Every case must both return false and leave a non-empty reason.
TEST(MeshReaderTest, MalformedFilesAreRefused) {
  struct Case {
    MeshFormat format;
    std::string bytes;
  };
  const Case cases[] = {
      {MeshFormat::SMA, "v 1 2\n"},
      {MeshFormat::SMA, "v 1 2 3"},
      {MeshFormat::SMA, "v 1 2 3 4\n"},
      {MeshFormat::SMA, "v 1 2 z\n"},
      {MeshFormat::SMA, "v 1 2 3\nf 1 1 0\n"},
      {MeshFormat::SMA, "f 1 2 99999999999\n"},
      {MeshFormat::SMA, "x\n"},
      {MeshFormat::SMA, "q 1\n"},
      {MeshFormat::SMA, "\n"},
      {MeshFormat::SMA, "# nverts many\n"},
      {MeshFormat::SMA, "v 1 2 3\n# late comment\n"},
      {MeshFormat::SMB, ""},
      {MeshFormat::SMB, hex("01 00")},
      {MeshFormat::SMB, hex("00 02")},
      {MeshFormat::SMB, hex("00 00 02")},
      {MeshFormat::SMB, hex("00 00 01 0000")},
      {MeshFormat::SMB, hex("00 00 00 01 00000000")},
      {MeshFormat::SMB, hex("00 00 00 00 ffffffff")},
      {MeshFormat::SMB, hex("00 00 00 00 01000000 05000000 6162")},
      {MeshFormat::SMB, hex("00 00 00 00 00000000 00000000 00000000 02")},
      {MeshFormat::SMB, hex("00 00 00 00 00000000 00000000 00000000 00")},              // no last block
      {MeshFormat::SMB, hex("00 00 00 00 00000000 01000000 00000000 00 02000000 0000803f 00000000 00000000")},
      {MeshFormat::SMB, hex("00 00 00 00 00000000 01000000 00000000 00 01000000 0000803f 00000000")},
      {MeshFormat::SMB, hex("00 00 00 00 00000000 00000000 01000000 00 00000000 00000000 01000000 02000000")},
      {MeshFormat::SMB,  // a full block and no last block
       hex("00 00 00 00 00000000 ffffffff ffffffff 00 ffffffff") + std::string(32 * 12, '\0')},
      {MeshFormat::OFF, ""},
      {MeshFormat::OFF, "COFF\n0 0 0\n"},
      {MeshFormat::OFF, "OFF\n1 0 0\n"},
      {MeshFormat::OFF, "OFF\n0 0 1\n"},
      {MeshFormat::OFF, "OFF\n-1 0 0\n"},
      {MeshFormat::OFF, "OFF\n0 1 0\n4 0 1 2 3\n"},
      {MeshFormat::OFF, "OFF\n0 0 0\nextra\n"},
      {MeshFormat::PLY, ""},
      {MeshFormat::PLY, kPlyAscii + "1 2 3\n"},  // two vertices short
      {MeshFormat::PLY, kPlyAscii + "1 2 3\n4 5 6\n7 8\n3 0 1 2\n"},
      {MeshFormat::PLY, kPlyAscii + "1 2 3\n4 5 6\n7 8 9\n4 0 1 2 0\n"},
      {MeshFormat::PLY, kPlyAscii + "1 2 3\n4 5 6\n7 8 9\n3 0 1 2\nextra\n"},
      {MeshFormat::PLY, "ply\nformat binary_big_endian 1.0\nend_header\n"},
      {MeshFormat::PLY, kPlyBinary + std::string(3 * 12 + 12, '\0')},  // a face short
  };
  // The array size over the element size gives the case count. The index is printed to identify a
  // failing case.
  for (size_t i = 0; i < sizeof cases / sizeof cases[0]; i++) {
    Mesh mesh;
    std::string error;
    EXPECT_FALSE(meshreader::parse_mesh(cases[i].bytes, cases[i].format, &mesh, &error))
        << "case " << i;
    EXPECT_FALSE(error.empty()) << "case " << i;
  }
}

// Every cut of a valid file is read or refused, never read out of bounds
// (the sanitizer build watches the reads).
TEST(MeshReaderTest, TruncatedFilesNeverCrash) {
  // SMA indices -3 -2 -1 refer back to the three latest vertices and finalize them.
  const std::string smb = hex(kSmb);
  const std::string sma = "# nverts 3           \nv 1 2 3\nv 4 5 6\nv 7 8 9\nf -3 -2 -1\n";
  for (const auto& [format, bytes] :
       {std::make_pair(MeshFormat::SMB, smb), std::make_pair(MeshFormat::SMA, sma)}) {
    // Only proper prefixes are tried (n stops before the full size), so the complete file is never
    // parsed here.
    for (size_t n = 0; n < bytes.size(); n++) {
      Mesh mesh;
      std::string error;
      const std::string cut = bytes.substr(0, n);
      // A cut can land on a record boundary and parse. The SMA header still claims 3 vertices, so
      // asking for header counts must then report a mismatch.
      if (meshreader::parse_mesh(cut, format, &mesh, &error)) {
        StreamCheck check;
        check.require_header_counts = true;
        EXPECT_NE(meshreader::check_stream(mesh, check), "") << n;
      }
    }
  }
}

// Positive SMA indices count from one and negative ones count back from the latest vertex and
// finalize it. The messages give 0-based vertex and record numbers. For example, "f 1 2 -4" after
// three vertices refers to 2 - 3 = -1.
TEST(StreamCheckTest, BrokenStreamsAreRejected) {
  struct Case {
    const char* sma;
    bool all_finalized;
    const char* problem;
  };
  const Case cases[] = {
      {"f 1 2 3\n", false, "record 0: references vertex 0 that is not written"},
      {"v 0 0 0\nv 1 0 0\nf 1 2 3\n", false, "record 2: references vertex 2 that is not written"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 -4\n", false,
       "record 3: references vertex -1 that is not written"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 2 3\nf 1 2 3\n", false,
       "record 4: references vertex 0 after its finalization"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 -1\nx 3\n", false,
       "record 4: finalization references vertex 2 after its finalization"},
      {"v 0 0 0\nv 1 0 0\nx 3\n", false, "record 2: finalization references vertex 2 that is not written"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 1 2\n", false, "record 3: triangle repeats a corner"},
      {"v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 -1\n", true, "vertex 0 is never finalized"},
  };
  for (const Case& c : cases) {
    Mesh mesh;
    std::string error;
    ASSERT_TRUE(meshreader::parse_mesh(c.sma, MeshFormat::SMA, &mesh, &error)) << error;
    StreamCheck check;
    check.require_all_finalized = c.all_finalized;
    EXPECT_EQ(meshreader::check_stream(mesh, check), c.problem) << c.sma;
  }
}

TEST(StreamCheckTest, NumberingMustBeConsecutiveAndCountsMatchWhenAsked) {
  Mesh mesh;
  std::string error;
  // The header claims 4 vertices but only 3 follow, and with no nfaces line the count stays -1.
  // Without require_header_counts this goes unnoticed.
  ASSERT_TRUE(meshreader::parse_mesh("# nverts 4 \nv 0 0 0\nv 1 0 0\nv 0 1 0\nf -3 -2 -1\n",
                                     MeshFormat::SMA, &mesh, &error));
  EXPECT_EQ(meshreader::check_stream(mesh), "");
  StreamCheck counts;
  counts.require_header_counts = true;
  EXPECT_EQ(meshreader::check_stream(mesh, counts), "header counts 4 -1 differ from the records read");

  Mesh skipped = mesh;
  // Record numbers must run consecutively per kind, so numbering the second vertex 2 breaks the
  // sequence at record 1.
  skipped.records[1].number = 2;
  EXPECT_EQ(meshreader::check_stream(skipped), "record 1: vertex numbered 2, expected 1");
  Mesh repeated = mesh;
  // The record, the triangle and its flags are appended together so that only the repeated number
  // 0 is wrong. The next triangle was expected to be numbered 1.
  repeated.records.push_back({StreamRecord::TRIANGLE, 0});
  repeated.triangles.push_back({0, 1, 2});
  repeated.corner_final.push_back({false, false, false});
  EXPECT_EQ(meshreader::check_stream(repeated), "record 4: triangle numbered 0, expected 1");
  Mesh unlisted = mesh;
  // A vertex with no matching record leaves the records short of the mesh contents.
  unlisted.vertices.push_back({0, 0, 0});
  EXPECT_EQ(meshreader::check_stream(unlisted), "records do not cover the vertices and triangles");
}

}  // namespace
