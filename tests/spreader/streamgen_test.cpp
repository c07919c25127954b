/*
 * Tests for the stream generator. It turns points into point events and cell-finalization events
 * over a quadtree: cell 0 is the root and the children of cell c are 4c+1..4c+4. The tests replay
 * those events against an independent model of the tree, built from cells_up_to_level, cell_holds
 * and check_finalization. They also decode the SPB bytes through the SPB reader and parse the SPA
 * text. read_spb and in_stream_order number points by stream position, so reader output and
 * generator output compare exactly through same_events and same_points. The leaf-stream tests
 * write a file or only a header and check counts, grouping and the 32-bit count limit.
 */
#include "streamgen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "spreader_spb.h"
#include "testutil.h"

namespace {

using streamgen::Box;
using streamgen::Event;
using streamgen::Options;
using streamgen::Order;
using streamgen::Point;

// Counts the cells of levels 0..level as (4^(level+1) - 1) / 3: level 2 gives 21, level 3 gives 85
// and level -1 gives 0. Called with level - 1, it also gives the index of the first cell of a
// level.
int cells_up_to_level(int level) { return ((1 << (2 * (level + 1))) - 1) / 3; }

// Whether (x, y) lies in `cell`, decided from the cell's side: walk the path
// of slots from the root down and check at every split that the point is on
// that slot's side. This goes from cell to box, the opposite direction of the
// generator's point-to-leaf descent.
bool cell_holds(int cell, float x, float y, const Box& box) {
  std::vector<int> slots;
  // The parent of cell c is (c-1)/4, and c is slot (c-1)%4 of it. Cell 14 yields slot 1, then slot
  // 2 from its parent 3. Slots are stored leaf first, so the loop below walks them backwards from
  // the root.
  for (int c = cell; c != 0; c = (c - 1) / 4) slots.push_back((c - 1) % 4);
  float lo_x = box.min[0], hi_x = box.max[0], lo_y = box.min[1], hi_y = box.max[1];
  for (auto slot = slots.rbegin(); slot != slots.rend(); ++slot) {
    const float mid_x = (lo_x + hi_x) * 0.5f;
    const float mid_y = (lo_y + hi_y) * 0.5f;
    // Slot bit 1 selects the lower x half and bit 2 the upper y half. A coordinate exactly on a
    // split fails both `< mid` tests, so it counts as upper in x and upper in y.
    const bool lower_x = (*slot & 1) != 0;
    const bool upper_y = (*slot & 2) != 0;
    if (lower_x != (static_cast<double>(x) < mid_x)) return false;
    if (upper_y != !(static_cast<double>(y) < mid_y)) return false;
    (lower_x ? hi_x : lo_x) = mid_x;
    (upper_y ? lo_y : hi_y) = mid_y;
  }
  return true;
}

// Replays the events against an independent model of finalized space: no
// point in a finalized cell, every cell of levels 0..level finalized exactly
// once and only after its four children, cell 0 last, every point once.
void check_finalization(const std::vector<Point>& points, const Box& box, int level,
                        const std::vector<Event>& events) {
  const int cells = cells_up_to_level(level);
  // At level 0 this is 0, so no cell counts as having children.
  const int first_leaf = cells_up_to_level(level - 1 < 0 ? -1 : level - 1);
  std::vector<bool> finalized(static_cast<size_t>(cells), false);
  std::vector<int> finalized_list;
  std::vector<int> point_seen(points.size(), 0);
  for (const Event& e : events) {
    if (e.is_point) {
      ASSERT_GE(e.index, 0);
      ASSERT_LT(e.index, static_cast<int>(points.size()));
      point_seen[static_cast<size_t>(e.index)]++;
      const Point& p = points[static_cast<size_t>(e.index)];
      // A point that arrives after any cell holding it was finalized fails the stream. The check
      // runs over every finalized cell, not just leaves.
      for (int f : finalized_list) {
        ASSERT_FALSE(cell_holds(f, p.x, p.y, box))
            << "point " << e.index << " (" << p.x << ", " << p.y << ") in finalized cell " << f;
      }
      continue;
    }
    ASSERT_GE(e.index, 0);
    ASSERT_LT(e.index, cells);
    ASSERT_FALSE(finalized[static_cast<size_t>(e.index)]) << "cell " << e.index << " twice";
    // Only cells below first_leaf have children inside 0..cells-1, and all four must already be
    // finalized.
    if (e.index < first_leaf) {
      for (int j = 1; j <= 4; j++) {
        ASSERT_TRUE(finalized[static_cast<size_t>(4 * e.index + j)])
            << "cell " << e.index << " before its child " << 4 * e.index + j;
      }
    }
    finalized[static_cast<size_t>(e.index)] = true;
    finalized_list.push_back(e.index);
  }
  EXPECT_EQ(static_cast<int>(finalized_list.size()), cells);
  // Even a stream with no points must end with cell 0, so an empty event list is a failure.
  ASSERT_FALSE(events.empty());
  EXPECT_FALSE(events.back().is_point);
  EXPECT_EQ(events.back().index, 0);
  for (size_t i = 0; i < points.size(); i++) EXPECT_EQ(point_seen[i], 1) << "point " << i;
}

// The float next to v in direction step (-1, 0 or +1).
float beside(float v, int step) {
  // Steps to the adjacent representable float, or keeps v when step is 0.
  return step == 0 ? v : std::nextafter(v, step > 0 ? INFINITY : -INFINITY);
}

// Points on and right beside the lines that cut the box into 2^level equal
// parts, in an awkward box where a split computed in float and a closed-form
// division disagree.
std::vector<Point> boundary_points(const Box& box, int level) {
  std::vector<Point> points;
  const int steps = 1 << level;
  for (int i = 0; i <= steps; i++) {
    // Each split position is computed in double and rounded once to float. In the awkward box this
    // can differ from the float halving that cell_holds repeats level by level.
    const float fx = static_cast<float>(box.min[0] + (static_cast<double>(box.max[0]) - box.min[0]) * i / steps);
    const float fy = static_cast<float>(box.min[1] + (static_cast<double>(box.max[1]) - box.min[1]) * i / steps);
    for (int sx = -1; sx <= 1; sx++) {
      // The same i is used for x and y, so the nine points surround the i-th crossing on the
      // diagonal. Level 4 gives 17 crossings and 153 points.
      for (int sy = -1; sy <= 1; sy++) points.push_back({beside(fx, sx), beside(fy, sy), 0.0f});
    }
  }
  return points;
}

TEST(StreamGenTest, EveryPointLandsInUnfinalizedSpace) {
  // Cases with own_box use this box instead of the points' bounding box.
  const Box awkward{{0.1f, -1000.3f, 0.0f}, {1234.567f, 0.7f, 1.0f}};
  struct Case {
    const char* name;
    std::vector<Point> points;
    bool own_box;
    int level;
    Order order;
  };
  // The "one level deeper" case puts level-5 split lines into a level-4 tree, so half of its
  // crossings lie inside leaves rather than on their edges.
  const Case cases[] = {
      {"uniform, z order", streamgen::generate_points(streamgen::Distribution::UNIFORM, 500, 3),
       false, 3, Order::Z},
      {"grid on split lines, row order",
       streamgen::generate_points(streamgen::Distribution::GRID, 289, 1), false, 4, Order::ROW},
      {"clusters, random order",
       streamgen::generate_points(streamgen::Distribution::CLUSTERED, 800, 9), false, 5,
       Order::RANDOM},
      {"boundaries of an awkward box", boundary_points(awkward, 4), true, 4, Order::Z},
      {"boundaries, one level deeper", boundary_points(awkward, 5), true, 4, Order::RANDOM},
      {"level 0", streamgen::generate_points(streamgen::Distribution::UNIFORM, 10, 5), false, 0,
       Order::ROW},
      {"no points", {}, true, 2, Order::Z},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Box box = c.own_box ? awkward : streamgen::bounding_box(c.points);
    // Seed 7 only affects the random-order case.
    check_finalization(c.points, box, c.level, streamgen::make_events(c.points, box, c.level, c.order, 7));
  }
}

TEST(StreamGenTest, OrdersDifferAndRandomFollowsTheSeed) {
  const auto points = streamgen::generate_points(streamgen::Distribution::UNIFORM, 300, 2);
  const Box box = streamgen::bounding_box(points);
  // Keeps only the finalization indices, so the comparisons below look at the order of cells and
  // not at where the points fall.
  auto cells = [&](Order order, uint32_t seed) {
    std::vector<int> sequence;
    for (const Event& e : streamgen::make_events(points, box, 3, order, seed)) {
      if (!e.is_point) sequence.push_back(e.index);
    }
    return sequence;
  };
  EXPECT_NE(cells(Order::ROW, 1), cells(Order::Z, 1));
  EXPECT_EQ(cells(Order::RANDOM, 5), cells(Order::RANDOM, 5));
  // Different seeds must give a different random order of cells.
  EXPECT_NE(cells(Order::RANDOM, 5), cells(Order::RANDOM, 6));
  EXPECT_EQ(cells(Order::Z, 1), cells(Order::Z, 2));  // the seed only drives random order
}

// Events as read back by the SPB reader, with the header it saw.
struct ReadBack {
  // Header values as the reader reports them; all stay zero when the stream fails to open.
  int npoints, ncomments, finalizemethod;
  std::vector<std::string> comments;
  float bb_min[3], bb_max[3];
  std::vector<Event> events;
  std::vector<Point> points;  // in stream order
};

ReadBack read_spb(const std::string& bytes) {
  // The bytes go through a temporary file because the reader opens a FILE*.
  testutil::TempDir dir;
  testutil::write_file(dir.file("s.spb"), bytes);
  SPreader_spb reader;
  // Value-initialized, so a failed open returns zero counts and empty lists.
  ReadBack back{};
  FILE* file = fopen(dir.file("s.spb").c_str(), "rb");
  if (!reader.open(file)) {
    fclose(file);
    ADD_FAILURE() << "SPB stream did not open";
    return back;
  }
  back.npoints = reader.npoints;
  back.ncomments = reader.ncomments;
  back.comments = reader.comments;
  back.finalizemethod = reader.finalizemethod;
  for (int i = 0; i < 3; i++) {
    back.bb_min[i] = reader.bb_min_f[i];
    back.bb_max[i] = reader.bb_max_f[i];
  }
  // read_event returns 0 at the end of the stream and 1 for a point. Any other value is a
  // finalization whose cell is in final_idx.
  for (int event; (event = reader.read_event()) != 0;) {
    if (event == 1) {
      back.events.push_back({true, static_cast<int>(back.points.size())});
      back.points.push_back({reader.point_f[0], reader.point_f[1], reader.point_f[2]});
    } else {
      back.events.push_back({false, reader.final_idx});
    }
  }
  reader.close();
  return back;
}

// The generator's events with point indices replaced by stream positions, so
// they compare with what a reader sees.
std::vector<Event> in_stream_order(const std::vector<Event>& events, const std::vector<Point>& points,
                                   std::vector<Point>& stream_points) {
  std::vector<Event> renumbered;
  for (const Event& e : events) {
    if (e.is_point) {
      // Point indices become positions in stream_points, the numbering that read_spb produces.
      renumbered.push_back({true, static_cast<int>(stream_points.size())});
      stream_points.push_back(points[static_cast<size_t>(e.index)]);
    } else {
      renumbered.push_back(e);
    }
  }
  return renumbered;
}

bool same_events(const std::vector<Event>& a, const std::vector<Event>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); i++) {
    if (a[i].is_point != b[i].is_point || a[i].index != b[i].index) return false;
  }
  return true;
}

