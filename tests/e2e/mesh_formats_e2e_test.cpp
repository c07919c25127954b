// End-to-end: the OFF, VTK and PLY outputs hold exactly the SMB output's
// mesh (the same vertices in the same order, bit for bit, the offset added
// back in double where there is one, and the same triangles) whether they
// go to a file, to standard output or into a pipe; their temporary files
// lie in -temp DIR, else in $TMPDIR; a run that fails on the way leaves
// no output behind.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "mesh_check.h"
#include "meshreader.h"
#include "streamgen.h"
#include "testutil.h"

namespace {

using meshreader::Mesh;
using meshreader::MeshFormat;
using testutil::RunResult;

struct Format {
  const char* name;
  const char* flags;
  const char* extension;
};

const Format kFormats[] = {
    {"OFF", "-ooff", "off"},
    {"VTK", "-ovtk", "vtk"},
    {"PLY binary", "-oply", "ply"},
    {"PLY ASCII", "-oply -ascii", "ply"},
};

// The lines after `keyword` (a line starting with it) up to `count` lines.
std::string lines_after(const std::string& text, const std::string& keyword, size_t* count) {
  const size_t at = text.find("\n" + keyword);
  if (at == std::string::npos) return "";
  const size_t line_end = text.find('\n', at + 1);
  *count = std::stoul(text.substr(at + 1 + keyword.size()));
  size_t end = line_end + 1;
  for (size_t i = 0; i < *count && end != 0; i++) end = text.find('\n', end) + 1;
  return text.substr(line_end + 1, end - line_end - 1);
}

// A VTK file of ours as the OFF file with the same vertex and face lines,
// after its cell types were checked.
std::string vtk_as_off(const std::string& vtk) {
  size_t vertices = 0, faces = 0, types = 0;
  const std::string points = lines_after(vtk, "POINTS ", &vertices);
  const std::string cells = lines_after(vtk, "CELLS ", &faces);
  std::string cell_types = lines_after(vtk, "CELL_TYPES ", &types);
  if (types != faces || cell_types != [&] {
        std::string fives;
        for (size_t i = 0; i < faces; i++) fives += "5\n";
        return fives;
      }()) {
    return "not a VTK file of triangles";
  }
  return "OFF\n" + std::to_string(vertices) + " " + std::to_string(faces) + " 0\n" + points + cells;
}

bool parse_output(const std::string& bytes, const Format& format, Mesh* mesh, std::string* error) {
  if (strcmp(format.extension, "vtk") == 0) {
    return meshreader::parse_mesh(vtk_as_off(bytes), MeshFormat::OFF, mesh, error);
  }
  const MeshFormat kind = strcmp(format.extension, "off") == 0 ? MeshFormat::OFF : MeshFormat::PLY;
  return meshreader::parse_mesh(bytes, kind, mesh, error);
}

bool same_bits(float a, float b) { return memcmp(&a, &b, sizeof a) == 0; }

// Empty when `mesh` holds the SMB mesh `smb`: its counts, its vertices in
// order (true coordinates in double where SMB has an offset) and its
// triangles with the same numbers.
std::string differences(const Mesh& mesh, const Mesh& smb) {
  if (mesh.nverts != static_cast<int>(smb.vertices.size()) ||
      mesh.nfaces != static_cast<int>(smb.triangles.size()) ||
      mesh.vertices.size() != smb.vertices.size()) {
    return "counts " + std::to_string(mesh.nverts) + " " + std::to_string(mesh.nfaces) +
           " against " + std::to_string(smb.vertices.size()) + " " +
           std::to_string(smb.triangles.size());
  }
  for (size_t i = 0; i < smb.vertices.size(); i++) {
    for (int k = 0; k < 3; k++) {
      const float f = smb.vertices[i][k];
      const bool same = smb.has_offset ? mesh.vertices_d[i][k] == double{f} + smb.offset[k]
                                       : same_bits(mesh.vertices[i][k], f);
      if (!same) return "vertex " + std::to_string(i) + " differs";
    }
  }
  return mesh.triangles == smb.triangles ? "" : "the triangles differ";
}

class MeshFormats : public testing::Test {
 protected:
  // A finalized stream without offset.
  std::string float_stream() {
    streamgen::Options options;
    options.format = streamgen::Format::SPB_LE;
    options.level = 3;
    const std::string path = dir_.file("points.spb");
    testutil::write_file(path, streamgen::encode_stream(points_, options));
    return path;
  }
  // Survey coordinates, which get an offset.
  std::string survey_text() {
    std::string text;
    char line[96];
    for (const streamgen::Point& p : points_) {
      snprintf(line, sizeof line, "%.3f %.3f %.2f\n", 650000.0 + p.x, 5200000.0 + p.y, p.z);
      text += line;
    }
    const std::string path = dir_.file("survey.txt");
    testutil::write_file(path, text);
    return path;
  }
  // Collinear points: a mesh without triangles.
  std::string collinear_text() {
    std::string text;
    for (int i = 0; i < 50; i++) text += std::to_string(i) + " " + std::to_string(2 * i) + " 1\n";
    const std::string path = dir_.file("line.txt");
    testutil::write_file(path, text);
    return path;
  }

