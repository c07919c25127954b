#include "spreadasfinalized.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "finalizationtree.h"
#include "point_files.h"
#include "spreadopener.h"
#include "streamgen.h"
#include "testutil.h"

namespace {

using streamgen::Point;
using Triple = std::array<float, 3>;

// An independent statement of the cell geometry: the path of cells from the
// root to depth `depth` that holds (x, y), split at float midpoints.
std::vector<int> cell_path(const float* lo, const float* hi, float x, float y, int depth) {
  float min_x = lo[0], min_y = lo[1], max_x = hi[0], max_y = hi[1];
  std::vector<int> path{0};
  for (int d = 0; d < depth; d++) {
    const float mid_x = (min_x + max_x) * 0.5f, mid_y = (min_y + max_y) * 0.5f;
    const int slot = (x < mid_x ? 1 : 0) + (y < mid_y ? 0 : 2);
    (slot & 1 ? max_x : min_x) = mid_x;
    (slot & 2 ? min_y : max_y) = mid_y;
    path.push_back(4 * path.back() + 1 + slot);
  }
  return path;
}

struct Replay {
  std::vector<Triple> points;
  std::vector<int> cells;
  std::string broken;  // the first broken promise, empty if none
};

// Reads the finalized stream to its end and checks what a quadtree engine
// relies on: no point in a cell already finalized, no cell finalized twice
// or inside a finalized one, and every cell's four children finalized
// before the cell itself, ending with the root.
Replay replay(SPreadAsFinalized& reader) {
  Replay result;
  std::set<int> final_cells;
  const auto is_final = [&](const std::vector<int>& path) {
    return std::any_of(path.begin(), path.end(), [&](int c) { return final_cells.count(c) > 0; });
  };
  for (int event; (event = reader.read_event()) != 0;) {
    if (event == 1) {
      result.points.push_back({reader.point_f[0], reader.point_f[1], reader.point_f[2]});
      const auto path = cell_path(reader.bb_min_f.get(), reader.bb_max_f.get(), reader.point_f[0],
                                  reader.point_f[1], FinalizationTree::kMaxDepth);
      if (result.broken.empty() && is_final(path)) result.broken = "point in finalized space";
      continue;
    }
    const int cell = reader.final_idx;
    result.cells.push_back(cell);
    std::vector<int> ancestors;
    for (int c = cell; c > 0;) ancestors.push_back(c = (c - 1) / 4);
    if (result.broken.empty() && (final_cells.count(cell) || is_final(ancestors))) {
      result.broken = "cell " + std::to_string(cell) + " finalized twice or inside a final cell";
    }
    // A cell that was split goes out only after its four children (a cell
    // at the depth limit has none: their indices leave the int range).
    int final_children = 0;
    for (int64_t j = 1; j <= 4; j++) {
      const int64_t child = 4 * int64_t{cell} + j;
      if (child <= INT_MAX) final_children += static_cast<int>(final_cells.count(static_cast<int>(child)));
    }
    if (result.broken.empty() && final_children != 0 && final_children != 4) {
      result.broken = "cell " + std::to_string(cell) + " finalized before its children";
    }
    final_cells.insert(cell);
  }
  if (result.broken.empty() && (result.cells.empty() || result.cells.back() != 0)) {
    result.broken = "the root is not finalized last";
  }
  return result;
}

// A stream over an opener, wrapped with leaves of `leaf_points`.
struct Finalized {
  testutil::TempDir dir;
  SPreadOpener opener;
  SPreadAsFinalized reader;

  Finalized(const std::string& bytes, const char* extension, uint32_t leaf_points,
            uint64_t budget = SPreadAsFinalized::kDefaultBudget, unsigned threads = 1) {
    const std::string path = dir.file(std::string("in") + extension);
    testutil::write_file(path, bytes);
    opener.set_file_name(path.c_str());
    std::unique_ptr<SPreader> wrapped = opener.open();
    EXPECT_TRUE(wrapped);
    reader.open(std::move(wrapped), dir.path(), budget, leaf_points, nullptr, threads);
  }
  ~Finalized() { reader.close(); }
};

// The reader's verbose report.
std::string report_of(const SPreader& reader) {
  char* text = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&text, &size);
  reader.report(out);
  fclose(out);
  const std::string report(text, size);
  free(text);
  return report;
}

