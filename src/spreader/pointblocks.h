// Points waiting for their finalization leaf: one chain of fixed-size
// blocks per leaf, the blocks taken from chunks and recycled through a free
// list, so a waiting point costs its three floats plus a small share of its
// block's header and nothing is allocated per point.
//
// Beyond a budget the waiting points go to a temporary file: spill() writes
// a chain's points as one run and frees its blocks; take() reads a chain's
// runs back, in the order they were written, before its blocks, so a leaf's
// points come out in arrival order whatever went to the file.
#ifndef TRILACE_POINTBLOCKS_H
#define TRILACE_POINTBLOCKS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tempfile.h"

class PointBlocks {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;

  // One leaf's waiting points: blocks in memory and runs in the file, each
  // list kNone while empty.
  struct Chain {
    uint32_t head = kNone;
    uint32_t tail = kNone;
    uint32_t first_run = kNone;
    uint32_t last_run = kNone;
  };

  // Bytes of blocks in memory beyond which over_budget() says so; the file
  // goes in `directory` (empty: $TMPDIR, else /tmp), created when first
  // needed.
  void set_budget(uint64_t bytes, const std::string& directory);
  bool over_budget() const { return blocks_in_use_ * sizeof(Block) > budget_; }
  bool over_half_budget() const { return 2 * blocks_in_use_ * sizeof(Block) > budget_; }
  // More than one block: worth a run of its own.
  static bool is_long(const Chain& chain) { return chain.head != chain.tail; }

  void append(Chain& chain, const float* point);
  // Sends the chain's blocks to the file as one run and frees them. The
  // points are gathered in a large buffer and written a megabyte at a time.
  void spill(Chain& chain);
  // Writes what spill() gathered.
  void flush();
  // Appends the chain's points to `out` (x, y, z each) in arrival order and
  // recycles its blocks and runs; the chain is empty afterwards.
  void take(Chain& chain, std::vector<float>& out);

  uint64_t points() const { return points_; }
  uint64_t most_points() const { return most_points_; }
  uint64_t spilled_points() const { return spilled_points_; }
  uint64_t bytes_written() const { return file_points_ * kPointBytes; }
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
  struct Run {
    uint64_t first;   // in the file, in points
    uint32_t points;
    uint32_t next;
  };

  std::vector<std::unique_ptr<Block[]>> chunks_;
  uint32_t free_ = kNone;
  uint32_t unused_ = 0;  // blocks of the last chunk never handed out
  uint64_t blocks_in_use_ = 0;
  uint64_t points_ = 0;
  uint64_t most_points_ = 0;

  uint64_t budget_ = UINT64_MAX;
  std::string directory_;
  std::unique_ptr<TempFile> file_;
  std::vector<Run> runs_;
  uint32_t free_run_ = kNone;
  static constexpr size_t kStagedFloats = 3 * 87381;  // about 1 MiB
  std::vector<float> staged_;   // spilled points on their way to the file
  uint64_t file_points_ = 0;    // points written or staged
  uint64_t spilled_points_ = 0;
  uint64_t bytes_read_ = 0;

  Block& block(uint32_t id) { return chunks_[id / kChunkBlocks][id % kChunkBlocks]; }
  uint32_t allocate();
  void release(uint32_t id);
  uint32_t new_run(uint64_t first, uint32_t points);
  void append_run(Chain& chain, uint32_t run);
};

#endif
