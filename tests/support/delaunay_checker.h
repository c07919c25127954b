// One validator for every triangulation the tests see: the live triangle
// store and meshes read back from output files. All geometric decisions use
// the exact predicates, and every check runs in O(n log n).
#ifndef TRILACE_DELAUNAY_CHECKER_H
#define TRILACE_DELAUNAY_CHECKER_H

#include <array>
#include <string>
#include <vector>

class Delaunay2;

namespace delaunay_check {

struct Point {
  double x, y;
};
using Triangle = std::array<int, 3>;  // indices into the point list

struct Result {
  bool ok = true;
  std::string failure;  // the first violation found; empty when ok
};

// Checks that `triangles` is a Delaunay triangulation of the distinct
// positions among `points`:
//  - every triangle is counterclockwise (exact orient2d > 0);
//  - no directed edge is used twice, so an undirected edge has at most two
//    triangles and they are oppositely oriented;
//  - every interior edge is locally Delaunay (the opposite vertex is not
//    strictly inside the circle, exact incircle);
//  - the unmatched edges form one closed cycle without right turns or
//    reversals that winds once around, i.e. a convex polygon;
//  - every distinct position is the vertex of exactly one used index.
// Since the triangles are consistently oriented, each point of the plane is
// covered as often as the boundary cycle winds around it: once inside the
// convex cycle, never outside. So the triangles tile the convex hull of the
// used vertices, which are all the points, without overlap; local Delaunay
// then makes it globally Delaunay. With no triangles the input is accepted
// only when its distinct points are fewer than three or collinear.
Result check_delaunay(const std::vector<Point>& points, const std::vector<Triangle>& triangles);

// The finite live triangles of a store, each corner numbered by its vertex's
// `index` field (tests set it to the point's input position).
std::vector<Triangle> store_triangles(const Delaunay2& store);

// The store's own invariants: neighbour links mutual (back slots and shared
// corners agree), the no-neighbour marker only when `markers_allowed`, the
// infinite vertex only in corner 0, each vertex's use_count equal to the
// number of live triangles (infinite ones included) using it, every live
// triangle on exactly the list its `cell` names with consistent links (and
// each cell's head_radius equal to its head's radius), triangle_count equal
// to the live slots, and the free-slot list holding exactly the other slots.
Result check_store(const Delaunay2& store, bool markers_allowed = false);

}  // namespace delaunay_check

#endif
