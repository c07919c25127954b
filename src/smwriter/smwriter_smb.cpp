#include "smwriter_smb.h"

#include <cstdlib>
#include <string>

#include "byteorder.h"

namespace {

void write_byte(FILE* file, unsigned char byte) { fputc(byte, file); }

void write_int32(FILE* file, int32_t value) {
  unsigned char bytes[4];
  put_le_int32(bytes, value);
  fwrite(bytes, 1, sizeof bytes, file);
}

void write_floats(FILE* file, const float* values, int n) {
  unsigned char bytes[3 * 4];
  for (int i = 0; i < n; i++) put_le_float(bytes + 4 * i, values[i]);
  fwrite(bytes, 4, static_cast<size_t>(n), file);
}

}  // namespace

bool SMwriter_smb::open(FILE* f) {
  if (f == nullptr) return false;
  file = f;
  write_byte(file, 0);
  v_count = 0;
  f_count = 0;
  block_count = 0;
  block_bits = 0;
  return true;
}

void SMwriter_smb::write_header_once() {
  if (v_count + f_count == 0) write_header();
}

void SMwriter_smb::write_header() {
  write_byte(file, 0);  // little-endian
  write_byte(file, offset_d ? 1 : 0);
  if (offset_d) {
    unsigned char bytes[3 * 8];
    for (int i = 0; i < 3; i++) put_le_double(bytes + 8 * i, offset_d[i]);
    fwrite(bytes, 1, sizeof bytes, file);
  }
  write_byte(file, 0);
  write_int32(file, static_cast<int32_t>(comments.size()));
  for (const std::string& comment : comments) {
    write_int32(file, static_cast<int32_t>(comment.size()));
    fwrite(comment.data(), 1, comment.size(), file);
  }
  header_pos = ftell(file);
  write_int32(file, nverts);
  write_int32(file, nfaces);
  const bool has_bb = bb_min_f && bb_max_f;
  write_byte(file, has_bb ? 1 : 0);
  if (has_bb) {
    write_floats(file, bb_min_f.get(), 3);
    write_floats(file, bb_max_f.get(), 3);
  }
}

void SMwriter_smb::finish_record(bool is_vertex) {
  block_bits >>= 1;
  if (is_vertex) block_bits |= 0x80000000u;
  if (++block_count == kBlockRecords) write_block();
}

// Writes the type word and the records of the current block. A block with
// fewer than 32 records (only the last one) moves its bits down so that bit
// i still belongs to record i.
void SMwriter_smb::write_block() {
  if (block_count != 0 && block_count != kBlockRecords) block_bits >>= kBlockRecords - block_count;
  put_le32(block_buffer, block_bits);
  fwrite(block_buffer, 1, 4 + static_cast<size_t>(block_count) * kRecordBytes, file);
  block_bits = 0;
  block_count = 0;
}

void SMwriter_smb::write_vertex(const float* v_pos_f) {
  write_header_once();
  unsigned char* record = next_record();
  for (int i = 0; i < 3; i++) put_le_float(record + 4 * i, v_pos_f[i]);
  v_count++;
  finish_record(true);
}

void SMwriter_smb::write_triangle(const int* t_idx, const bool* t_final) {
  write_header_once();
  unsigned char* record = next_record();
  for (int i = 0; i < 3; i++) put_le_int32(record + 4 * i, corner_reference(t_idx[i], t_final[i]));
  f_count++;
  finish_record(false);
}

void SMwriter_smb::write_triangle(const int* t_idx) {
  static const bool kNoneFinal[3] = {false, false, false};
  write_triangle(t_idx, kNoneFinal);
}

void SMwriter_smb::write_finalized(int) {
  fputs("ERROR: write_finalized(int final_idx) not supported by SMwriter_smb\n", stderr);
  exit(1);
}

void SMwriter_smb::update_header() {
  if (fseek(file, header_pos, SEEK_SET) != 0) {
    fputs("WARNING: cannot update header because fseek failed\n", stderr);
    return;
  }
  write_int32(file, v_count);
  write_int32(file, f_count);
  if (fseek(file, 0, SEEK_END) != 0) {
    fputs("WARNING: header was updated but final fseek failed\n", stderr);
  }
}

void SMwriter_smb::close(bool close_file, bool update_counts) {
  if (file != nullptr) {
    // An empty mesh still gets its header, so the file is a valid SMB file.
    write_header_once();
    write_block();
    if ((nverts != v_count || nfaces != f_count) && update_counts && file != stdout) {
      update_header();
    }
  }
  close_epilogue(file, close_file);
}