// The report without its line of timings, which vary from run to run.
std::string report_without_times(const SPreader& reader) {
  std::string report = report_of(reader);
  const size_t at = report.find(" seconds reading the input");
  EXPECT_NE(at, std::string::npos) << report;
  if (at == std::string::npos) return report;
  const size_t start = report.rfind('\n', at) + 1;  // npos + 1 == 0 on the first line
  return report.erase(start, report.find('\n', at) + 1 - start);
}

std::string unfinalized_spb(const std::vector<Point>& points, streamgen::Order order) {
  streamgen::Options options;
  options.format = streamgen::Format::SPB_LE;
  options.finalize = false;
  options.order = order;
  options.level = 4;
  options.seed = 5;
  return streamgen::encode_stream(points, options);
}

// The most points that waited at once, as the verbose report gives it.
long most_points_waiting(const SPreadAsFinalized& reader) {
  const std::string report = report_of(reader);
  const auto at = report.find("at most ");
  EXPECT_NE(at, std::string::npos) << report;
  return at == std::string::npos ? -1 : std::stol(report.substr(at + 8));
}

std::multiset<Triple> as_multiset(const std::vector<Point>& points) {
  std::multiset<Triple> set;
  for (const Point& p : points) set.insert({p.x, p.y, p.z});
  return set;
}

// Three towns of a few kilometres in a box of a thousand, in random order,
// with exact duplicates.
std::vector<Point> clustered(int count) {
  std::mt19937 random(3);
  std::normal_distribution<float> spread(0.0f, 2.0f);
  std::vector<Point> points = {{0, 0, 0}, {1e6f, 1e6f, 0}};
  for (int i = 0; i < count; i++) {
    const float cx = (i % 3) * 3e5f + 1e5f, cy = (i % 3) * 2e5f + 3e5f;
    points.push_back({cx + 500 * spread(random), cy + 500 * spread(random), static_cast<float>(i % 17)});
    if (i % 9 == 0) points.push_back(points.back());  // exact duplicates
  }
  return points;
}

// Small leaves make deep trees: residues of every level, leaves that wait
// on them, cascades along neighbours and the end-of-stream flush.
// A budget of two blocks sends nearly every waiting point to the temporary
// file and back.
class SPreadAsFinalizedOrders
    : public testing::TestWithParam<std::tuple<streamgen::Order, uint32_t, uint64_t>> {};

TEST_P(SPreadAsFinalizedOrders, EveryPointOnceAndNeverInFinalizedSpace) {
  const auto [order, leaf_points, budget] = GetParam();
  const std::vector<Point> points =
      streamgen::generate_points(streamgen::Distribution::UNIFORM, 5000, 11);
  Finalized input(unfinalized_spb(points, order), ".spb", leaf_points, budget);
  EXPECT_EQ(input.reader.finalizemethod, SP_QUAD_TREE);
  EXPECT_EQ(input.reader.npoints, 5000);
  const Replay result = replay(input.reader);
  EXPECT_EQ(result.broken, "");
  std::multiset<Triple> got(result.points.begin(), result.points.end());
  EXPECT_EQ(got, as_multiset(points));
}

INSTANTIATE_TEST_SUITE_P(OrdersAndLeafSizes, SPreadAsFinalizedOrders,
                         testing::Combine(testing::Values(streamgen::Order::ROW, streamgen::Order::Z,
                                                          streamgen::Order::RANDOM),
                                          testing::Values(1u, 4u, 64u),
                                          testing::Values(SPreadAsFinalized::kDefaultBudget,
                                                          uint64_t{800})));

