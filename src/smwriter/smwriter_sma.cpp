#include "smwriter_sma.h"

#include <cinttypes>

namespace {

// The widest count a count line holds, 12 characters.
constexpr int64_t kLargestCountLine = 999999999999;

}  // namespace

// "%-12" keeps every count line at 22 bytes, so the rewrite at close
// overwrites exactly the lines written at the start. A count too wide for
// the field is written as -1 ("not known") with a warning.
void SMwriter_sma::write_count_line(const char* keyword, int64_t count) const {
  if (count > kLargestCountLine) {
    fprintf(stderr, "WARNING: %s %" PRId64 " does not fit the SMA count line; written as -1\n",
            keyword, count);
    count = -1;
  }
  write_text(file, "# %s %-12" PRId64 "\n", keyword, count);
}

bool SMwriter_sma::open(FILE* f) {
  if (f == nullptr) return false;
  file = f;
  header_written_ = false;
  v_count = 0;
  f_count = 0;
  return true;
}

void SMwriter_sma::write_header_once() {
  if (header_written_) return;
  write_header();
  header_written_ = true;
}

void SMwriter_sma::write_header() {
  // On a seekable file the count lines are always written, so close has
  // lines to rewrite; on standard output only announced counts appear.
  if (nverts != -1 || file != stdout) write_count_line("nverts", nverts);
  if (nfaces != -1 || file != stdout) write_count_line("nfaces", nfaces);
  if (bb_min_f) write_float_line(file, "# bb_min ", bb_min_f[0], bb_min_f[1], bb_min_f[2]);
  if (bb_max_f) write_float_line(file, "# bb_max ", bb_max_f[0], bb_max_f[1], bb_max_f[2]);
  if (offset_d) write_double_line(file, "# offset ", offset_d[0], offset_d[1], offset_d[2]);
  for (const std::string& comment : comments) write_text(file, "# %s\n", comment.c_str());
}

void SMwriter_sma::write_vertex(const float* v_pos_f) {
  write_header_once();
  write_float_line(file, "v ", v_pos_f[0], v_pos_f[1], v_pos_f[2]);
  v_count++;
}

void SMwriter_sma::write_triangle(const int64_t* t_idx, const bool* t_final) {
  write_header_once();
  write_text(file, "f %" PRId64 " %" PRId64 " %" PRId64 "\n",
             corner_reference(t_idx[0], t_final[0]), corner_reference(t_idx[1], t_final[1]),
             corner_reference(t_idx[2], t_final[2]));
  f_count++;
}

void SMwriter_sma::write_triangle(const int64_t* t_idx) {
  static const bool kNoneFinal[3] = {false, false, false};
  write_triangle(t_idx, kNoneFinal);
}

void SMwriter_sma::write_finalized(int64_t final_idx) {
  write_text(file, "x %" PRId64 "\n", final_idx >= 0 ? final_idx + 1 : final_idx);
}

void SMwriter_sma::update_header() {
  // Flushed first, so that a seek failure means a stream that cannot seek,
  // never a write that failed.
  if (fflush(file) != 0) fail_write();
  if (fseek(file, 0, SEEK_SET) != 0) {
    fputs("WARNING: cannot update header because fseek failed\n", stderr);
    return;
  }
  write_count_line("nverts", v_count);
  write_count_line("nfaces", f_count);
  if (fseek(file, 0, SEEK_END) != 0) {
    fputs("WARNING: header was updated but final fseek failed\n", stderr);
  }
}

void SMwriter_sma::close(bool close_file, bool update_counts) {
  if ((nverts != v_count || nfaces != f_count) && update_counts && file != nullptr &&
      file != stdout) {
    update_header();
  }
  close_epilogue(file, close_file);
}
