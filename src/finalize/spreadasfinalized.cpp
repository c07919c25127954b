#include "spreadasfinalized.h"

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

namespace {

// Runs part(0) .. part(parts - 1): the first in this thread, each other in
// a thread of its own (a part whose thread cannot be started runs here
// after the first). Once all have ended, the first failure of any part (a
// temporary file that cannot be read, an allocation) is rethrown here.
template <typename Part>
void run_parts(size_t parts, const Part& part) {
  std::vector<std::exception_ptr> failures(parts);
  const auto guarded = [&](size_t i) {
    try {
      part(i);
    } catch (...) {
      failures[i] = std::current_exception();
    }
  };
  std::vector<std::thread> helpers;
  helpers.reserve(parts - 1);
  size_t started = 1;
  for (; started < parts; started++) {
    try {
      helpers.emplace_back(guarded, started);
    } catch (const std::system_error&) {
      break;
    }
  }
  guarded(0);
  for (size_t i = started; i < parts; i++) guarded(i);
  for (std::thread& helper : helpers) helper.join();
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

}  // namespace

void SPreadAsFinalized::open(std::unique_ptr<SPreader> reader, const std::string& temp_directory,
                             uint64_t budget, uint32_t leaf_points, Progress* progress,
                             unsigned threads) {
  const auto start = std::chrono::steady_clock::now();
  blocks_.set_budget(budget, temp_directory);
  reading_progress_ = progress;
  points_in_reading_ = 0;
  datatype = SP_FLOAT;
  finalizemethod = SP_QUAD_TREE;
  if (reader->has_free_offset()) {
    read_file_coordinates(*reader, temp_directory);
  } else {
    read_single_precision(*reader, temp_directory);
  }
  reader->close(true);
  source_ = std::move(reader);
  if (progress) progress->finish();
  reading_progress_ = nullptr;
  const auto read = std::chrono::steady_clock::now();
  reading_seconds_ = std::chrono::duration<double>(read - start).count();

  const uint64_t points = cache_->size();
  tree_.open(bb_min_f.get(), bb_max_f.get(), points, leaf_points);
  for_each_point_in_box([this](const float* p) { tree_.count(p[0], p[1]); });
  tree_.plan();
  count_points_in_leaves(threads);
  tree_.arm();
  counting_seconds_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - read).count();
  cache_->rewind();
  npoints = static_cast<int64_t>(points);
  p_count = 0;
}

// Keeps every point as the engine receives it, in the reader's frame. The
// box is that of their finite coordinates, widened to the header's box
// when there is one: a header box may add room, never leave points out.
void SPreadAsFinalized::read_single_precision(SPreader& reader,
                                              const std::string& temp_directory) {
  if (reader.offset_d) {
    double* offset = ensure_triple(offset_d);
    for (int i = 0; i < 3; i++) offset[i] = reader.offset_d[i];
  }
  BoxBuilder<float> box;
  if (reader.bb_min_f && reader.bb_max_f) {
    box.add(reader.bb_min_f.get());
    box.add(reader.bb_max_f.get());
  }
  uint64_t first_byte = 0;
  const int in_place = reader.triples_in_place(&first_byte);
  if (in_place >= 0) {
    read_in_place(in_place, first_byte, box);
    box.store(ensure_triple(bb_min_f), ensure_triple(bb_max_f));
    return;
  }
  cache_ = std::make_unique<PointCache<float>>(temp_directory);
  for (int event; (event = reader.read_event()) != 0;) {
    // Finalization events of another scheme say nothing about this tree.
    if (event != 1) continue;
    note_point_read();
    float p[3];
    single_precision_point(reader, p);
    cache_->append(p);
    box.add(p);
  }
  box.store(ensure_triple(bb_min_f), ensure_triple(bb_max_f));
}


