// Puts a set of points in the order of a Hilbert curve over their bounding
// box, so that consecutive points are nearly always close. The engine walks
// from the triangle it made last to each new point: in this order a walk is
// a few steps, where points in random order walk across the whole mesh.
#ifndef TRILACE_HILBERTORDER_H
#define TRILACE_HILBERTORDER_H

#include <cstdint>
#include <vector>

class HilbertOrder {
 public:
  // Reorders `xyz` (x, y, z of each point, finite x and y) along the curve
  // through a grid over the points' box (up to 2^16 x 2^16 cells, a few
  // dozen cells a point). Points in one grid cell,
  // duplicates among them, keep their order, so the first of several copies
  // of a position stays the first.
  void sort(std::vector<float>& xyz);

 private:
  std::vector<uint64_t> keys_;  // curve index << 32 | position, reused
  std::vector<uint64_t> spare_;
  std::vector<uint32_t> counts_;
  std::vector<float> sorted_;

  void sort_by_curve_index(int index_bits);
};

#endif