TEST(SPreadAsFinalized, ScanOrderKeepsFewPointsWaiting) {
  std::vector<Point> points;
  for (int row = 0; row < 200; row++) {
    for (int col = 0; col < 200; col++) {
      points.push_back({static_cast<float>(col) + 0.25f * (row % 3), static_cast<float>(row), 0});
    }
  }
  streamgen::Options options;
  options.format = streamgen::Format::SPB_LE;
  options.finalize = false;
  options.level = 0;  // one cell: the generator keeps the input order
  Finalized input(streamgen::encode_stream(points, options), ".spb", 64);
  const Replay result = replay(input.reader);
  EXPECT_EQ(result.broken, "");
  EXPECT_EQ(result.points.size(), points.size());
  // The band of rows whose leaves are not complete yet, not the input.
  EXPECT_LT(most_points_waiting(input.reader), 40000 / 8);
}

// Tiles read one after another, each in random order: a tile's leaves
// complete together at its end, after more points than ever wait in a band.
// They must go out then, so that about one tile waits at a time, not the
// whole input.
TEST(SPreadAsFinalized, TilesInScanOrderKeepAboutOneTileWaiting) {
  constexpr int kSide = 2, kTilePoints = 100000;
  std::mt19937 random(5);
  std::uniform_real_distribution<float> coordinate(0.0f, 1000.0f);
  std::vector<Point> points;
  for (int tile = 0; tile < kSide * kSide; tile++) {
    const float x0 = 1000.0f * (tile % kSide), y0 = 1000.0f * (tile / kSide);
    for (int i = 0; i < kTilePoints; i++) {
      points.push_back({x0 + coordinate(random), y0 + coordinate(random), static_cast<float>(i % 7)});
    }
  }
  streamgen::Options options;
  options.format = streamgen::Format::SPB_LE;
  options.finalize = false;
  options.level = 0;  // one cell: the generator keeps the input order
  for (const uint64_t budget : {SPreadAsFinalized::kDefaultBudget, uint64_t{1} << 20}) {
    Finalized input(streamgen::encode_stream(points, options), ".spb",
                    SPreadAsFinalized::kLeafPoints, budget);
    const Replay result = replay(input.reader);
    EXPECT_EQ(result.broken, "");
    std::multiset<Triple> got(result.points.begin(), result.points.end());
    EXPECT_EQ(got, as_multiset(points));
    EXPECT_LT(most_points_waiting(input.reader), 3 * kTilePoints / 2);
  }
}

// One far point squeezes the data into a cell at the depth limit that holds
// nearly all of it. Its points must still reach the engine in a spatially
// coherent order (arrival order is random here), the first copy of a
// repeated position first, and the report must say what happened.
TEST(SPreadAsFinalized, ALeafFullAtTheDepthLimitGoesOutAlongACurve) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> coordinate(0.0f, 1.0f);
  std::vector<Point> points;
  for (int i = 0; i < 4000; i++) points.push_back({coordinate(random), coordinate(random), 1.0f});
  points.push_back({points[10].x, points[10].y, 2.0f});  // a later copy
  points.push_back({1e5f, 1e5f, 0.0f});
  Finalized input(unfinalized_spb(points, streamgen::Order::Z), ".spb", 64);
  const Replay result = replay(input.reader);
  EXPECT_EQ(result.broken, "");
  ASSERT_EQ(result.points.size(), points.size());

  std::vector<Triple> crowded;
  for (const Triple& p : result.points) {
    if (p[0] <= 1.0f) crowded.push_back(p);
  }
  // In the unit square no tour through n points is much shorter than
  // 0.7 sqrt(n), a Hilbert curve's is about 0.95 sqrt(n), a Z curve's
  // longer, and arrival (random) order's about n / 2.
  double path = 0.0;
  for (size_t i = 1; i < crowded.size(); i++) {
    path += std::hypot(crowded[i][0] - crowded[i - 1][0], crowded[i][1] - crowded[i - 1][1]);
  }
  EXPECT_LT(path, 1.2 * std::sqrt(static_cast<double>(crowded.size())));
  const auto first = std::find_if(crowded.begin(), crowded.end(), [&](const Triple& p) {
    return p[0] == points[10].x && p[1] == points[10].y;
  });
  ASSERT_NE(first, crowded.end());
  EXPECT_EQ((*first)[2], 1.0f);

  const std::string report = report_of(input.reader);
  EXPECT_NE(report.find("leaves at the depth limit (15) with more than 64 points: 1, the largest 4001"),
            std::string::npos)
      << report;
}