// Raw float triples in a regular file are the cache's records already: the
// file serves as the cache, and the reading pass only takes their box. It
// writes nothing (for a billion points, 12 GB that the temporary directory
// need not hold) and reads the file in large blocks, not triple by triple.
// Its whole triples are the points, as the reader would deliver them.
void SPreadAsFinalized::read_in_place(int fd, uint64_t first_byte, BoxBuilder<float>& box) {
  struct stat status;
  const uint64_t bytes = fstat(fd, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
  const uint64_t points = bytes > first_byte ? (bytes - first_byte) / (3 * sizeof(float)) : 0;
  cache_ = std::make_unique<PointCache<float>>(fd, first_byte, points, kReadErrorLine);
  cache_->rewind();
  for (float p[3]; cache_->read(p);) {
    note_point_read();
    box.add(p);
  }
}

// A stream whose frame is free: its first points choose the offset (see
// FrameBuilder), then every point is kept in that frame, as the engine
// receives it, and the float box is theirs. The cache stays at 12 bytes a
// point, which the three passes read (doubles would double that). The
// header's box, in the reader's own frame, only widens the float box.
void SPreadAsFinalized::read_file_coordinates(SPreader& reader,
                                              const std::string& temp_directory) {
  cache_ = std::make_unique<PointCache<float>>(temp_directory);
  BoxBuilder<float> box;
  double* offset = ensure_triple(offset_d);
  const auto keep = [&](const double* d) {
    float p[3];
    for (int i = 0; i < 3; i++) p[i] = static_cast<float>(d[i] - offset[i]);
    cache_->append(p);
    box.add(p);
  };
  FrameBuilder frame;
  std::vector<std::array<double, 3>> first;  // held until the offset is settled
  const auto settle = [&]() {
    frame.offset(offset);
    for (const auto& p : first) keep(p.data());
    first = {};
  };
  for (int event; (event = reader.read_event()) != 0;) {
    if (event != 1) continue;
    note_point_read();
    if (frame.settled()) {
      keep(reader.point_d);
      continue;
    }
    frame.add(reader.point_d);
    first.push_back({reader.point_d[0], reader.point_d[1], reader.point_d[2]});
    if (frame.settled()) settle();
  }
  if (!frame.settled()) settle();
  box.store(ensure_triple(bb_min_f), ensure_triple(bb_max_f));
  if (!reader.bb_min_f || !reader.bb_max_f) return;
  for (int i = 0; i < 3; i++) {
    const double frame = reader.offset_d ? reader.offset_d[i] : 0.0;
    const double given_lo = reader.bb_min_f[i] + frame - offset[i];
    const double given_hi = reader.bb_max_f[i] + frame - offset[i];
    bb_min_f[i] = std::min(bb_min_f[i], float_at_or_below(given_lo));
    bb_max_f[i] = std::max(bb_max_f[i], float_at_or_above(given_hi));
  }
}

template <typename Visit>
void SPreadAsFinalized::for_each_point_in_box(Visit visit) {
  cache_->rewind();
  for (float p[3]; cache_->read(p);) {
    if (in_tree(p)) visit(p);
  }
}

// The second pass. With more than one thread the cached points are cut
// into consecutive parts, one a thread, each counting its points per leaf
// apart; the counts are added to the tree afterwards. A sum does not depend
// on the order of its terms, so the tree is the one a single pass makes.
void SPreadAsFinalized::count_points_in_leaves(unsigned threads) {
  const uint64_t points = cache_->size();
  const uint64_t parts =
      std::min<uint64_t>({threads, kMostParts, points / kPointsPerPart});
  if (parts < 2) {
    for_each_point_in_box([this](const float* p) { tree_.count_in_leaf(p[0], p[1]); });
    return;
  }
  std::vector<std::vector<uint64_t>> counts(parts);
  run_parts(parts, [&](size_t part) {
    count_part(points * part / parts, points * (part + 1) / parts, counts[part]);
  });
  for (const std::vector<uint64_t>& part_counts : counts) {
    for (uint32_t leaf = 0; leaf < part_counts.size(); leaf++) {
      if (part_counts[leaf] > 0) tree_.count_in_leaf(leaf, part_counts[leaf]);
    }
  }
}

// Counts the cached points [begin, end) inside the box per leaf, read a
// chunk at a time; touches nothing but `counts`, so parts run at once.
void SPreadAsFinalized::count_part(uint64_t begin, uint64_t end,
                                   std::vector<uint64_t>& counts) const {
  counts.assign(tree_.node_count(), 0);
  std::vector<float> chunk;
  for (uint64_t first = begin; first < end; first += kChunkPoints) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunkPoints, end - first));
    chunk.resize(3 * n);
    cache_->read_at(first, n, chunk.data());
    for (size_t i = 0; i < chunk.size(); i += 3) {
      const float* p = chunk.data() + i;
      if (in_tree(p)) counts[tree_.leaf_of(p[0], p[1])]++;
    }
  }
}

