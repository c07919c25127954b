// Two engines in one process, fed in turn: the event streams of two point
// sets with different boxes and finalization levels are interleaved event by
// event, so both quadtrees, cell pools, finalized regions and triangle stores
// are alive and busy at once. Each mesh must still be the Delaunay
// triangulation of its own points, and each store must count only its own
// duplicates.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "mesh_check.h"
#include "mesh_recorder.h"
#include "streamgen.h"
#include "trilace.h"

namespace {

using streamgen::Point;

// One engine with its writer, fed one event at a time.
class Feed {
 public:
  Feed(const std::vector<Point>& points, int level, streamgen::Order order)
      : points_(points) {
    const streamgen::Box box = streamgen::bounding_box(points_);
    events_ = streamgen::make_events(points_, box, level, order, 1);
    engine_.open(&recorder_);
    engine_.set_boundingbox(box.min, box.max);
  }

  // Hands the next event to the engine; false when none is left.
  bool step() {
    if (next_ == events_.size()) return false;
    const streamgen::Event& event = events_[next_++];
    if (event.is_point) {
      engine_.write_point(&points_[static_cast<size_t>(event.index)].x);
    } else {
      engine_.write_finalize_cell(event.index);
    }
    return true;
  }

  int64_t duplicates() const { return engine_.delaunay->stat_duplicate_points; }

  std::string check() {
    engine_.close();
    recorder_.close(true, true);
    std::vector<mesh_check::Position> positions;
    for (const Point& p : points_) positions.emplace_back(p.x, p.y);
    return mesh_check::check_triangulation(positions, recorder_.mesh);
  }

 private:
  std::vector<Point> points_;
  std::vector<streamgen::Event> events_;
  size_t next_ = 0;
  MeshRecorder recorder_;
  Trilace engine_;
};

TEST(SideBySide, TwoEnginesFedInTurnEachGiveTheirOwnDelaunayMesh) {
  std::vector<Point> uniform =
      streamgen::generate_points(streamgen::Distribution::UNIFORM, 3000, 3);
  // Seven points again: the first store alone counts them.
  for (size_t i = 0; i < 7; i++) uniform.push_back(uniform[i * 100]);
  std::vector<Point> clustered =
      streamgen::generate_points(streamgen::Distribution::CLUSTERED, 2500, 4);
  for (Point& p : clustered) p.x += 400.0f;  // overlapping boxes, different splits

  Feed a(uniform, 5, streamgen::Order::Z);
  Feed b(clustered, 3, streamgen::Order::RANDOM);
  bool more_a = true, more_b = true;
  while (more_a || more_b) {
    if (more_a) more_a = a.step();
    if (more_b) more_b = b.step();
  }
  EXPECT_EQ(a.duplicates(), 7);
  EXPECT_EQ(b.duplicates(), 0);
  testing::internal::CaptureStderr();  // the first store reports its duplicates when it goes
  EXPECT_EQ(a.check(), "");
  EXPECT_EQ(b.check(), "");
  testing::internal::GetCapturedStderr();
}

}  // namespace
