/*
 * Shared path of the rasterizing writers. Vertices stay in a table until finalized. Each
 * triangle's corners are looked up and may be filtered by the edge limit, then shifted to true
 * coordinates and rasterized into cells_. The subclass supplies storage through start_cells during
 * open and writes the file in finish, which close runs once.
 */
#include "smwriter_raster.h"

#include "failure.h"

SMwriter_raster::SMwriter_raster(const RasterGrid& grid, float nodata, const std::string& path)
    : grid_(grid), nodata_(nodata), path_(path), rasterizer_(grid_, cells_) {}

void SMwriter_raster::start_cells(unsigned char* data) {
  // Assigning rebuilds the cells over the new storage, and the rasterizer sees it through its
  // reference.
  cells_ = RasterCells(data, grid_, nodata_);
  cells_.fill_nodata();
  v_count = 0;
  f_count = 0;
  open_ = true;
}

void SMwriter_raster::fail_to_open() const {
  throw Failure("ERROR: cannot open file '" + output_name() + "' for write.");
}

void SMwriter_raster::close_stream(FILE*& file) const {
  // ferror catches earlier failed writes; standard output is only flushed, never closed.
  const bool failed = ferror(file) != 0 || (file == stdout ? fflush(file) : fclose(file)) != 0;
  file = nullptr;
  if (failed) fail_write();
}

void SMwriter_raster::write_vertex(const float* v_pos_f) {
  vertices_.insert(v_count, v_pos_f);
  v_count++;
}

void SMwriter_raster::true_coordinates(const float* v, double* xyz) const {
  // A null offset_d means no offset; the floats are widened before the addition.
  for (int i = 0; i < 3; i++) xyz[i] = static_cast<double>(v[i]) + (offset_d ? offset_d[i] : 0.0);
}

const float* SMwriter_raster::vertex(int64_t index) const {
  const float* xyz = vertices_.find(index);
  if (xyz == nullptr) {
    fail_output(("a triangle uses vertex " + std::to_string(index) +
                 ", which is not written or already finalized")
                    .c_str());
  }
  return xyz;
}

void SMwriter_raster::write_triangle(const int64_t* t_idx, const bool* t_final) {
  const float* corner[3] = {vertex(t_idx[0]), vertex(t_idx[1]), vertex(t_idx[2])};
  // A triangle over the limit is not rasterized, but its finalized vertices are still erased
  // below.
  if (!limit_ || !limit_->leaves_out(corner[0], corner[1], corner[2])) {
    double xyz[3][3];
    for (int k = 0; k < 3; k++) true_coordinates(corner[k], xyz[k]);
    rasterizer_.rasterize(xyz[0], xyz[1], xyz[2]);
    f_count++;
  }
  for (int k = 0; k < 3; k++) {
    if (t_final[k]) vertices_.erase(t_idx[k]);
  }
}

void SMwriter_raster::write_triangle(const int64_t* t_idx) {
  static const bool kNoneFinal[3] = {false, false, false};
  write_triangle(t_idx, kNoneFinal);
}

void SMwriter_raster::write_finalized(int64_t final_idx) {
  // A negative index counts back from the newest vertex: -1 means v_count - 1.
  vertices_.erase(final_idx >= 0 ? final_idx : v_count + final_idx);
}

void SMwriter_raster::close(bool, bool) {
  // finish runs at most once: a repeated close, or one before open, only runs the epilogue.
  if (open_) finish();
  open_ = false;
  FILE* none = nullptr;
  close_epilogue(none, false);
}
