// Insertion throughput of the triangle store: uniform random points in
// Hilbert order (the spatial coherence a real stream has), no finalization.
// Usage: insert_bench [points] [runs]; prints each run and the median.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "delaunay2.h"
#include "delaunay_checker.h"
#include "point_order.h"

namespace {

// Times the whole build on a fresh store, vertex allocation included, so each run starts empty and
// runs are comparable.
double run_once(const std::vector<delaunay_check::Point>& points, const std::vector<int>& order) {
  const auto start = std::chrono::steady_clock::now();
  Delaunay2 store;
  Delaunay2Vertex* first[3];
  for (int i = 0; i < 3; i++) {
    const double xyz[3] = {points[order[i]].x, points[order[i]].y, 0.0};
    first[i] = store.allocVertex(xyz);
  }
  // The first three points in Hilbert order seed the store, so a collinear triple ends the program
  // rather than being skipped.
  if (!store.initialize(first[0], first[1], first[2])) {
    fprintf(stderr, "first three points are collinear\n");
    exit(1);
  }
  for (size_t i = 3; i < order.size(); i++) {
    const double xyz[3] = {points[order[i]].x, points[order[i]].y, 0.0};
    store.insert(store.allocVertex(xyz), nullptr);
  }
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return elapsed.count();
}

}  // namespace

int main(int argc, char** argv) {
  // atoi gives 0 for text that is not a number, which the check below rejects.
  const int n = argc > 1 ? atoi(argv[1]) : 1000000;
  const int runs = argc > 2 ? atoi(argv[2]) : 3;
  if (n < 3 || runs < 1) {
    fprintf(stderr, "usage: insert_bench [points >= 3] [runs >= 1]\n");
    return 1;
  }
  // The fixed seed makes every run and every invocation triangulate the same points.
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> coord(0.0, 1.0);
  std::vector<delaunay_check::Point> points(n);
  for (auto& p : points) p = {coord(rng), coord(rng)};
  const std::vector<int> order = hilbert_order(points);

  std::vector<double> rates;
  for (int r = 0; r < runs; r++) {
    const double seconds = run_once(points, order);
    rates.push_back(n / seconds);
    printf("run %d: %.3f s, %.0f points/s\n", r + 1, seconds, n / seconds);
  }
  std::sort(rates.begin(), rates.end());
  // Rates are sorted, so index size/2 is the median for odd runs; for four runs it takes rates[2],
  // the upper middle value.
  printf("median: %.0f points/s\n", rates[rates.size() / 2]);
  return 0;
}
