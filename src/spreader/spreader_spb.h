// Reader for SPB, the binary streaming-point format.
//
// Layout (every multi-byte value in the order named by byte 1):
//   byte 0 format (7), byte 1 order (1 little-endian, else big-endian),
//   byte 2 flags (bits 0-1 datatype, bits 2-5 finalization method, bit 6 an
//   offset follows), int32 comment count, per comment an int32 length and
//   that many bytes, int32 npoints (-1: not given), [one ignored byte and
//   three doubles of offset], one box byte, [lower and upper corner in the
//   stream's datatype], then blocks until the end of the file.
// A block is a uint32 mask (bit i set: slot i is a point, clear: a finalized
// cell) and up to 32 slots of three coordinates each; a cell slot holds its
// int32 index in its first 4 bytes. Only the last block may be short, and a
// trailing partial slot is ignored.
//
// Besides the missing-stream error, open refuses, with one "ERROR: " line and
// without touching the header fields, input that is not SPB and headers that
// cannot be right: negative or absurd comment counts and lengths, an npoints
// below -1, or an end of file inside the header.
#ifndef TRILACE_SPREADER_SPB_H
#define TRILACE_SPREADER_SPB_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "spreader.h"

class SPreader_spb : public SPreader {
 public:
  // Reads the header and the first block; p_count is 0 on success.
  bool open(FILE* file);
  int read_event() override;
  bool wants_a_thread() const override { return false; }
  void close(bool close_file = true) override;

 private:
  static constexpr int kSlotsPerBlock = 32;
  static constexpr int kMaxSlotBytes = 3 * 8;

  bool read_format();
  bool read_comments(std::vector<std::string>& texts);
  bool read_header();
  void read_block();

  FILE* file = nullptr;
  bool big_endian = false;
  int slot_size = 3 * 4;
  // Sized for the widest slot so that no open ever allocates.
  unsigned char block[kSlotsPerBlock * kMaxSlotBytes] = {};
  int slot_count = 0;
  int next_slot = 0;
  uint32_t mask = 0;  // lowest bit belongs to next_slot
};

#endif