// With several threads the second counting pass runs in parts, each
// counting its points apart: the leaves' counts, and so the whole stream
// and the report, must be those of one pass. Small leaves (many of them),
// points outside the box and not finite, parts ending anywhere, more parts
// than two and more threads than parts.
TEST(SPreadAsFinalized, TheSecondPassInPartsGivesTheStreamOfOnePass) {
  std::string text = point_files::as_text(clustered(20000));
  for (size_t at = text.size() / 7; at < text.size(); at += text.size() / 7) {
    at = text.find('\n', at) + 1;
    text.insert(at, "nan 5 5\n7 inf 1\n");
  }
  Finalized one(text, ".txt", 4);
  const Replay single = replay(one.reader);
  for (const unsigned threads : {2u, 3u, 64u}) {
    SCOPED_TRACE(threads);
    Finalized parts(text, ".txt", 4, SPreadAsFinalized::kDefaultBudget, threads);
    const Replay result = replay(parts.reader);
    // Bit for bit: the points that are not finite are compared too.
    ASSERT_EQ(result.points.size(), single.points.size());
    EXPECT_EQ(std::memcmp(result.points.data(), single.points.data(),
                          single.points.size() * sizeof(Triple)),
              0)
        << "the points differ from one pass's";
    EXPECT_EQ(result.cells, single.cells);
    EXPECT_EQ(report_without_times(parts.reader), report_without_times(one.reader));
  }
}

TEST(FinalizationTree, ClustersGetDeepLeavesAndEmptySpaceFewShallowOnes) {
  const std::vector<Point> points = clustered(200000);
  FinalizationTree tree;
  const float lo[2] = {0, 0}, hi[2] = {1e6f, 1e6f};
  tree.open(lo, hi, points.size(), 256);
  for (const Point& p : points) tree.count(p.x, p.y);
  tree.plan();
  for (const Point& p : points) tree.count_in_leaf(p.x, p.y);
  tree.arm();
  EXPECT_LE(tree.largest_leaf(), 2 * 256u);
  EXPECT_GE(tree.max_leaf_depth(), 9);
  EXPECT_LE(tree.min_leaf_depth(), 2);
  EXPECT_LT(tree.leaf_count(), 20000u);  // about 4 per 256 points, plus the empty space
  // Empty space is finalized before the first point.
  size_t empty = 0;
  while (tree.has_emitted()) empty += tree.is_emitted(tree.next_emitted());
  EXPECT_GT(empty, 10u);
}

TEST(FinalizationTree, NodeCountStaysWithinItsCapWhateverTheInput) {
  const std::vector<Point> points = clustered(100000);
  FinalizationTree tree;
  const float lo[2] = {0, 0}, hi[2] = {1e6f, 1e6f};
  tree.open(lo, hi, points.size(), 4, 1000);
  for (const Point& p : points) tree.count(p.x, p.y);
  tree.plan();
  tree.arm();
  EXPECT_LE(tree.node_count(), 1000u);
  EXPECT_GE(tree.split_threshold(), 200u);  // leaves grew instead
}

