// A reader that finalizes a stream that is not finalized in a quadtree, so
// that the engine receives an ordinary quadtree-finalized stream and keeps
// only the front of the mesh in memory.
//
// open() reads the wrapped reader once, to its end, keeping each point in a
// temporary file: as the single-precision triple the engine would receive
// (after the stream's offset), or, when the offset is not the stream's own
// but free to choose (text, NODE, PLY with double coordinates, double
// streams without offset and float box), as the double triple of the file,
// so that the offset can suit all the points (see FrameBuilder); or, for
// raw float triples in a regular file, in that file itself. The
// box is that of their finite coordinates, widened to the header's float
// box when there is one: a header box adds room, it never leaves points
// out. Two passes over those triples shape the finalization
// tree and count the points of its leaves; a third streams them:
// each point waits in its leaf's buffer until the leaf is complete, then the
// leaf's points go out along a Hilbert curve, followed by the leaf's
// finalization and that of every cell whose four children are final. Each
// input is therefore parsed once, standard input and pipes included.
//
// The stream this reader presents is SP_FLOAT, SP_QUAD_TREE, with the
// wrapped offset, the single-precision box and no comments (the box is the
// root cell). Points outside the box or not finite, and points whose leaf
// has already gone out (an input that broke its own header), are passed on
// at once; the engine drops and reports them.
#ifndef TRILACE_SPREADASFINALIZED_H
#define TRILACE_SPREADASFINALIZED_H

#include <memory>
#include <string>
#include <vector>

#include "finalizationtree.h"
#include "hilbertorder.h"
#include "pointblocks.h"
#include "pointcache.h"
#include "progress.h"
#include "spreader.h"

class SPreadAsFinalized : public SPreader {
 public:
  // The most points a leaf is planned with (for inputs of up to a few
  // hundred million points; beyond, leaves grow so the tree stays bounded).
  static constexpr uint32_t kLeafPoints = 256;
  // 768 MiB of waiting points (about 60 million in random order) stay in
  // memory: a billion points in random order then run in less than 1 GB.
  static constexpr uint64_t kDefaultBudget = uint64_t{768} << 20;
  // Below this many waiting points leaves always go out as they complete.
  static constexpr uint64_t kFewWaiting = 1 << 16;

  // Reads `reader` through and closes it. `temp_directory` empty: $TMPDIR
  // or /tmp. The wrapped stream must be SP_FLOAT or SP_DOUBLE.
  // Waiting points beyond `budget` bytes go to a temporary file beside the
  // decoded points.
  // `progress`, when given, shows the reading pass's points and is erased
  // when it ends. With `threads` above 1 the second counting pass runs in
  // that many threads (see count_points_in_leaves).
  void open(std::unique_ptr<SPreader> reader, const std::string& temp_directory = "",
            uint64_t budget = kDefaultBudget, uint32_t leaf_points = kLeafPoints,
            Progress* progress = nullptr, unsigned threads = 1);
  // After open, before the first event: the planned tree's leaves, the
  // smallest budget worth having for them (see PointBlocks), and a raise of
  // the budget.
  uint64_t leaf_count() const { return tree_.leaf_count(); }
  uint64_t smallest_sound_budget() const {
    return PointBlocks::smallest_sound_budget(leaf_count());
  }
  void raise_budget(uint64_t bytes) { blocks_.raise_budget(bytes); }
  int read_event() override;
  void close(bool close_file = true) override;

  // Lines for the verbose report: the wrapped reader's, the leaves and the
  // waiting points, the time of the passes before streaming, and what went
  // to the temporary file.
  void report(FILE* out) const override;

 private:
  std::unique_ptr<SPreader> source_;          // the wrapped reader, closed, for its report
  std::unique_ptr<PointCache<float>> cache_;  // points in the engine's frame
  FinalizationTree tree_;
  PointBlocks blocks_;
  HilbertOrder hilbert_;
  std::vector<float> leaf_points_;          // the leaf going out, x y z each
  size_t leaf_next_ = 0;                    // its next point, in floats
  std::vector<int> cells_;                  // the cells it finalizes
  size_t cells_next_ = 0;
  bool source_done_ = false;
  // The streaming pass reads a few points ahead of the one it routes.
  static constexpr uint32_t kAhead = 16;
  static constexpr uint32_t kOutside = FinalizationTree::kNone;  // not in the tree
  struct Ahead {
    float p[3];
    uint32_t leaf;  // kOutside: passed on as it is
  };
  Ahead ahead_[kAhead];
  uint64_t ahead_next_ = 0;  // the next point to route, counted from the first
  uint64_t ahead_end_ = 0;   // one past the last point read ahead
  uint64_t points_read_ = 0;  // from the cache, in the streaming pass
  Progress* reading_progress_ = nullptr;  // of open's reading pass
  uint64_t points_in_reading_ = 0;
  double reading_seconds_ = 0;   // open's reading pass, wall time
  double counting_seconds_ = 0;  // its two counting passes

  void read_single_precision(SPreader& reader, const std::string& temp_directory);
  void read_in_place(int fd, uint64_t first_byte, BoxBuilder<float>& box);
  void read_file_coordinates(SPreader& reader, const std::string& temp_directory);
  // Counts a point of the reading pass for the progress line, if any.
  void note_point_read() {
    if (reading_progress_ && (++points_in_reading_ & (Progress::kStride - 1)) == 0) {
      reading_progress_->update(static_cast<int64_t>(points_in_reading_), 0);
    }
  }
  // The second pass in parts: at least this many points a part, read this
  // many at a time, and at most kMostParts parts, each with a count for
  // every node of the tree (up to 16 MB each).
  static constexpr uint64_t kPointsPerPart = 4096;
  static constexpr uint64_t kMostParts = 8;
  static constexpr uint64_t kChunkPoints = 1 << 16;

  bool in_tree(const float* p) const;
  void count_points_in_leaves(unsigned threads);
  void count_part(uint64_t begin, uint64_t end, std::vector<uint64_t>& counts) const;
  template <typename Visit>
  void for_each_point_in_box(Visit visit);
  bool read_ahead();
  void start_leaf(uint32_t leaf);
  bool stays_coherent() const;
  void spill_waiting();
  int pass_on(const float* point);
};

#endif
