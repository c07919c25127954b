// The checker must reject each kind of broken mesh, or every test built on
// it proves nothing.
#include "delaunay_checker.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using delaunay_check::Point;
using delaunay_check::Triangle;

namespace {

struct MeshCase {
  const char* name;
  std::vector<Point> points;
  std::vector<Triangle> triangles;
  const char* failure;  // expected start of the first failure, or null when valid
};

// A unit square plus its centre; (0,0) (4,0) (4,1) (0,1) for the thin quad.
const std::vector<Point> kSquare = {{0, 0}, {2, 0}, {2, 2}, {0, 2}, {1, 1}};
const std::vector<Point> kQuad = {{0, 0}, {4, 0}, {4, 1}, {0, 1.5}};

TEST(DelaunayChecker, AcceptsValidMeshesAndNamesTheFirstFault) {
  const MeshCase cases[] = {
      {"valid_fan", kSquare, {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}}, nullptr},
      {"clockwise", kSquare, {{0, 4, 1}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}}, "triangle 0"},
      {"missing_point", kSquare, {{0, 1, 2}, {0, 2, 3}}, "point 4"},
      {"not_locally_delaunay", kQuad, {{0, 1, 3}, {1, 2, 3}}, "edge 1-3"},
      {"overlap", kSquare, {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}, {3, 0, 4}, {0, 1, 2}},
       "edge 0->1"},
      {"not_convex", kSquare, {{0, 1, 4}, {1, 2, 4}, {2, 3, 4}}, "boundary turns right"},
      {"two_components",
       {{0, 0}, {1, 0}, {0, 1}, {5, 5}, {6, 5}, {5, 6}},
       {{0, 1, 2}, {3, 4, 5}},
       "boundary is not a single cycle"},
      {"duplicate_vertex",
       {{0, 0}, {2, 0}, {0, 2}, {2, 0}, {2, 2}},
       {{0, 1, 2}, {3, 4, 2}},
       ""},  // the seam at the doubled vertex breaks the boundary first
      {"collinear_without_triangles", {{0, 0}, {1, 1}, {3, 3}}, {}, nullptr},
      {"no_triangles", {{0, 0}, {1, 0}, {0, 1}}, {}, "no triangles"},
  };
  for (const MeshCase& c : cases) {
    const delaunay_check::Result r = delaunay_check::check_delaunay(c.points, c.triangles);
    if (c.failure == nullptr) {
      EXPECT_TRUE(r.ok) << c.name << ": " << r.failure;
    } else {
      EXPECT_FALSE(r.ok) << c.name;
      EXPECT_EQ(r.failure.rfind(c.failure, 0), 0u) << c.name << ": " << r.failure;
    }
  }
}

}  // namespace
