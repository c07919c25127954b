// The geometry of the finalization quadtree's cells, shared by everything
// that names cells: the engine's container, the on-the-fly finalizer's tree
// and the stream generator. A stream is only correct while they agree bit
// for bit on where a cell splits and which child a point falls in, so that
// arithmetic exists here alone.
//
// Numbering: the root is cell 0; the children of cell c are 4c+1 .. 4c+4,
// slot j being cell 4c+1+j. A cell splits at the float midpoint of its box,
// mid = (min + max) * 0.5f, and gives its children these quarters (bit 0 of
// the slot selects the lower x half, bit 1 the upper y half):
//
//        y ^
//   max_y  +---------+---------+
//          | slot 3  | slot 2  |
//   mid_y  +---------+---------+
//          | slot 1  | slot 0  |
//   min_y  +---------+---------+--> x
//        min_x     mid_x     max_x
//
// A point (x, y) lies in slot (x < mid_x ? 1 : 0) + (y < mid_y ? 0 : 2): a
// point on a split line, and NaN, goes to the upper half.
#ifndef TRILACE_QUADCELL_H
#define TRILACE_QUADCELL_H

namespace quadcell {

constexpr int child(int cell, int slot) { return 4 * cell + 1 + slot; }
constexpr int parent(int cell) { return (cell - 1) / 4; }
// The slot of a cell other than the root in its parent.
constexpr int slot_in_parent(int cell) { return (cell - 1) % 4; }

constexpr int slot(bool upper_x, bool upper_y) { return (upper_x ? 0 : 1) + (upper_y ? 2 : 0); }
constexpr bool is_upper_x(int slot) { return (slot & 1) == 0; }
constexpr bool is_upper_y(int slot) { return (slot & 2) != 0; }

// Where a cell of [lo, hi] splits along one axis, in float whatever the
// caller's precision.
inline float midpoint(float lo, float hi) { return (lo + hi) * 0.5f; }

// The slot of (x, y) in a cell split at (mid_x, mid_y), compared in the
// point's own precision.
template <typename Coordinate>
int slot_of(Coordinate x, Coordinate y, float mid_x, float mid_y) {
  return slot(!(x < mid_x), !(y < mid_y));
}

struct Box {
  float min_x, min_y, max_x, max_y;
};

// Quarter `slot` of a box split at (mid_x, mid_y).
inline Box quarter(const Box& box, float mid_x, float mid_y, int slot) {
  Box child = box;
  (is_upper_x(slot) ? child.min_x : child.max_x) = mid_x;
  (is_upper_y(slot) ? child.min_y : child.max_y) = mid_y;
  return child;
}

inline Box child_box(const Box& box, int slot) {
  return quarter(box, midpoint(box.min_x, box.max_x), midpoint(box.min_y, box.max_y), slot);
}

// One step down towards (x, y): `box` becomes the child's, whose slot is
// returned.
template <typename Coordinate>
int descend(Box& box, Coordinate x, Coordinate y) {
  const float mid_x = midpoint(box.min_x, box.max_x);
  const float mid_y = midpoint(box.min_y, box.max_y);
  const int s = slot_of(x, y, mid_x, mid_y);
  box = quarter(box, mid_x, mid_y, s);
  return s;
}

}  // namespace quadcell

#endif
