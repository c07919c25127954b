/*
 * Runs the trilace binary into a scratch mesh file, reads it back, and compares the result with
 * the input. check_triangulation first applies the stream checks, then matches the written vertex
 * positions against the distinct input positions, and finally hands the mesh's own vertex
 * numbering to the Delaunay checker. in_mesh_frame brings file coordinates into the same float
 * frame beforehand, and triangle_keys lets two meshes be compared regardless of numbering.
 */
#include "mesh_check.h"

#include <algorithm>
#include <set>
#include <sstream>

#include "delaunay_checker.h"
#include "testutil.h"

namespace mesh_check {

Run triangulate_to_smb(const std::vector<std::string>& input_args, const std::string& scratch_dir) {
  return triangulate_to(meshreader::MeshFormat::SMB, input_args, scratch_dir);
}

Run triangulate_to(meshreader::MeshFormat format, const std::vector<std::string>& input_args,
                   const std::string& scratch_dir) {
  // Any format other than SMA, SMB or OFF is written as PLY.
  const char* const extension = format == meshreader::MeshFormat::SMA   ? "sma"
                                : format == meshreader::MeshFormat::SMB ? "smb"
                                : format == meshreader::MeshFormat::OFF ? "off"
                                                                        : "ply";
  const std::string output = scratch_dir + "/mesh." + extension;
  std::vector<std::string> args = input_args;
  // The format switch and the output path are appended after the caller's arguments.
  args.insert(args.end(), {std::string("-o") + extension, "-o", output});
  const testutil::RunResult result = testutil::run_trilace(args);
  Run run;
  run.status = result.status;
  run.err = result.err;
  // The mesh is read even when trilace failed, so read_ok and read_error tell whether a readable
  // file was left behind.
  run.read_ok = meshreader::read_mesh_file(output, format, &run.mesh, &run.read_error);
  return run;
}

std::string check_triangulation(const std::vector<Position>& points, const meshreader::Mesh& mesh) {
  meshreader::StreamCheck stream_check;
  stream_check.require_header_counts = true;
  const std::string broken = meshreader::check_stream(mesh, stream_check);
  if (!broken.empty()) return "stream: " + broken;

  std::vector<delaunay_check::Point> vertices;
  std::set<Position> written;
  for (const auto& v : mesh.vertices) {
    vertices.push_back({v[0], v[1]});
    // A repeated position is reported at once, before the point sets are compared.
    if (!written.insert({v[0], v[1]}).second) {
      std::ostringstream message;
      message << "vertex written twice at " << v[0] << ' ' << v[1];
      return message.str();
    }
  }
  const std::set<Position> distinct(points.begin(), points.end());
  // Positions compare as float pairs with z ignored, so the input points must already be in the
  // mesh frame, as in_mesh_frame gives them.
  if (written != distinct) {
    std::ostringstream message;
    message << "the mesh has " << written.size() << " vertices but the input " << distinct.size()
            << " distinct points";
    return message.str();
  }
  // Mesh vertex indices become point indices for the checker, because vertices was filled in the
  // mesh's own order.
  const std::vector<delaunay_check::Triangle> triangles(mesh.triangles.begin(),
                                                        mesh.triangles.end());
  const delaunay_check::Result result = delaunay_check::check_delaunay(vertices, triangles);
  return result.ok ? std::string() : "geometry: " + result.failure;
}

std::vector<Position> in_mesh_frame(const std::vector<FilePoint>& points,
                                    const meshreader::Mesh& mesh) {
  const double x0 = mesh.has_offset ? mesh.offset[0] : 0.0;
  const double y0 = mesh.has_offset ? mesh.offset[1] : 0.0;
  std::vector<Position> positions;
  positions.reserve(points.size());
  for (const FilePoint& p : points) {
    // The offset is subtracted in double before rounding; for example x = 1000.25 with offset 1000
    // gives exactly 0.25f.
    positions.emplace_back(static_cast<float>(p[0] - x0), static_cast<float>(p[1] - y0));
  }
  return positions;
}

std::set<TriangleKey> triangle_keys(const meshreader::Mesh& mesh) {
  std::set<TriangleKey> keys;
  for (const auto& t : mesh.triangles) {
    TriangleKey key;
    // Corner indices are used directly, so each must lie within vertices, as check_stream
    // establishes.
    for (int k = 0; k < 3; k++) key[k] = {mesh.vertices[t[k]][0], mesh.vertices[t[k]][1]};
    // Sorting makes the key the same for every rotation and for either orientation; equal
    // triangles collapse into one key.
    std::sort(key.begin(), key.end());
    keys.insert(key);
  }
  return keys;
}

}  // namespace mesh_check