bool same_points(const std::vector<Point>& a, const std::vector<Point>& b) {
  // memcmp compares bytes, so coordinates must match bit for bit. The empty test keeps memcmp away
  // from the data() of an empty vector.
  return a.size() == b.size() && (a.empty() || memcmp(a.data(), b.data(), a.size() * sizeof(Point)) == 0);
}

TEST(StreamGenTest, SpbInBothByteOrdersCarriesTheGeneratedEvents) {
  const auto points = streamgen::generate_points(streamgen::Distribution::CLUSTERED, 1000, 4);
  const Box box = streamgen::bounding_box(points);
  std::vector<Point> expected_points;
  const std::vector<Event> expected =
      in_stream_order(streamgen::make_events(points, box, 4, Order::Z, 1), points, expected_points);
  for (streamgen::Format format : {streamgen::Format::SPB_LE, streamgen::Format::SPB_BE}) {
    SCOPED_TRACE(format == streamgen::Format::SPB_LE ? "little-endian" : "big-endian");
    Options options;
    options.format = format;
    options.level = 4;
    const ReadBack back = read_spb(streamgen::encode_stream(points, options));
    EXPECT_EQ(back.npoints, 1000);
    EXPECT_EQ(back.finalizemethod, SP_QUAD_TREE);
    EXPECT_EQ(back.ncomments, 0);  // no first comment unless asked
    for (int i = 0; i < 3; i++) {
      // The header box must match the computed bounding box exactly, in both byte orders.
      EXPECT_EQ(back.bb_min[i], box.min[i]);
      EXPECT_EQ(back.bb_max[i], box.max[i]);
    }
    EXPECT_TRUE(same_events(back.events, expected));
    EXPECT_TRUE(same_points(back.points, expected_points));
  }
}

