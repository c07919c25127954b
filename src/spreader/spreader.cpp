#include "spreader.h"

namespace {

const char* const kCloseWarning =
    "WARNING: classes derived from SPreader should implement their own close() function\n";

// One comparison chain per coordinate: the upper corner is only tested when
// the lower one did not move.
template <typename T>
void extend_box(const T* p, T* lo, T* hi) {
  for (int i = 0; i < 3; i++) {
    if (p[i] < lo[i]) {
      lo[i] = p[i];
    } else if (p[i] > hi[i]) {
      hi[i] = p[i];
    }
  }
}

template <typename T>
void set_box(const T* p, T* lo, T* hi) {
  for (int i = 0; i < 3; i++) lo[i] = hi[i] = p[i];
}

}  // namespace

bool SPreader::compute_bounding_box() {
  // An empty stream leaves both corners at zero (ensure_triple zero-fills),
  // so the box the driver goes on with is always defined.
  if (datatype == SP_FLOAT) {
    ensure_triple(bb_min_f);
    ensure_triple(bb_max_f);
  } else if (datatype == SP_DOUBLE) {
    ensure_triple(bb_min_d);
    ensure_triple(bb_max_d);
  } else {
    return true;
  }
  const bool is_float = (datatype == SP_FLOAT);
  int event;
  while ((event = read_event()) > 0 && event != 1) {
  }
  if (event != 1) return true;
  if (is_float) {
    set_box(point_f, bb_min_f.get(), bb_max_f.get());
  } else {
    set_box(point_d, bb_min_d.get(), bb_max_d.get());
  }
  while ((event = read_event()) > 0) {
    if (event != 1) continue;
    if (is_float) {
      extend_box(point_f, bb_min_f.get(), bb_max_f.get());
    } else {
      extend_box(point_d, bb_min_d.get(), bb_max_d.get());
    }
  }
  return true;
}

void SPreader::close(bool /*close_file*/) { fputs(kCloseWarning, stderr); }

SPreader::~SPreader() {
  if (p_count != -1) fputs(kCloseWarning, stderr);
}

void SPreader::add_comment(const char* text) {
  comments.emplace_back(text);
  ncomments = static_cast<int>(comments.size());
}

void SPreader::warn_if_count_mismatch() const {
  if (npoints != -1 && npoints != p_count) {
    fprintf(stderr, "WARNING: reaching EOF with p_count %d but npoints %d\n", p_count, npoints);
  }
}

void SPreader::finish_close(FILE*& file, bool close_file) {
  if (close_file && file && file != stdin) fclose(file);
  file = nullptr;
  npoints = p_count;
  p_count = -1;
}
