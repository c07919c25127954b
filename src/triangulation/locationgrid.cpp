#include "locationgrid.h"

namespace {

double scale(double lo, double hi, int side) { return hi > lo ? side / (hi - lo) : 0.0; }

}  // namespace

void LocationGrid::spread(double min_x, double min_y, double max_x, double max_y) {
  top_ = Grid{min_x, min_y, scale(min_x, max_x, kTopSide), scale(min_y, max_y, kTopSide), 0, 0};
  grids_.clear();
  buckets_.assign(static_cast<std::size_t>(kTopSide) * kTopSide, Bucket{-1, 0});
}

// A top bucket that was split, or that is full while there is room for
// another grid: descends to the finest bucket, splitting a full one on the
// way where the depth allows.
int& LocationGrid::finer_hint(uint32_t bucket, double x, double y, int live_triangles) {
  const Grid* grid = &top_;
  int side = kTopSide;
  for (;;) {
    Bucket& b = buckets_[bucket];
    if (b.state < 0) {
      grid = &grids_[static_cast<std::size_t>(~b.state)];
      side = kSubSide;
      bucket = bucket_in(*grid, kSubSide, x, y);
      continue;
    }
    if (b.state < kSplitPoints) {
      b.state++;
      return b.hint;
    }
    if (grid->level == kMaxLevel || !room_for_grid(live_triangles)) return b.hint;
    split(bucket, *grid, side);  // moves buckets_ and grids_: both are taken again above
    grid = nullptr;
  }
}

// The finer grid covers the bucket's own area (as the bucket numbers assign
// it, up to rounding, which only makes a hint less apt), every bucket
// starting from the split bucket's hint.
void LocationGrid::split(uint32_t bucket, const Grid& grid, int side) {
  const uint32_t local = bucket - grid.first;
  const int ix = static_cast<int>(local % static_cast<uint32_t>(side));
  const int iy = static_cast<int>(local / static_cast<uint32_t>(side));
  const Grid finer{grid.scale_x > 0.0 ? grid.min_x + ix / grid.scale_x : grid.min_x,
                   grid.scale_y > 0.0 ? grid.min_y + iy / grid.scale_y : grid.min_y,
                   grid.scale_x * kSubSide,
                   grid.scale_y * kSubSide,
                   static_cast<uint32_t>(buckets_.size()),
                   grid.level + 1};
  const int inherited = buckets_[bucket].hint;
  buckets_[bucket].state = ~static_cast<int>(grids_.size());
  grids_.push_back(finer);
  buckets_.resize(buckets_.size() + static_cast<std::size_t>(kSubSide) * kSubSide,
                  Bucket{inherited, 0});
}