bool SPreadAsFinalized::in_tree(const float* p) const {
  return std::isfinite(p[0]) && std::isfinite(p[1]) && tree_.contains(p[0], p[1]);
}

int SPreadAsFinalized::pass_on(const float* point) {
  for (int i = 0; i < 3; i++) point_f[i] = point[i];
  p_count++;
  return 1;
}

void SPreadAsFinalized::start_leaf(uint32_t leaf) {
  leaf_points_.clear();
  leaf_next_ = 0;
  blocks_.take(tree_.waiting(leaf), tree_.rank(leaf), leaf_points_);
  // In arrival order (random, often) each insertion walks from the point
  // before it across the leaf's part of the mesh, and across the whole mesh
  // in a leaf that outgrew its plan at the depth limit, which may hold most
  // of the input. Along a curve each walk is a step or two, and the
  // triangles it touches are still in the cache: on 16M random points this
  // took the run from 12.8 s to 10.9 s.
  hilbert_.sort(leaf_points_);
  tree_.completed_cells(leaf, cells_);
  cells_next_ = 0;
}

int SPreadAsFinalized::read_event() {
  for (;;) {
    if (leaf_next_ < leaf_points_.size()) {
      const int event = pass_on(leaf_points_.data() + leaf_next_);
      leaf_next_ += 3;
      return event;
    }
    if (cells_next_ < cells_.size()) {
      final_idx = cells_[cells_next_++];
      return 2;
    }
    if (tree_.has_emitted()) {
      start_leaf(tree_.next_emitted());
      continue;
    }
    if (source_done_) return 0;
    if (!read_ahead()) {
      source_done_ = true;
      const uint64_t incomplete = tree_.finish();
      if (incomplete > 0) {
        fprintf(stderr,
                "WARNING: %" PRIu64
                " finalization cells did not receive all their points; finalized at the end\n",
                incomplete);
      }
      continue;
    }
    const Ahead& next = ahead_[ahead_next_++ % kAhead];
    points_read_++;
    if (next.leaf == kOutside) return pass_on(next.p);
    tree_.set_coherent(stays_coherent());
    if (tree_.route_leaf(next.leaf) == FinalizationTree::kNone) return pass_on(next.p);
    if (blocks_.over_budget()) spill_waiting();
    blocks_.append(tree_.waiting(next.leaf), next.p);
  }
}

// Keeps the next kAhead points of the cache read, each with its leaf, and
// says whether one is left. The memory a point's routing touches (its
// leaf's node, the last block of the leaf's chain) lies anywhere among
// millions of leaves in random order; fetched while the points before it
// are routed, it is in the cache when its turn comes.
bool SPreadAsFinalized::read_ahead() {
  while (ahead_end_ - ahead_next_ < kAhead) {
    Ahead& point = ahead_[ahead_end_ % kAhead];
    if (!cache_->read(point.p)) break;
    point.leaf = in_tree(point.p) ? tree_.leaf_of(point.p[0], point.p[1]) : kOutside;
    if (point.leaf != kOutside) __builtin_prefetch(&tree_.waiting(point.leaf));
    ahead_end_++;
  }
  if (ahead_end_ == ahead_next_) return false;
  // Halfway along the window the node is in the cache: its chain names the
  // block the point will go to.
  const Ahead& halfway = ahead_[(ahead_next_ + kAhead / 2) % kAhead];
  if (ahead_end_ - ahead_next_ > kAhead / 2 && halfway.leaf != kOutside) {
    blocks_.prefetch_tail(tree_.waiting(halfway.leaf));
  }
  return true;
}