TEST(StreamGenTest, NoneHasPointsOnlyInInputOrder) {
  const auto points = streamgen::generate_points(streamgen::Distribution::UNIFORM, 70, 8);
  Options options;
  options.format = streamgen::Format::SPB_BE;
  // With finalize off, the stream carries points only, in input order, and its header says
  // SP_NONE.
  options.finalize = false;
  options.has_comment = true;
  options.comment = "12";
  const ReadBack back = read_spb(streamgen::encode_stream(points, options));
  EXPECT_EQ(back.finalizemethod, SP_NONE);
  EXPECT_EQ(back.comments, std::vector<std::string>{"12"});
  EXPECT_EQ(back.events.size(), points.size());
  for (const Event& e : back.events) EXPECT_TRUE(e.is_point);
  EXPECT_TRUE(same_points(back.points, points));

  options.format = streamgen::Format::SPA;
  const std::string text = streamgen::encode_stream(points, options);
  // The SPA header puts finalizemethod right before bb_min, and without finalization no cell line
  // appears.
  EXPECT_NE(text.find("# finalizemethod SP_NONE\n# bb_min"), std::string::npos);
  EXPECT_EQ(text.find("x cell"), std::string::npos);
}

TEST(StreamGenTest, SpaTextOfASmallStream) {
  const std::vector<Point> points = {{1, 1, 0.5f}, {7, 2, 0.25f}, {6, 7, 1}, {0.1f, 8, 0}};
  Options options;
  options.level = 1;
  options.order = Order::ROW;
  options.has_box = true;
  options.box = Box{{0, 0, 0}, {8, 8, 1}};
  // Trace at level 1 with splits at x = 4 and y = 4. (1,1) is lower x, lower y, slot 1, cell 2.
  // (7,2) is slot 0, cell 1. (0.1,8) is slot 3, cell 4. (6,7) is slot 2, cell 3. Row order
  // therefore runs bottom row left to right, then top row. Each leaf is finalized after its point,
  // and root 0 comes last. 0.1f is printed with enough digits to read back as the same float.
  EXPECT_EQ(streamgen::encode_stream(points, options),
            "# npoints 4\n"
            "# datatype SP_FLOAT\n"
            "# finalizemethod SP_QUAD_TREE\n"
            "# bb_min 0 0 0\n"
            "# bb_max 8 8 1\n"
            "v 1 1 0.5\n"
            "x cell 2\n"
            "v 7 2 0.25\n"
            "x cell 1\n"
            "v 0.100000001 8 0\n"
            "x cell 4\n"
            "v 6 7 1\n"
            "x cell 3\n"
            "x cell 0\n");
}

