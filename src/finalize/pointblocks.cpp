/*
 * Implements the waiting-point store: blocks of 16 points come from 4096-block chunks and go back
 * through a free list, and a chain links a leaf's blocks from head to tail. spill() moves a
 * chain's blocks into a staging buffer as part of the current spill's open group, and end_spill()
 * writes what is staged and keeps the group index. take() reads a leaf's slice from each spill in
 * the order the spills were written, then appends its in-memory chain. Ranks must ascend within a
 * spill, since groups are appended in order and take() binary-searches them.
 */
#include "pointblocks.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>

#include "failure.h"

void PointBlocks::set_budget(uint64_t bytes, const std::string& directory) {
  budget_ = bytes;
  directory_ = directory;
}

// Takes the head of the free list first; otherwise it hands out the next unused block of the last
// chunk. A block id is chunk * 4096 + index: with two chunks and 4095 unused, the id is 8192 -
// 4095 = 4097, the second block of the second chunk.
uint32_t PointBlocks::allocate() {
  uint32_t id;
  if (free_ != kNone) {
    id = free_;
    free_ = block(id).next;
  } else {
    if (unused_ == 0) {
      // Caps the number of chunks so that every block id stays below kNone.
      Block* chunk = chunks_.size() < kNone / kChunkBlocks
                         ? new (std::nothrow) Block[kChunkBlocks]
                         : nullptr;
      if (!chunk) {
        fail_run(1, "ERROR: out of memory: too many points waiting for their cells\n");
      }
      chunks_.emplace_back(chunk);
      unused_ = kChunkBlocks;
    }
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
  // A new block is needed when the chain is empty or its tail already holds kBlockPoints points.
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
  if (++points_ > most_points_) most_points_ = points_;
}

void PointBlocks::spill(Chain& chain, uint32_t rank) {
  if (chain.head == kNone) return;
  if (!file_.is_open()) file_ = create_or_fail(directory_);
  const uint32_t group = rank / kGroupRanks;
  // Because ranks ascend, a rank in a different group means the open group is finished; closing it
  // writes its trailer.
  if (group_open_ && gathered_.back().group != group) close_group();
  for (uint32_t id = chain.head; id != kNone;) {
    const Block& spilled = block(id);
    // A group full to its 32-bit count ends the spill; the next spill takes
    // the rest of this chain.
    if (group_open_ && gathered_.back().points + uint64_t{spilled.count} > group_limit_) {
      end_spill();
    }
    if (!group_open_) {
      gathered_.push_back(Group{file_bytes_, group, 0});
      group_open_ = true;
    }
    stage(spilled.xyz, kPointBytes * spilled.count);
    gathered_.back().points += spilled.count;
    // The count goes in the trailer slot of this rank within its group, which take() uses to find
    // the leaf's slice.
    counts_[rank % kGroupRanks] += spilled.count;
    spilled_points_ += spilled.count;
    const uint32_t next = spilled.next;
    release(id);
    id = next;
  }
  // Later points start a fresh chain, and the rank still finds this part in the file.
  chain.head = chain.tail = kNone;
}

void PointBlocks::close_group() {
  // Writes the trailer after the group's points, then resets the counts for the next group.
  stage(counts_, kTrailerBytes);
  std::fill(std::begin(counts_), std::end(counts_), 0);
  group_open_ = false;
}

void PointBlocks::stage(const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  staged_.insert(staged_.end(), bytes, bytes + size);
  // Counts staged bytes as well as written ones, so the offsets recorded in groups before a flush
  // are already correct file positions.
  file_bytes_ += size;
  if (staged_.size() >= kStagedBytes) flush();
}

void PointBlocks::flush() {
  if (staged_.empty()) return;
  append_or_fail(file_, staged_.data(), staged_.size());
  staged_.clear();
}

void PointBlocks::end_spill() {
  if (gathered_.empty()) return;
  if (group_open_) close_group();
  flush();
  spills_.emplace_back();
  spills_.back().groups.swap(gathered_);
  spills_.back().groups.shrink_to_fit();
}

void PointBlocks::load(Spill& spill, size_t index) {
  if (spill.cached == index) return;
  const Group& group = spill.groups[index];
  const uint64_t point_bytes = kPointBytes * group.points;
  // A small group is read in one call, points and trailer together; the trailer is copied out of
  // the end of the buffer, which is then cut back to the points. A large group reads only its
  // trailer, and its points are read per leaf.
  if (point_bytes + kTrailerBytes <= kCachedBytes) {
    // The whole group at once: its leaves are usually taken one after the
    // other.
    spill.points.resize(3 * size_t{group.points} + kTrailerBytes / sizeof(float));
    read_or_fail(file_, spill.points.data(), point_bytes + kTrailerBytes, group.offset);
    std::memcpy(spill.counts, spill.points.data() + 3 * size_t{group.points}, kTrailerBytes);
    spill.points.resize(3 * size_t{group.points});
    bytes_read_ += point_bytes + kTrailerBytes;
  } else {
    read_or_fail(file_, spill.counts, kTrailerBytes, group.offset + point_bytes);
    spill.points.clear();
    bytes_read_ += kTrailerBytes;
  }
  spill.cached = index;
}

void PointBlocks::take(Chain& chain, uint32_t rank, std::vector<float>& out) {
  const uint32_t group = rank / kGroupRanks;
  const uint32_t slot = rank % kGroupRanks;
  for (Spill& spill : spills_) {
    const auto found = std::lower_bound(
        spill.groups.begin(), spill.groups.end(), group,
        [](const Group& g, uint32_t wanted) { return g.group < wanted; });
    if (found == spill.groups.end() || found->group != group) continue;
    const auto index = static_cast<size_t>(found - spill.groups.begin());
    load(spill, index);
    const uint32_t count = spill.counts[slot];
    if (count == 0) continue;
    uint64_t begin = 0;
    // The leaf's points begin after those of the earlier slots: with counts 5 and 3 before slot 2,
    // it begins at point 8, byte 96.
    for (uint32_t i = 0; i < slot; i++) begin += spill.counts[i];
    const size_t at = out.size();
    out.resize(at + 3 * size_t{count});
    if (!spill.points.empty()) {
      std::copy_n(spill.points.data() + 3 * begin, 3 * size_t{count}, out.data() + at);
    } else {
      read_or_fail(file_, out.data() + at, kPointBytes * count,
                   found->offset + kPointBytes * begin);
      bytes_read_ += kPointBytes * count;
    }
    // points_ still counts spilled points, because append() counted them and spill() leaves the
    // total unchanged.
    points_ -= count;
  }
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
