// Point sets that several suites stream through the tool: shapes that
// stress the predicates (exactly collinear and cocircular points) and the
// duplicate handling, deterministic for their parameters.
#ifndef TRILACE_TEST_POINT_SETS_H
#define TRILACE_TEST_POINT_SETS_H

#include <cstdint>
#include <random>
#include <vector>

#include "streamgen.h"

namespace point_sets {

using streamgen::Point;

// A coordinate in [0, extent] on a 1/1024 lattice: every input format
// carries it exactly, and differences to an offset stay exact in float.
float lattice(std::mt19937& random, float extent);

// A side x side grid of unit spacing, each coordinate moved by -1/4, 0 or
// +1/4: many points are exactly collinear and cocircular. Heights i ^ j, in
// row order.
std::vector<Point> quantized_grid(int side);

struct Clusters {
  int count;         // clusters
  int columns;       // cluster centres per row
  float spacing_x;   // between neighbouring centres
  float spacing_y;
  float extent;      // side of a cluster's square, above and right of its centre
  int per_cluster;   // points, before the repeats
  int repeat_every;  // every such point is repeated exactly, one higher
};

// Tight clusters with exact duplicates, cluster by cluster, lattice
// coordinates; heights count the points of a cluster.
std::vector<Point> clusters_with_duplicates(const Clusters& layout);

}  // namespace point_sets

#endif