// An input that broke between the passes: the first half of the counted
// points arrives twice and the second half never. A point whose leaf is
// already out is passed on (route gives kNone); any other is counted down in
// its leaf, extra copies standing in for missing points. finish reports
// exactly the leaves that copies could not complete (fewer first-half points
// than second-half ones) and emits every leaf not out yet, in depth-first
// order: every leaf goes out exactly once.
TEST(FinalizationTree, MissingAndExtraPointsAreReportedNotLost) {
  const std::vector<Point> points =
      streamgen::generate_points(streamgen::Distribution::UNIFORM, 3000, 4);
  const size_t half = points.size() / 2;
  const float lo[2] = {0, 0}, hi[2] = {1000, 1000};
  FinalizationTree tree;
  tree.open(lo, hi, points.size(), 16);
  for (const Point& p : points) tree.count(p.x, p.y);
  tree.plan();
  std::map<uint32_t, std::array<size_t, 2>> halves;  // per leaf: points of each half
  for (size_t i = 0; i < points.size(); i++) {
    tree.count_in_leaf(points[i].x, points[i].y);
    halves[tree.leaf_of(points[i].x, points[i].y)][i < half ? 0 : 1]++;
  }
  tree.arm();
  std::vector<uint32_t> emitted;
  auto drain = [&] {
    while (tree.has_emitted()) emitted.push_back(tree.next_emitted());
  };
  drain();
  size_t passed_on = 0;
  for (int round = 0; round < 2; round++) {
    for (size_t i = 0; i < half; i++) {
      const uint32_t leaf = tree.leaf_of(points[i].x, points[i].y);
      const bool out = tree.is_emitted(leaf);
      const uint32_t routed = tree.route(points[i].x, points[i].y);
      ASSERT_EQ(routed, out ? FinalizationTree::kNone : leaf) << "round " << round << " point " << i;
      passed_on += out ? 1 : 0;
      drain();
    }
  }
  uint64_t short_leaves = 0;
  for (const auto& [leaf, counts] : halves) short_leaves += counts[0] < counts[1] ? 1 : 0;
  const size_t before_finish = emitted.size();
  EXPECT_EQ(tree.finish(), short_leaves);
  drain();
  EXPECT_GT(short_leaves, 0u);
  EXPECT_GT(passed_on, 0u);
  EXPECT_LT(before_finish, emitted.size());
  EXPECT_EQ(emitted.size(), tree.leaf_count());
  EXPECT_EQ(std::set<uint32_t>(emitted.begin(), emitted.end()).size(), emitted.size());
  for (size_t i = before_finish + 1; i < emitted.size(); i++) {
    EXPECT_LT(tree.rank(emitted[i - 1]), tree.rank(emitted[i]));
  }
}

}  // namespace

namespace {

// Every point's leaf lies on the point's own path of cells, also where the
// jump table's float bounds stray from exact halves and for points exactly
// on those bounds.
TEST(FinalizationTree, LeavesLieOnEachPointsPathThroughTheJumpTable) {
  const float lo[2] = {0.1f, -7.3f}, hi[2] = {100000.3f, 31.7f};
  std::mt19937 random(8);
  std::uniform_real_distribution<float> ux(lo[0], hi[0]), uy(lo[1], hi[1]);
  std::vector<std::array<float, 2>> points;
  for (int i = 0; i < 20000; i++) points.push_back({ux(random), uy(random)});
  // Points on the split lines of levels 1 to 10, and on the box's border.
  for (int i = 0; i < 4000; i++) {
    const auto path = cell_path(lo, hi, ux(random), uy(random), 10);
    float min_x = lo[0], max_x = hi[0], min_y = lo[1], max_y = hi[1];
    const int depth = 1 + i % 10;
    for (int d = 1; d <= depth; d++) {
      const int slot = path[d] - (4 * path[d - 1] + 1);
      const float mid_x = (min_x + max_x) * 0.5f, mid_y = (min_y + max_y) * 0.5f;
      (slot & 1 ? max_x : min_x) = mid_x;
      (slot & 2 ? min_y : max_y) = mid_y;
    }
    points.push_back({min_x, uy(random)});
    points.push_back({ux(random), max_y});
    points.push_back({min_x, min_y});
  }
  points.push_back({lo[0], lo[1]});
  points.push_back({hi[0], hi[1]});
  // Announced as they are (a table over level 8), and as a billion points
  // (over level 10, with large leaves).
  for (const uint64_t announced : {uint64_t{points.size()}, uint64_t{1000000000}}) {
    FinalizationTree tree;
    tree.open(lo, hi, announced, 4);
    for (const auto& p : points) tree.count(p[0], p[1]);
    tree.plan();
    for (const auto& p : points) {
      const auto path = cell_path(lo, hi, p[0], p[1], FinalizationTree::kMaxDepth);
      const int leaf = tree.cell(tree.leaf_of(p[0], p[1]));
      ASSERT_NE(std::find(path.begin(), path.end(), leaf), path.end())
          << p[0] << " " << p[1] << " announced " << announced;
    }
  }
}

}  // namespace
