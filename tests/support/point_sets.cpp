/*
 * Builds test point sets from std::mt19937 generators with fixed seeds, so equal parameters give
 * equal points. lattice supplies the 1/1024-step coordinates that the clusters use.
 */
#include "point_sets.h"

namespace point_sets {

float lattice(std::mt19937& random, float extent) {
  // For example, extent 2 gives 2048 steps, so values are k/1024 for k from 0 to 2048. Division by
  // a power of two keeps each value exact in float.
  const int steps = static_cast<int>(extent * 1024);
  return static_cast<float>(std::uniform_int_distribution<int>(0, steps)(random)) / 1024.0f;
}

std::vector<Point> quantized_grid(int side) {
  std::mt19937 random(11);
  std::uniform_int_distribution<int> jitter(-1, 1);
  std::vector<Point> points;
  for (int i = 0; i < side; i++) {
    for (int j = 0; j < side; j++) {
      // Separate draws move x and y by 0.25 times -1, 0 or 1. Quarters are exact in both double
      // and float.
      points.push_back({static_cast<float>(i + 0.25 * jitter(random)),
                        static_cast<float>(j + 0.25 * jitter(random)), static_cast<float>(i ^ j)});
    }
  }
  return points;
}

std::vector<Point> clusters_with_duplicates(const Clusters& layout) {
  std::mt19937 random(5);
  std::vector<Point> points;
  for (int c = 0; c < layout.count; c++) {
    const float cx = layout.spacing_x * static_cast<float>(c % layout.columns);
    const float cy = layout.spacing_y * static_cast<float>(c / layout.columns);
    for (int k = 0; k < layout.per_cluster; k++) {
      const Point p{cx + lattice(random, layout.extent), cy + lattice(random, layout.extent),
                    static_cast<float>(k)};
      points.push_back(p);
      // Whenever k is a multiple of repeat_every, k = 0 included, the same x and y are pushed
      // again with z one higher.
      if (k % layout.repeat_every == 0) points.push_back({p.x, p.y, p.z + 1});
    }
  }
  return points;
}

}  // namespace point_sets
