// End-to-end: output names and options never do silently nothing. The
// format comes from the output name's last extension; a name that tells
// none, an option that would be ignored and standard input that cannot be
// read twice are refused with one ERROR line before anything is read or
// written; an extent beside the data and a -buffer too small for the spill
// index get one WARNING each and a sound result.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mesh_check.h"
#include "meshreader.h"
#include "testutil.h"

namespace {

using mesh_check::Position;

// Points in random order, with integer coordinates (exact as floats) and
// no four cocircular in practice.
std::vector<Position> scattered(int count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> coordinate(0, 100000);
  std::vector<Position> points;
  for (int i = 0; i < count; i++) {
    points.push_back({static_cast<float>(coordinate(random)) / 1024.0f,
                      static_cast<float>(coordinate(random)) / 1024.0f});
  }
  return points;
}

// A SPA stream with its box, not finalized.
std::string spa(const std::vector<Position>& points) {
  std::string text = "# npoints " + std::to_string(points.size()) +
                     "\n# datatype SP_FLOAT\n# finalizemethod SP_NONE\n# bb_min 0 0 0\n"
                     "# bb_max 100 100 1\n";
  char line[80];
  for (const Position& p : points) {
    snprintf(line, sizeof line, "v %.9g %.9g 0.5\n", p.first, p.second);
    text += line;
  }
  return text;
}

enum class Written { NOTHING, SMA, SMB, OFF, VTK, TIF, ASC, PLY };

size_t count_lines(const std::string& text, const std::string& prefix) {
  size_t count = 0;
  for (size_t at = 0; at < text.size(); at = text.find('\n', at) + 1) {
    if (text.compare(at, prefix.size(), prefix) == 0) count++;
    if (text.find('\n', at) == std::string::npos) break;
  }
  return count;
}

// What the bytes of an output are, told by their start.
Written written_as(const std::string& bytes) {
  const auto starts = [&bytes](const std::string& head) { return bytes.rfind(head, 0) == 0; };
  if (starts("# nverts")) return Written::SMA;
  if (starts("OFF\n")) return Written::OFF;
  if (starts("# vtk")) return Written::VTK;
  if (starts(std::string("II*\0", 4)) || starts(std::string("II+\0", 4))) return Written::TIF;
  if (starts("ncols")) return Written::ASC;
  if (starts("ply\n")) return Written::PLY;
  return Written::SMB;
}

meshreader::MeshFormat mesh_format(Written written) {
  return written == Written::SMA   ? meshreader::MeshFormat::SMA
         : written == Written::OFF ? meshreader::MeshFormat::OFF
         : written == Written::PLY ? meshreader::MeshFormat::PLY
                                   : meshreader::MeshFormat::SMB;
}

TEST(OutputOptions, NamesAndOptionsEitherWorkOrAreRefused) {
  const std::vector<Position> points = scattered(3000, 5);
  const std::string kFormats =
      "-osma (.sma), -osmb (.smb), -ooff (.off), -ovtk (.vtk), -otif (.tif), -oasc (.asc), "
      "-oply (.ply)";
  const struct {
    const char* name;
    std::vector<std::string> args;  // "OUT" stands for the output's path
    const char* output;             // the output's file name, "" for none
    Written written;
    std::string message;            // the one ERROR or WARNING line, "" for none
  } cases[] = {
      // The last extension, in any case, whatever the name holds before it.
      {"offshore tif", {}, "coast.offshore.tif", Written::TIF, ""},
      {"smart asc", {"-step", "1"}, "area.smart.asc", Written::ASC, ""},
      {"upper-case TIF", {}, "dem.TIF", Written::TIF, ""},
      {"upper-case SMB", {}, "TIN.SMB", Written::SMB, ""},
      {"vtk then off", {}, "mesh.vtk.off", Written::OFF, ""},
      {"sma in an Off name", {}, "tin.sma.Off", Written::OFF, ""},
      // No format in the last extension: the contained one, as before.
      {"contained sma", {}, "tin.sma.bak", Written::SMA, ""},
      {"flag before the name's format", {"-osma"}, "t.smb", Written::SMA, ""},
      // Every output by its flag alone, and by its extension in another case.
      {"osmb flag", {"-osmb"}, "mesh", Written::SMB, ""},
      {"ooff flag", {"-ooff"}, "mesh", Written::OFF, ""},
      {"ovtk flag", {"-ovtk"}, "mesh", Written::VTK, ""},
      {"otif flag", {"-otif"}, "dem", Written::TIF, ""},
      {"oasc flag", {"-oasc", "-step", "1"}, "dem", Written::ASC, ""},
      {"oply flag", {"-oply"}, "mesh", Written::PLY, ""},
      {"oply flag, ASCII", {"-oply", "-ascii"}, "mesh", Written::PLY, ""},
      {"Ply name", {}, "t.Ply", Written::PLY, ""},
      {"ply in an asc name", {"-step", "1"}, "dem.ply.asc", Written::ASC, ""},
      {"contained ply", {}, "tin.ply.bak", Written::PLY, ""},
      {"Sma name", {}, "t.Sma", Written::SMA, ""},
      {"OFF name", {}, "t.OFF", Written::OFF, ""},
      {"Vtk name", {}, "t.Vtk", Written::VTK, ""},
      {"tiff name", {}, "dem.tiff", Written::TIF, ""},
      {"ASC name", {"-step", "1"}, "dem.ASC", Written::ASC, ""},
      // A name that tells no format.
      {"txt", {}, "out.txt", Written::NOTHING,
       "ERROR: cannot tell the output format of 'OUT': give one of " + kFormats},
      {"stl", {}, "mesh.stl", Written::NOTHING,
       "ERROR: cannot tell the output format of 'OUT': give one of " + kFormats},
      {"osmc is no format", {"-osmc"}, "mesh", Written::NOTHING,
       "ERROR: cannot tell the output format of 'OUT': give one of " + kFormats},
      // Options that would be ignored.
      {"buffer", {"-buffer", "64"}, "t.smb", Written::NOTHING,
       "ERROR: -buffer works only with -finalize"},
      {"temp", {"-temp", "/tmp"}, "t.smb", Written::NOTHING,
       "ERROR: -temp works only with -finalize or an OFF, VTK, PLY or raster output"},
      {"temp for OFF", {"-temp", "/tmp"}, "t.off", Written::OFF, ""},
      {"temp for PLY", {"-temp", "/tmp"}, "t.ply", Written::PLY, ""},
      {"ascii on OFF", {"-ascii"}, "t.off", Written::NOTHING,
       "ERROR: -ascii needs a PLY output (-oply, or an output named .ply)"},
      {"ascii without output", {"-ascii"}, "", Written::NOTHING,
       "ERROR: -ascii needs a PLY output (-oply, or an output named .ply)"},
      {"temp for a raster", {"-temp", "/tmp", "-step", "1"}, "dem.asc", Written::ASC, ""},
      {"step on a mesh", {"-step", "1"}, "t.smb", Written::NOTHING,
       "ERROR: -step needs a raster output (-otif, -oasc, or an output named .tif or .asc)"},
      {"epsg without output", {"-epsg", "4326"}, "", Written::NOTHING,
       "ERROR: -epsg needs a raster output (-otif, -oasc, or an output named .tif or .asc)"},
      {"nodata on standard output", {"-nodata", "0", "-ooff"}, "", Written::NOTHING,
       "ERROR: -nodata needs a raster output (-otif, -oasc, or an output named .tif or .asc)"},
      // Sound, with a word.
      {"extent beside the data", {"-step", "1", "-extent", "200", "0", "210", "10"}, "dem.asc",
       Written::ASC,
       "WARNING: -extent 200 0 210 10 does not meet the input's bounding box 0 0 100 100; the "
       "raster holds nodata alone"},
      {"extent touching the data", {"-step", "1", "-extent", "100", "0", "110", "10"}, "dem.asc",
       Written::ASC, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testutil::TempDir dir;
    const std::string input = dir.file("points.spa");
    testutil::write_file(input, spa(points));
    const std::string output = *c.output ? dir.file(c.output) : "";
    std::vector<std::string> args = {"-i", input};
    if (!output.empty()) args.insert(args.end(), {"-o", output});
    args.insert(args.end(), c.args.begin(), c.args.end());
    const testutil::RunResult run = testutil::run_trilace(args);

    std::string message = c.message;
    if (const size_t at = message.find("OUT"); at != std::string::npos) {
      message.replace(at, 3, output);
    }
    const bool refused = message.rfind("ERROR", 0) == 0;
    EXPECT_EQ(run.status, refused ? 1 : 0) << run.err;
    if (refused) {
      EXPECT_EQ(run.err, message + "\n");
    } else {
      EXPECT_EQ(count_lines(run.err, "ERROR"), 0u) << run.err;
      EXPECT_EQ(count_lines(run.err, "WARNING: -"), message.empty() ? 0u : 1u) << run.err;
      if (!message.empty()) {
        EXPECT_NE(run.err.find(message + "\n"), std::string::npos) << run.err;
      }
    }
    if (c.written == Written::NOTHING) {
      if (!output.empty()) {
        EXPECT_FALSE(testutil::file_exists(output));
      }
      continue;
    }
    const std::string bytes = testutil::read_file(output);
    ASSERT_EQ(written_as(bytes), c.written) << bytes.substr(0, 16);
    if (c.written == Written::ASC && !message.empty()) {
      // Every cell, after the six header lines, is nodata.
      size_t at = 0;
      for (int line = 0; line < 6; line++) at = bytes.find('\n', at) + 1;
      EXPECT_EQ(bytes.find_first_not_of("-9 \n", at), std::string::npos);
    }
    if (c.written == Written::SMA || c.written == Written::SMB || c.written == Written::OFF ||
        c.written == Written::PLY) {
      meshreader::Mesh mesh;
      std::string error;
      ASSERT_TRUE(meshreader::parse_mesh(bytes, mesh_format(c.written), &mesh, &error)) << error;
      EXPECT_EQ(mesh_check::check_triangulation(points, mesh), "");
    }
  }
}

// Standard input without a box cannot be read twice: refused before its
// points are read (the pipe never ends, so a run that read on would hang),
// pointing to -finalize.
TEST(OutputOptions, StandardInputWithoutBoxPointsToFinalize) {
  // The writer stops when trilace has gone; a run that read on would be
  // ended by timeout (status 124).
  const testutil::RunResult refused = testutil::run_trilace_in_shell(
      "{ while echo '1 2 3'; do sleep 0.05; done; } 2>/dev/null | timeout 10 \"$1\" -itxt -osmb; "
      "echo \"status $?\"");
  EXPECT_EQ(refused.err,
            "ERROR: standard input has no bounding box and cannot be read twice for one; "
            "-finalize reads it once and needs none\n");
  EXPECT_EQ(refused.out, "status 1\n");
}

// A -buffer below a block per finalization leaf is raised to that, with one
// WARNING; the mesh is the same as with the default budget, and Delaunay.
TEST(OutputOptions, ATinyBufferIsRaisedWithOneWarning) {
  const std::vector<Position> points = scattered(20000, 13);
  testutil::TempDir dir;
  const std::string input = dir.file("points.spa");
  testutil::write_file(input, spa(points));
  const auto run = [&](const std::vector<std::string>& extra, const std::string& name) {
    std::vector<std::string> args = {"-i", input, "-finalize", "-v", "-o", dir.file(name)};
    args.insert(args.end(), extra.begin(), extra.end());
    return testutil::run_trilace(args);
  };
  const testutil::RunResult tiny = run({"-buffer", "0.0001", "-temp", dir.path()}, "tiny.smb");
  const testutil::RunResult plain = run({}, "plain.smb");
  ASSERT_EQ(tiny.status, 0) << tiny.err;
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(count_lines(tiny.err, "WARNING: -buffer 9.92e-05 MB holds less than a block for each "
                                  "of the "),
            1u)
      << tiny.err;
  EXPECT_EQ(count_lines(plain.err, "WARNING"), count_lines(tiny.err, "WARNING") - 1) << plain.err;
  // Still a budget: the waiting points went to the file, in long runs.
  EXPECT_NE(tiny.err.find(" waiting points went to the temporary file; "), std::string::npos)
      << tiny.err;
  const std::string bytes = testutil::read_file(dir.file("tiny.smb"));
  EXPECT_TRUE(bytes == testutil::read_file(dir.file("plain.smb")));
  meshreader::Mesh mesh;
  std::string error;
  ASSERT_TRUE(meshreader::parse_mesh(bytes, meshreader::MeshFormat::SMB, &mesh, &error)) << error;
  EXPECT_EQ(mesh_check::check_triangulation(points, mesh), "");
}

}  // namespace