// The SPA body read back line by line: the same events and bit-identical
// float coordinates as the SPB form of the same points.
TEST(StreamGenTest, SpaAndSpbCarryTheSameEvents) {
  const auto points = streamgen::generate_points(streamgen::Distribution::UNIFORM, 600, 11);
  Options options;
  options.level = 3;
  options.order = Order::RANDOM;
  options.seed = 99;
  options.format = streamgen::Format::SPB_LE;
  const ReadBack spb = read_spb(streamgen::encode_stream(points, options));
  options.format = streamgen::Format::SPA;
  std::istringstream spa(streamgen::encode_stream(points, options));

  std::vector<Event> events;
  std::vector<Point> spa_points;
  for (std::string line; std::getline(spa, line);) {
    Point p;
    int cell;
    // `%f` reads into float, so the coordinates compare bit for bit with the SPB floats.
    if (sscanf(line.c_str(), "v %f %f %f", &p.x, &p.y, &p.z) == 3) {
      events.push_back({true, static_cast<int>(spa_points.size())});
      spa_points.push_back(p);
    } else if (sscanf(line.c_str(), "x cell %d", &cell) == 1) {
      events.push_back({false, cell});
    } else {
      // Any line that is neither a point nor a cell must be a header comment.
      EXPECT_EQ(line[0], '#') << line;
    }
  }
  EXPECT_TRUE(same_events(events, spb.events));
  EXPECT_TRUE(same_points(spa_points, spb.points));
}