// Leaves go out as they complete while the input is spatially coherent: then
// only a band of the points read so far waits for leaves still incomplete.
// Once off, emission resumes at lower thresholds, so that each return (which
// sorts every leaf held meanwhile) follows a stretch of input that grows with
// the input; and only while at least as many points are still to come as
// the held leaves keep waiting. Tiles in scan order resume at the end of
// each tile. Near the end of an input in random order the held leaves are
// riddled with incomplete ones: releasing them would only fill the engine
// with triangles that cannot be finalized before the end, and free memory
// that nothing would use again.
bool SPreadAsFinalized::stays_coherent() const {
  const uint64_t waiting = tree_.incomplete_points();
  if (tree_.coherent()) return waiting < kFewWaiting || 4 * waiting <= points_read_;
  const uint64_t to_come = static_cast<uint64_t>(npoints) - points_read_;
  return (waiting < kFewWaiting / 2 || 8 * waiting <= points_read_) &&
         tree_.held_points() <= to_come;
}

// Waiting points in memory go to the file, leaf after leaf in the order in
// which the leaves left at the end go out, so that reading them back then
// moves forward through each spill. Leaves with more than a block waiting
// go first; the rest, in a second spill, only when the memory is still more
// than half full, so that each leaf's piece of a spill stays long even when
// many leaves hold a few points each.
void SPreadAsFinalized::spill_waiting() {
  tree_.for_each_waiting_leaf([this](uint32_t leaf) {
    PointBlocks::Chain& chain = tree_.waiting(leaf);
    if (PointBlocks::is_long(chain)) blocks_.spill(chain, tree_.rank(leaf));
  });
  blocks_.end_spill();
  if (blocks_.over_half_budget()) {
    tree_.for_each_waiting_leaf(
        [this](uint32_t leaf) { blocks_.spill(tree_.waiting(leaf), tree_.rank(leaf)); });
    blocks_.end_spill();
  }
}

void SPreadAsFinalized::close(bool) {
  cache_.reset();
  npoints = p_count;
  p_count = -1;
}

void SPreadAsFinalized::report(FILE* out) const {
  if (source_) source_->report(out);
  fprintf(out,
          "finalize: %" PRIu64 " leaves at depth %d to %d, largest %" PRIu64
          " points; at most %" PRIu64 " points waited at once\n",
          tree_.leaf_count(), tree_.min_leaf_depth(), tree_.max_leaf_depth(),
          tree_.largest_leaf(), blocks_.most_points());
  fprintf(out, "finalize: %.2f seconds reading the input, %.2f counting the leaves' points\n",
          reading_seconds_, counting_seconds_);
  if (tree_.overfull_leaves() > 0) {
    fprintf(out,
            "finalize: leaves at the depth limit (%d) with more than %" PRIu32 " points: %" PRIu64
            ", the largest %" PRIu64 " points; points far from the others stretch the box, and "
            "these leaves go out along a Hilbert curve\n",
            FinalizationTree::kMaxDepth, tree_.planned_leaf_points(), tree_.overfull_leaves(),
            tree_.largest_overfull_leaf());
  }
  if (blocks_.spilled_points() > 0) {
    fprintf(out,
            "finalize: %" PRIu64 " waiting points went to the temporary file; %" PRIu64
            " bytes written and %" PRIu64 " read back\n",
            blocks_.spilled_points(), blocks_.bytes_written(), blocks_.bytes_read());
  }
}
