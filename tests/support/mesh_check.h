// The end-to-end check every input path shares: run trilace into SMB, read
// the mesh back, and verify that it is a valid streaming mesh and the
// Delaunay triangulation of the distinct input points.
#ifndef TRILACE_TEST_MESH_CHECK_H
#define TRILACE_TEST_MESH_CHECK_H

#include <array>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "meshreader.h"

namespace mesh_check {

// A point as the triangulator sees it: float x and y.
using Position = std::pair<float, float>;

struct Run {
  int status = -1;
  std::string err;         // trilace's standard error
  bool read_ok = false;
  std::string read_error;  // why the output could not be read
  meshreader::Mesh mesh;
};

// A point as the input file gives it: double x and y.
using FilePoint = std::array<double, 2>;

// Where the triangulator places points given in file coordinates: each
// relative to the mesh's offset (when it carries one), rounded to float.
std::vector<Position> in_mesh_frame(const std::vector<FilePoint>& points,
                                    const meshreader::Mesh& mesh);

// Runs trilace with `input_args` (for example {"-i", "points.spa"}) plus
// "-osmb -o <scratch_dir>/mesh.smb" and reads the mesh back.
Run triangulate_to_smb(const std::vector<std::string>& input_args, const std::string& scratch_dir);

// The same into SMA, SMB, OFF or binary PLY (named mesh.sma, mesh.smb,
// mesh.off or mesh.ply).
Run triangulate_to(meshreader::MeshFormat format, const std::vector<std::string>& input_args,
                   const std::string& scratch_dir);

// Empty when the mesh passes the stream invariants (with header counts equal
// to the records) and is the Delaunay triangulation of the distinct
// `points`, every one of them written exactly once; otherwise what failed.
std::string check_triangulation(const std::vector<Position>& points, const meshreader::Mesh& mesh);

// A triangle as the set of its corner positions, independent of numbering
// and rotation, for comparing the triangles of two meshes.
using TriangleKey = std::array<Position, 3>;
std::set<TriangleKey> triangle_keys(const meshreader::Mesh& mesh);

}  // namespace mesh_check

#endif
