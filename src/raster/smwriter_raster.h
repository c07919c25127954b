// Common ground of the writers that rasterize the mesh into an elevation
// grid (GeoTIFF, ESRI ASCII grid) instead of storing it. Each triangle is
// rasterized the moment it arrives and then forgotten; the writer keeps the
// coordinates of the vertices still in use (as the engine gives them; the
// offset is added for each triangle) and drops each one at the
// triangle that finalizes it (or at its write_finalized record), so its own
// memory follows the mesh's front. The raster lives in a mapped file, never
// in the heap. A subclass's open maps the storage and hands it to
// start_cells; close calls finish, which completes the output.
//
// An output that cannot be created ends the run with "ERROR: cannot open
// file ..." and status 1; every later failure (space that cannot be
// reserved, a write that fails) goes through fail_output: one "ERROR: cannot
// write ..." line, the output file removed, status 1.
#ifndef TRILACE_SMWRITER_RASTER_H
#define TRILACE_SMWRITER_RASTER_H

#include <cstdio>
#include <optional>
#include <string>

#include "edge_limit.h"
#include "raster_cells.h"
#include "raster_grid.h"
#include "smwriter.h"
#include "triangle_rasterizer.h"
#include "vertex_table.h"

class SMwriter_raster : public SMwriter {
 public:
  void write_vertex(const float* v_pos_f) override;
  using SMwriter::write_vertex;
  void write_triangle(const int64_t* t_idx, const bool* t_final) override;
  void write_triangle(const int64_t* t_idx) override;
  void write_finalized(int64_t final_idx) override;
  void close(bool close_file = true, bool update_counts = true) override;

  // From now on a triangle with an edge longer than `length` (> 0) is not
  // rasterized: its cells keep nodata unless a triangle kept covers them.
  // The raster holds every vertex anyway, so it tests the lengths on its
  // own table instead of behind a filtering writer's second one.
  void limit_edges(double length) { limit_.emplace(length); }
  // The limit set, or nullptr.
  const EdgeLimit* edge_limit() const { return limit_ ? &*limit_ : nullptr; }

  // Vertices whose coordinates are held (written and not yet finalized).
  size_t vertices_held() const { return vertices_.size(); }
  const RasterGrid& grid() const { return grid_; }

 protected:
  // `path` is the file to write, empty for standard output; the name that
  // messages give is set with set_output_path before the subclass's open.
  SMwriter_raster(const RasterGrid& grid, float nodata, const std::string& path);

  // Takes the mapped storage of the cells, fills it with nodata and opens
  // the mesh stream (counts 0).
  void start_cells(unsigned char* data);
  // Completes the output from the cells.
  virtual void finish() = 0;
  // The output cannot be created: a Failure with one ERROR line, status 1.
  [[noreturn]] void fail_to_open() const;
  // Closes `file` (flushes standard output), failing the run when that or
  // an earlier write failed.
  void close_stream(FILE*& file) const;

  const RasterGrid grid_;
  const float nodata_;
  const std::string path_;
  RasterCells cells_;

 private:
  const float* vertex(int64_t index) const;
  // The true coordinates of a vertex held.
  void true_coordinates(const float* v, double* xyz) const;

  VertexTable vertices_;
  std::optional<EdgeLimit> limit_;
  TriangleRasterizer rasterizer_;
  bool open_ = false;
};

#endif