  std::vector<mesh_check::Position> positions() const {
    std::vector<mesh_check::Position> result;
    for (const streamgen::Point& p : points_) result.push_back({p.x, p.y});
    return result;
  }

  Mesh smb_of(const std::string& input) {
    const mesh_check::Run run = mesh_check::triangulate_to_smb({"-i", input}, dir_.path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.read_ok) << run.read_error;
    return run.mesh;
  }

  testutil::TempDir dir_;
  const std::vector<streamgen::Point> points_ =
      streamgen::generate_points(streamgen::Distribution::UNIFORM, 3000, 11);
};

// Each format to a file, to standard output and into a pipe, with and
// without an offset and for a mesh without triangles: the SMB mesh, and
// the same bytes on both streams.
TEST_F(MeshFormats, EveryDestinationHoldsTheSmbMesh) {
  const struct {
    const char* name;
    std::string input;
    bool offset;
  } inputs[] = {
      {"float stream", float_stream(), false},
      {"survey text", survey_text(), true},
      {"collinear", collinear_text(), true},
  };
  for (const auto& input : inputs) {
    const Mesh smb = smb_of(input.input);
    ASSERT_EQ(smb.has_offset, input.offset) << input.name;
    for (const Format& format : kFormats) {
      const std::string file = dir_.file(std::string("mesh.") + format.extension);
      const std::string run = "\"$1\" -i " + input.input + " " + format.flags;
      const struct {
        const char* name;
        std::string script;
      } destinations[] = {
          {"file", run + " -o " + file},
          {"standard output", run + " > " + file},
          {"pipe", run + " | cat > " + file},
      };
      std::string stream_bytes;
      for (const auto& destination : destinations) {
        SCOPED_TRACE(std::string(input.name) + ", " + format.name + ", " + destination.name);
        const RunResult result = testutil::run_trilace_in_shell(destination.script);
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err.find("ERROR"), std::string::npos) << result.err;
        const std::string bytes = testutil::read_file(file);
        Mesh mesh;
        std::string error;
        ASSERT_TRUE(parse_output(bytes, format, &mesh, &error)) << error;
        EXPECT_EQ(differences(mesh, smb), "");
        // Without an offset the vertices are the input's floats.
        if (!input.offset) {
          EXPECT_EQ(mesh_check::check_triangulation(positions(), mesh), "");
        }
        if (destination.name == std::string("file")) continue;
        if (stream_bytes.empty()) stream_bytes = bytes;
        EXPECT_TRUE(bytes == stream_bytes);
      }
    }
  }
}

// The faces' temporary file, and for a stream the vertices' one, lie in
// -temp DIR, else in $TMPDIR, else /tmp: a directory that does not exist
// ends the run with one ERROR line naming it, before anything is written.
TEST_F(MeshFormats, TemporaryFilesLieInTempElseInTmpdir) {
  const std::string input = float_stream();
  const std::string missing = dir_.file("missing");
  const std::string output = dir_.file("mesh.ply");
  const struct {
    const char* name;
    std::string script;
    std::string error;  // the ERROR line's start, "" for a run that succeeds
  } cases[] = {
      {"-temp missing", "-o " + output + " -temp " + missing,
       "ERROR: cannot create temporary file '" + missing + "/trilace-"},
      {"TMPDIR missing", "-o " + output, "ERROR: cannot create temporary file '" + missing + "/trilace-"},
      {"TMPDIR missing, standard output", "> /dev/null",
       "ERROR: cannot create temporary file '" + missing + "/trilace-"},
      {"-temp beats TMPDIR", "-o " + output + " -temp " + dir_.path(), ""},
      {"-temp beats TMPDIR, pipe", "-temp " + dir_.path() + " | cat > " + output, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = testutil::run_trilace_in_shell(
        "TMPDIR=" + missing + " \"$1\" -i " + input + " -oply " + c.script);
    if (c.error.empty()) {
      EXPECT_EQ(run.status, 0) << run.err;
      EXPECT_EQ(run.err, "");
      EXPECT_NE(testutil::read_file(output).find("end_header"), std::string::npos);
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
    EXPECT_EQ(run.err.find("': No such file or directory\n"), run.err.size() - 29) << run.err;
    EXPECT_FALSE(testutil::file_exists(output));
  }
}

// A temporary file that fills up midway (here a file-size limit, as a full
// disk would) ends the run with one ERROR line naming it; nothing reaches
// the pipe, and a named output is removed.
TEST_F(MeshFormats, ATemporaryFileThatFillsUpEndsTheRunWithoutOutput) {
  const std::string input = float_stream();
  for (const Format& format : kFormats) {
    SCOPED_TRACE(format.name);
    const RunResult run = testutil::run_trilace_in_shell(
        "trap '' XFSZ; ulimit -f 16; \"$1\" -i " + input + " " + format.flags + " -temp " +
        dir_.path() + " | wc -c");
    EXPECT_EQ(run.err.rfind("ERROR: cannot write temporary file '" + dir_.path() + "/trilace-", 0),
              0u)
        << run.err;
    EXPECT_NE(run.err.find("': File too large\n"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "0\n");
  }
}

}  // namespace
