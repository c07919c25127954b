// Writes a streaming mesh as SMB, little-endian on every host. After the
// leading zero byte written by open, the header follows at the first vertex
// or triangle (or at close, for an empty mesh, so that every closed file is
// complete). Records of 12 bytes are packed 32 to a block behind a type word
// whose bit i is 1 when record i is a vertex; close writes the last block,
// with 0 to 31 records, so every file ends with a type word.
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
  void write_vertex(const float* v_pos_f) override;
  using SMwriter::write_vertex;
  void write_triangle(const int* t_idx, const bool* t_final) override;
  void write_triangle(const int* t_idx) override;
  // Unsupported by the format: ends the process with status 1.
  void write_finalized(int final_idx) override;
  void close(bool close_file = true, bool update_counts = true) override;

  static constexpr int kBlockRecords = 32;
  static constexpr int kRecordBytes = 12;

 private:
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
};

#endif
