// Starting points for point location: buckets over the box, each holding
// the index of a triangle made at the last point inserted there, so that a
// walk to a new point can start near it instead of wherever the last point
// was (input in random order would otherwise walk across the whole mesh).
//
// The buckets follow the points. A bucket that keeps receiving points is
// split into a finer grid over its own area, level after level, so that the
// data gets fine buckets wherever it crowds: one stray point kilometres
// away stretches the box until all real points share one top bucket, and a
// few levels down the buckets are as fine as over a box of the data alone.
// Finer grids are few: one per kSplitPoints points that reached a bucket,
// and no more than the live triangles justify (a finalized stream sends
// many points through every bucket over a run, but only its front is live).
//
// A hint is only a start: any triangle index, or none (-1), is valid.
#ifndef TRILACE_LOCATIONGRID_H
#define TRILACE_LOCATIONGRID_H

#include <cstddef>
#include <cstdint>
#include <vector>

class LocationGrid {
 public:
  static constexpr int kTopSide = 128;     // buckets per side over the box
  static constexpr int kSubSide = 16;      // buckets per side of a finer grid
  static constexpr int kSplitPoints = 64;  // points a bucket takes before it splits
  static constexpr int kMaxLevel = 10;     // finer grids below the top one
  static constexpr int kLiveTrianglesPerGrid = 256;

  void spread(double min_x, double min_y, double max_x, double max_y);
  bool empty() const { return buckets_.empty(); }

  // The hint of the finest bucket holding (x, y) (points outside the box or
  // not numbers go to the nearest border bucket). A bucket counts the points
  // it takes up to kSplitPoints; a full one is split first while fewer than
  // one finer grid per kLiveTrianglesPerGrid live triangles exist, and
  // otherwise keeps serving. Runs once per inserted point: the common cases
  // are inline.
  int& hint(double x, double y, int live_triangles) {
    const uint32_t b = bucket_in(top_, kTopSide, x, y);
    Bucket& bucket = buckets_[b];
    if (bucket.state >= 0) {
      if (bucket.state < kSplitPoints) {
        bucket.state++;
        return bucket.hint;
      }
      if (!room_for_grid(live_triangles)) return bucket.hint;
    }
    return finer_hint(b, x, y, live_triangles);
  }

  // Finer grids made since spread (for tests).
  std::size_t finer_grids() const { return grids_.size(); }

 private:
  struct Bucket {
    int hint;
    int state;  // >= 0: points taken; < 0: ~index of its finer grid
  };
  struct Grid {
    double min_x, min_y;
    double scale_x, scale_y;  // buckets per unit
    uint32_t first;           // its first bucket in buckets_
    int level;                // 0: the top grid
  };

  Grid top_{};
  std::vector<Grid> grids_;  // the finer ones
  std::vector<Bucket> buckets_;

  // Bucket number along one axis; below the grid (or NaN) the first,
  // beyond it the last.
  static int axis_index(double value, int side) {
    if (!(value >= 0.0)) return 0;
    return value < side ? static_cast<int>(value) : side - 1;
  }
  static uint32_t bucket_in(const Grid& grid, int side, double x, double y) {
    return grid.first +
           static_cast<uint32_t>(axis_index((y - grid.min_y) * grid.scale_y, side) * side +
                                 axis_index((x - grid.min_x) * grid.scale_x, side));
  }
  bool room_for_grid(int live_triangles) const {
    return (grids_.size() + 1) * kLiveTrianglesPerGrid <= static_cast<std::size_t>(live_triangles);
  }
  int& finer_hint(uint32_t bucket, double x, double y, int live_triangles);
  void split(uint32_t bucket, const Grid& grid, int side);
};

#endif
