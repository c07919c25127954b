#include "smwriter_smb.h"

#include <cinttypes>
#include <cstdlib>
#include <string>

#include "byteorder.h"
#include "failure.h"

namespace {

// A count as the header's 32-bit field holds it: -1 ("not known") for one
// beyond its range, with a warning.
int32_t header_count(int64_t count, const char* what) {
  if (count <= INT32_MAX) return static_cast<int32_t>(count);
  fprintf(stderr,
          "WARNING: %" PRId64 " %s do not fit the 32-bit count of the SMB header; "
          "written as -1 (not known)\n",
          count, what);
  return -1;
}

}  // namespace

void SMwriter_smb::write_byte(unsigned char byte) const { write_bytes(file, &byte, 1); }

void SMwriter_smb::write_int32(int32_t value) const {
  unsigned char bytes[4];
  put_le_int32(bytes, value);
  write_bytes(file, bytes, sizeof bytes);
}

void SMwriter_smb::write_floats(const float* values) const {
  unsigned char bytes[3 * 4];
  for (int i = 0; i < 3; i++) put_le_float(bytes + 4 * i, values[i]);
  write_bytes(file, bytes, sizeof bytes);
}

void SMwriter_smb::write_counts(int64_t vertices, int64_t triangles) const {
  write_int32(header_count(vertices, "vertices"));
  write_int32(header_count(triangles, "triangles"));
}

bool SMwriter_smb::open(FILE* f) {
  if (f == nullptr) return false;
  file = f;
  header_written_ = false;
  write_byte(0);
  v_count = 0;
  f_count = 0;
  block_count = 0;
  block_bits = 0;
  return true;
}

void SMwriter_smb::write_header_once() {
  if (header_written_) return;
  write_header();
  header_written_ = true;
}

void SMwriter_smb::write_header() {
  write_byte(0);  // little-endian
  write_byte(offset_d ? 1 : 0);
  if (offset_d) {
    unsigned char bytes[3 * 8];
    for (int i = 0; i < 3; i++) put_le_double(bytes + 8 * i, offset_d[i]);
    write_bytes(file, bytes, sizeof bytes);
  }
  write_byte(0);
  write_int32(static_cast<int32_t>(comments.size()));
  for (const std::string& comment : comments) {
    write_int32(static_cast<int32_t>(comment.size()));
    write_bytes(file, comment.data(), comment.size());
  }
  header_pos = ftell(file);
  write_counts(nverts, nfaces);
  const bool has_bb = bb_min_f && bb_max_f;
  write_byte(has_bb ? 1 : 0);
  if (has_bb) {
    write_floats(bb_min_f.get());
    write_floats(bb_max_f.get());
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
  write_bytes(file, block_buffer, 4 + static_cast<size_t>(block_count) * kRecordBytes);
  block_bits = 0;
  block_count = 0;
}

void SMwriter_smb::write_vertex(const float* v_pos_f) {
  // Corner references are 1-based 32-bit numbers (or relative ones, which
  // are no larger): a vertex numbered beyond them could never be used.
  if (v_count >= INT32_MAX) {
    fail_output("more than 2147483647 vertices, beyond the 32-bit corner references of SMB "
                "(SMA has no such limit)");
  }
  write_header_once();
  unsigned char* record = next_record();
  for (int i = 0; i < 3; i++) put_le_float(record + 4 * i, v_pos_f[i]);
  v_count++;
  finish_record(true);
}

void SMwriter_smb::write_triangle(const int64_t* t_idx, const bool* t_final) {
  write_header_once();
  unsigned char* record = next_record();
  for (int i = 0; i < 3; i++) {
    put_le_int32(record + 4 * i, static_cast<int32_t>(corner_reference(t_idx[i], t_final[i])));
  }
  f_count++;
  finish_record(false);
}

void SMwriter_smb::write_triangle(const int64_t* t_idx) {
  static const bool kNoneFinal[3] = {false, false, false};
  write_triangle(t_idx, kNoneFinal);
}

void SMwriter_smb::write_finalized(int64_t) {
  fail_run(1, "ERROR: write_finalized(int final_idx) not supported by SMwriter_smb\n");
}

void SMwriter_smb::update_header() {
  // Flushed first, so that a seek failure means a stream that cannot seek,
  // never a write that failed.
  if (fflush(file) != 0) fail_write();
  if (fseek(file, header_pos, SEEK_SET) != 0) {
    fputs("WARNING: cannot update header because fseek failed\n", stderr);
    return;
  }
  write_counts(v_count, f_count);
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
