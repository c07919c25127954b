// Writes a streaming mesh as SMB, little-endian on every host. After the
// leading zero byte written by open, the header follows at the first vertex
// or triangle (or at close, for an empty mesh, so that every closed file is
// complete). Records of 12 bytes are packed 32 to a block behind a type word
// whose bit i is 1 when record i is a vertex; close writes the last block,
// with 0 to 31 records, so every file ends with a type word. Corner
// references and the header's counts are 32-bit: a vertex beyond their range
// ends the run (see write_vertex), a count beyond it is written as -1.
#ifndef TRILACE_SMWRITER_SMB_H
#define TRILACE_SMWRITER_SMB_H

#include <cstdint>
#include <cstdio>

#include "smwriter.h"

class SMwriter_smb : public SMwriter {
 public:
  FILE* file = nullptr;
  long header_pos = 0;  // stream position of the vertex count in the header
  int block_count = 0;  // records in the block being assembled, 0 to 31
  uint32_t block_bits = 0;

  SMwriter_smb() = default;
  bool open(FILE* file);
  // Ends the run through fail_output at vertex number 2^31 - 1, whose
  // 1-based reference no longer fits.
  void write_vertex(const float* v_pos_f) override;
  using SMwriter::write_vertex;
  void write_triangle(const int64_t* t_idx, const bool* t_final) override;
  void write_triangle(const int64_t* t_idx) override;
  // Unsupported by the format: ends the run with status 1.
  void write_finalized(int64_t final_idx) override;
  void close(bool close_file = true, bool update_counts = true) override;

  static constexpr int kBlockRecords = 32;
  static constexpr int kRecordBytes = 12;

 private:
  void write_byte(unsigned char byte) const;
  void write_int32(int32_t value) const;
  void write_floats(const float* values) const;  // three
  void write_counts(int64_t vertices, int64_t triangles) const;
  void write_header_once();
  void write_header();
  // Slot for the next record; the caller fills its 12 bytes and then calls
  // finish_record.
  unsigned char* next_record() { return block_buffer + 4 + block_count * kRecordBytes; }
  void finish_record(bool is_vertex);
  void write_block();
  void update_header();

  // The type word followed by up to 32 records, so a block leaves in one write.
  unsigned char block_buffer[4 + kBlockRecords * kRecordBytes] = {};
  bool header_written_ = false;
};

#endif