// The leaf-by-leaf stream: K points in every leaf, each point inside the
// leaf finalized right after its group, the finalization rules of every
// stream, in both orders and byte orders.
TEST(StreamGenTest, LeafStreamFillsEveryLeafAndFinalizesInOrder) {
  for (const Order order : {Order::ROW, Order::Z}) {
    for (const streamgen::Format format : {streamgen::Format::SPB_LE, streamgen::Format::SPB_BE}) {
      streamgen::LeafStream stream;
      // Level 3 has 64 leaves, so 5 points per leaf give 320 points.
      stream.options.level = 3;
      stream.options.order = order;
      stream.options.format = format;
      stream.per_leaf = 5;
      stream.box = Box{{-1.1f, 3.3f, 0}, {7.7f, 1e4f, 2}};  // splits that round in float
      testutil::TempDir dir;
      FILE* file = fopen(dir.file("leaves.spb").c_str(), "wb");
      ASSERT_TRUE(streamgen::write_leaf_stream(file, stream));
      fclose(file);
      const ReadBack back = read_spb(testutil::read_file(dir.file("leaves.spb")));
      EXPECT_EQ(back.npoints, 64 * 5);
      for (int i = 0; i < 3; i++) {
        EXPECT_EQ(back.bb_min[i], stream.box.min[i]);
        EXPECT_EQ(back.bb_max[i], stream.box.max[i]);
      }
      check_finalization(back.points, stream.box, 3, back.events);
      std::vector<Point> group;
      // Cells 0..20 are internal at level 3, and cells from 21 up are leaves.
      const int first_leaf = cells_up_to_level(2);
      for (const Event& e : back.events) {
        if (e.is_point) {
          group.push_back(back.points[static_cast<size_t>(e.index)]);
          continue;
        }
        // Points come only directly before their leaf's finalization, so no point may be pending
        // when an internal cell is finalized.
        if (e.index < first_leaf) {
          EXPECT_TRUE(group.empty()) << "points before parent " << e.index;
          continue;
        }
        // The group collected since the previous finalization is exactly this leaf's points, and
        // each must lie in it with z inside the box's z range [0, 2).
        ASSERT_EQ(group.size(), 5u) << "leaf " << e.index;
        for (const Point& p : group) {
          EXPECT_TRUE(cell_holds(e.index, p.x, p.y, stream.box)) << "leaf " << e.index;
          EXPECT_GE(p.z, 0.0f);
          EXPECT_LT(p.z, 2.0f);
        }
        group.clear();
      }
    }
  }
}

TEST(StreamGenTest, LeafStreamCountBeyond32BitsIsUnknownInTheHeader) {
  streamgen::LeafStream stream;
  stream.options.level = 12;
  stream.options.format = streamgen::Format::SPB_LE;
  // Level 12 has 4^12 = 2^24 leaves, and 2^24 × 128 = 2^31 = 2147483648, one past the largest
  // 32-bit signed count.
  stream.per_leaf = 128;  // 2^31 points
  testing::internal::CaptureStderr();
  const std::string header = streamgen::leaf_stream_header(stream);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: 2147483648 points do not fit the 32-bit count of the SPB header; "
            "written as -1 (not known)\n");
  // The four bytes at offset 7 hold the point count, and all 0xff there is -1.
  EXPECT_EQ(header.substr(7, 4), std::string(4, '\xff'));
  stream.per_leaf = 127;  // 2130706432 = 0x7f000000 points
  // 127 × 2^24 = 0x7f000000 still fits and is written little-endian.
  EXPECT_EQ(streamgen::leaf_stream_header(stream).substr(7, 4), std::string("\x00\x00\x00\x7f", 4));
}

}  // namespace
