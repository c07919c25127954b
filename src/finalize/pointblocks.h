// Points waiting for their finalization leaf: one chain of fixed-size
// blocks per leaf, the blocks taken from chunks and recycled through a free
// list, so a waiting point costs its three floats plus a small share of its
// block's header and nothing is allocated per point.
//
// Beyond a budget the waiting points go to a temporary file, a spill at a
// time: each spill writes the chains of several leaves, in ascending order
// of their ranks, and frees their blocks. take() reads a leaf's part of
// every spill back, in the order the spills were written, before its blocks,
// so a leaf's points come out in arrival order whatever went to the file.
//
// The file is indexed by groups of 64 consecutive ranks: a spill writes
// each group it touches as its leaves' points in rank order followed by a
// trailer of 64 counts, and keeps in memory only where the group starts and
// how many points it holds (16 bytes). So the index stays small however
// many spills there are and however few points each leaf has in a spill
// (random input under a small budget: a few points a leaf). Reading a leaf
// back reads its whole group once (up to a size) and keeps it, so leaves
// taken in rank order, as at the end, cost one read per group and spill.
#ifndef TRILACE_POINTBLOCKS_H
#define TRILACE_POINTBLOCKS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "temporary_file.h"

class PointBlocks {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // One leaf's waiting points in memory, kNone while empty; its points in
  // the file are found by its rank.
  struct Chain {
    uint32_t head = kNone;
    uint32_t tail = kNone;
  };

  // A group counts its points in 32 bits: a spill whose group would hold
  // more is ended and the next one takes the rest (`group_points` lower
  // only in tests).
  static constexpr uint64_t kMaxGroupPoints = UINT32_MAX;
  explicit PointBlocks(uint64_t group_points = kMaxGroupPoints) : group_limit_(group_points) {}

  // Bytes of blocks in memory beyond which over_budget() says so; the file
  // goes in `directory` (empty: $TMPDIR, else /tmp), created when first
  // needed.
  void set_budget(uint64_t bytes, const std::string& directory);
  bool over_budget() const { return blocks_in_use_ * sizeof(Block) > budget_; }
  bool over_half_budget() const { return 2 * blocks_in_use_ * sizeof(Block) > budget_; }
  // A budget below a block for each of `leaves` leaves makes a spill every
  // few points, and the spills' index (hundreds of bytes each) then grows
  // past the memory the budget was meant to save.
  static uint64_t smallest_sound_budget(uint64_t leaves) { return leaves * sizeof(Block); }
  void raise_budget(uint64_t bytes) { budget_ = bytes > budget_ ? bytes : budget_; }
  // More than one block: worth spilling before the others.
  static bool is_long(const Chain& chain) { return chain.head != chain.tail; }

  void append(Chain& chain, const float* point);
  // Asks the processor for the block the chain's next point goes to.
  void prefetch_tail(const Chain& chain) const {
    if (chain.tail == kNone) return;
    __builtin_prefetch(&chunks_[chain.tail / kChunkBlocks][chain.tail % kChunkBlocks]);
  }
  // Sends the chain's blocks to the file as part of the current spill and
  // frees them; within a spill, ranks must ascend. The points are gathered
  // in a large buffer and written a megabyte at a time.
  void spill(Chain& chain, uint32_t rank);
  // Ends the current spill: writes what it gathered and keeps its index.
  void end_spill();
  // Appends the points of the leaf of `rank` to `out` (x, y, z each) in
  // arrival order, from the file and then from the chain, and recycles the
  // chain's blocks; the leaf must not be spilled again afterwards.
  void take(Chain& chain, uint32_t rank, std::vector<float>& out);

  uint64_t points() const { return points_; }
  uint64_t most_points() const { return most_points_; }
  uint64_t spilled_points() const { return spilled_points_; }
  uint64_t bytes_written() const { return file_bytes_; }
  uint64_t bytes_read() const { return bytes_read_; }

 private:
  // Small blocks: a leaf with points waiting holds at least one, so the
  // budget must leave room for a block per leaf; 16 points keep that floor
  // low at half a byte of header a point.
  static constexpr uint32_t kBlockPoints = 16;
  static constexpr uint32_t kChunkBlocks = 4096;
  static constexpr uint64_t kPointBytes = 3 * sizeof(float);
  struct Block {
    uint32_t next;
    uint32_t count;
    float xyz[3 * kBlockPoints];
  };
  static constexpr uint32_t kGroupRanks = 64;
  static constexpr uint64_t kTrailerBytes = kGroupRanks * sizeof(uint32_t);
  // A group read back whole when it is at most this large.
  static constexpr uint64_t kCachedBytes = 64 << 10;
  // One group's part of a spill: its points, then its trailer.
  struct Group {
    uint64_t offset;  // in the file, in bytes
    uint32_t group;
    uint32_t points;
  };
  // A spill's groups in ascending order, and the last one read back.
  struct Spill {
    std::vector<Group> groups;
    size_t cached = SIZE_MAX;  // index in groups
    uint32_t counts[kGroupRanks];
    std::vector<float> points;  // the cached group's points when small enough
  };

  std::vector<std::unique_ptr<Block[]>> chunks_;
  uint32_t free_ = kNone;
  uint32_t unused_ = 0;  // blocks of the last chunk never handed out
  uint64_t blocks_in_use_ = 0;
  uint64_t points_ = 0;
  uint64_t most_points_ = 0;

  uint64_t budget_ = UINT64_MAX;
  std::string directory_;
  TemporaryFile file_;
  uint64_t group_limit_;
  std::vector<Spill> spills_;
  // The spill being gathered and its open group.
  std::vector<Group> gathered_;
  uint32_t counts_[kGroupRanks] = {};
  bool group_open_ = false;
  static constexpr size_t kStagedBytes = 1 << 20;
  std::vector<char> staged_;  // spilled bytes on their way to the file
  uint64_t file_bytes_ = 0;   // written or staged
  uint64_t spilled_points_ = 0;
  uint64_t bytes_read_ = 0;

  Block& block(uint32_t id) { return chunks_[id / kChunkBlocks][id % kChunkBlocks]; }
  uint32_t allocate();
  void release(uint32_t id);
  void stage(const void* data, size_t size);
  void flush();
  void close_group();
  // Brings the counts (and the points, when small) of the spill's group
  // `index` into its cache.
  void load(Spill& spill, size_t index);
};

#endif
