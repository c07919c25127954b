/*
 * Stores copies of a stream's header values for a writer. The base close and destructor only print
 * a warning, so subclasses are expected to supply their own close.
 */
#include "spwriter.h"

#include <cstdio>
#include <exception>

namespace {

const char* const kCloseWarning =
    "WARNING: classes derived from SPwriter should implement their own close() function\n";

// Copies three values into the array that ensure_triple returns for target; source must hold at
// least three.
template <typename T>
void copy_triple(std::unique_ptr<T[]>& target, const T* source) {
  T* t = ensure_triple(target);
  for (int i = 0; i < 3; i++) t[i] = source[i];
}

}  // namespace

void SPwriter::add_comment(const char* comment) {
  comments.emplace_back(comment);
  ncomments = static_cast<int>(comments.size());
}

void SPwriter::set_datatype(SPdatatype value) { datatype = value; }

void SPwriter::set_finalizemethod(SPfinalizemethod value) { finalizemethod = value; }

void SPwriter::set_npoints(int64_t value) { npoints = value; }

void SPwriter::set_offset(const double* offset) { copy_triple(offset_d, offset); }

void SPwriter::set_boundingbox(const double* bb_min, const double* bb_max) {
  copy_triple(bb_min_d, bb_min);
  copy_triple(bb_max_d, bb_max);
}

void SPwriter::set_boundingbox(const float* bb_min, const float* bb_max) {
  copy_triple(bb_min_f, bb_min);
  copy_triple(bb_max_f, bb_max);
}

void SPwriter::close(bool, bool) { fputs(kCloseWarning, stderr); }

SPwriter::~SPwriter() {
  // Warns only while the writer is still open and no exception is unwinding, so an error path adds
  // no second message.
  if (p_count != -1 && std::uncaught_exceptions() == 0) fputs(kCloseWarning, stderr);
}
