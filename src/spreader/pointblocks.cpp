/*
 * Keeps each leaf's waiting points in a linked chain of 16-point blocks named by 32-bit ids. The
 * blocks are carved from 4096-block chunks and recycled through a last-in, first-out free list.
 * spill() moves a chain's blocks into runs of a temporary file, staging their floats in a buffer
 * first, and take() brings a chain's runs and then its blocks back. Run records have a free list
 * of their own, and points_ counts the waiting points whether they sit in memory or in the file.
 */
#include "pointblocks.h"

#include <new>

#include "lasutility.h"

void PointBlocks::set_budget(uint64_t bytes, const std::string& directory) {
  budget_ = bytes;
  directory_ = directory;
}

uint32_t PointBlocks::allocate() {
  uint32_t id;
  // Freed blocks are reused first, newest first, before any untouched block of the last chunk.
  if (free_ != kNone) {
    id = free_;
    free_ = block(id).next;
  } else {
    if (unused_ == 0) {
      // The chunk cap keeps every id below kNone, so kNone stays free as the end marker: at most
      // 1048575 chunks of 4096 blocks give ids up to 4294963199. Reaching the cap is handled like
      // a failed allocation, through exit_with_message.
      Block* chunk = chunks_.size() < kNone / kChunkBlocks
                         ? new (std::nothrow) Block[kChunkBlocks]
                         : nullptr;
      if (!chunk) {
        exit_with_message(1, "ERROR: out of memory: too many points waiting for their cells\n");
      }
      chunks_.emplace_back(chunk);
      unused_ = kChunkBlocks;
    }
    // Blocks of the last chunk are handed out in order: with one chunk and 4096 unused the id is
    // 0, then 1, and so on.
    id = static_cast<uint32_t>(chunks_.size() * kChunkBlocks - unused_);
    unused_--;
  }
  Block& fresh = block(id);
  fresh.next = kNone;
  fresh.count = 0;
  blocks_in_use_++;
  return id;
}

void PointBlocks::release(uint32_t id) {
  block(id).next = free_;
  free_ = id;
  blocks_in_use_--;
}

void PointBlocks::append(Chain& chain, const float* point) {
  // An empty chain, or one whose tail already holds 16 points, gets a new block at its end.
  if (chain.tail == kNone || block(chain.tail).count == kBlockPoints) {
    const uint32_t id = allocate();
    if (chain.tail == kNone) {
      chain.head = id;
    } else {
      block(chain.tail).next = id;
    }
    chain.tail = id;
  }
  Block& tail = block(chain.tail);
  float* slot = tail.xyz + 3 * tail.count++;
  slot[0] = point[0];
  slot[1] = point[1];
  slot[2] = point[2];
  // points_ rises here and falls only in take(), and most_points_ keeps its peak.
  if (++points_ > most_points_) most_points_ = points_;
}

uint32_t PointBlocks::new_run(uint64_t first, uint32_t points) {
  const Run run{first, points, kNone};
  if (free_run_ == kNone) {
    runs_.push_back(run);
    return static_cast<uint32_t>(runs_.size() - 1);
  }
  const uint32_t id = free_run_;
  free_run_ = runs_[id].next;
  runs_[id] = run;
  return id;
}

void PointBlocks::append_run(Chain& chain, uint32_t run) {
  if (chain.last_run == kNone) {
    chain.first_run = run;
  } else {
    runs_[chain.last_run].next = run;
  }
  chain.last_run = run;
}

void PointBlocks::spill(Chain& chain) {
  if (chain.head == kNone) return;
  if (!file_) file_ = std::make_unique<TempFile>(directory_);
  // Runs count their points in 32 bits: a longer chain takes several.
  constexpr uint64_t kRunPoints = 1u << 30;
  uint64_t in_run = 0;
  for (uint32_t id = chain.head; id != kNone;) {
    const Block& spilled = block(id);
    // The first block always opens a new run, which goes after any runs of earlier spills. A run
    // is closed before it would pass 2^30 points, so its 32-bit count cannot overflow.
    if (in_run == 0 || in_run + spilled.count > kRunPoints) {
      // The run starts at file_points_, which includes points still staged, so its offset matches
      // where those points will land once written.
      append_run(chain, new_run(file_points_, 0));
      in_run = 0;
    }
    staged_.insert(staged_.end(), spilled.xyz, spilled.xyz + 3 * spilled.count);
    runs_[chain.last_run].points += spilled.count;
    in_run += spilled.count;
    file_points_ += spilled.count;
    spilled_points_ += spilled.count;
    const uint32_t next = spilled.next;
    release(id);
    id = next;
    if (staged_.size() >= kStagedFloats) flush();
  }
  chain.head = chain.tail = kNone;
}

void PointBlocks::flush() {
  if (staged_.empty()) return;
  file_->write(staged_.data(), staged_.size() * sizeof(float));
  staged_.clear();
}

void PointBlocks::take(Chain& chain, std::vector<float>& out) {
  // Staged floats may belong to this chain's runs and are not in the file yet, so they are written
  // before any read.
  if (chain.first_run != kNone) flush();
  for (uint32_t id = chain.first_run; id != kNone;) {
    const Run run = runs_[id];
    const size_t at = out.size();
    out.resize(at + 3 * static_cast<size_t>(run.points));
    file_->read_at(out.data() + at, kPointBytes * run.points, run.first * kPointBytes);
    bytes_read_ += kPointBytes * run.points;
    points_ -= run.points;
    runs_[id].next = free_run_;
    free_run_ = id;
    id = run.next;
  }
  // Blocks are copied after the runs because they hold the chain's later points.
  for (uint32_t id = chain.head; id != kNone;) {
    const Block& taken = block(id);
    out.insert(out.end(), taken.xyz, taken.xyz + 3 * taken.count);
    points_ -= taken.count;
    const uint32_t next = taken.next;
    release(id);
    id = next;
  }
  chain = Chain{};
}
