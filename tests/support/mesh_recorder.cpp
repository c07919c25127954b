/*
 * Records the engine's writer calls into a meshreader::Mesh in call order, so the stream checks
 * can run on output that never touches a file. stream_through_engine wires a fresh engine to a
 * recorder, feeds it the generator's events, and closes both before returning the mesh.
 */
#include "mesh_recorder.h"

#include "trilace.h"

void MeshRecorder::write_vertex(const float* p) {
  // Vertices are numbered in write order, as the readers number them.
  mesh.records.push_back({meshreader::StreamRecord::VERTEX, static_cast<int>(v_count)});
  mesh.vertices.push_back({p[0], p[1], p[2]});
  v_count++;
}

void MeshRecorder::write_triangle(const int64_t* idx, const bool* final) {
  mesh.records.push_back({meshreader::StreamRecord::TRIANGLE, static_cast<int>(f_count)});
  // The 64-bit indices are narrowed to int.
  mesh.triangles.push_back(
      {static_cast<int>(idx[0]), static_cast<int>(idx[1]), static_cast<int>(idx[2])});
  mesh.corner_final.push_back({final[0], final[1], final[2]});
  f_count++;
}

void MeshRecorder::write_triangle(const int64_t* idx) {
  const bool none[3] = {false, false, false};
  // Without flags, every corner stays live.
  write_triangle(idx, none);
}

void MeshRecorder::write_finalized(int64_t idx) {
  mesh.records.push_back({meshreader::StreamRecord::FINALIZED, static_cast<int>(idx)});
}

void MeshRecorder::close(bool, bool) {
  // Both arguments are ignored; only the counts reach the header fields, and the counters are then
  // set to -1.
  mesh.nverts = static_cast<int>(v_count);
  mesh.nfaces = static_cast<int>(f_count);
  v_count = f_count = -1;
}

namespace mesh_recorder {

meshreader::Mesh stream_through_engine(const std::vector<streamgen::Point>& points, int level,
                                       streamgen::Order order, uint32_t seed) {
  const streamgen::Box box = streamgen::bounding_box(points);
  MeshRecorder recorder;
  Trilace engine;
  engine.open(&recorder);
  // The box is set before any point is written.
  engine.set_boundingbox(box.min, box.max);
  for (const streamgen::Event& event : streamgen::make_events(points, box, level, order, seed)) {
    if (event.is_point) {
      engine.write_point(&points[static_cast<size_t>(event.index)].x);
    } else {
      engine.write_finalize_cell(event.index);
    }
  }
  engine.close();
  // Only the recorder's close fills nverts and nfaces, so it must follow the engine's close.
  recorder.close(true, true);
  return recorder.mesh;
}

}  // namespace mesh_recorder
