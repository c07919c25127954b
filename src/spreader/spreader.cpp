/*
 * Implements the shared parts of the streaming reader: the box pass that compute_bounding_box runs
 * by draining read_event, the frame (offset and float box) that a float stream decoded from
 * doubles adopts, the common close tail and end-of-input checks, and the text-header helpers that
 * derived readers use to scan keywords, report unusable lines and parse integers without overflow.
 * The box pass consumes the stream, so the caller must reopen the reader before reading points
 * again. finish_close moves p_count into npoints and sets p_count to -1, which the destructor
 * reads to tell whether a close ran.
 */
#include "spreader.h"

#include <algorithm>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "failure.h"

namespace {

// Printed by the base close, and by the destructor when p_count is not -1, that is when no close
// has run finish_close.
const char* const kCloseWarning =
    "WARNING: classes derived from SPreader should implement their own close() function\n";

// A value that does not scan leaves its target as it was.
void scan_keyword_triple(const char* line, std::unique_ptr<double[]>& triple) {
  double* t = ensure_triple(triple);
  // Scanning starts at the second character and %*s discards the keyword word, so for "#bb_min 1 2
  // 3" the triple becomes 1, 2, 3.
  sscanf(line + 1, "%*s %lf %lf %lf", &t[0], &t[1], &t[2]);
}

void scan_keyword_triple(const char* line, std::unique_ptr<float[]>& triple) {
  float* t = ensure_triple(triple);
  sscanf(line + 1, "%*s %f %f %f", &t[0], &t[1], &t[2]);
}

// The length of the UTF-8 sequence that starts with the byte at `s`, of
// which `left` bytes are there to look at; 0 when the bytes are no UTF-8. A
// sequence cut short by the end is taken as whole: a line may be cut
// anywhere.
size_t utf8_sequence_length(const unsigned char* s, size_t left) {
  size_t length = 0;
  // Lead bytes 0xC2..0xDF, 0xE0..0xEF and 0xF0..0xF4 start sequences of 2, 3 and 4 bytes; every
  // other byte from 0x80 up starts none.
  if (s[0] >= 0xC2 && s[0] <= 0xDF) {
    length = 2;
  } else if (s[0] >= 0xE0 && s[0] <= 0xEF) {
    length = 3;
  } else if (s[0] >= 0xF0 && s[0] <= 0xF4) {
    length = 4;
  } else {
    return 0;
  }
  // Each following byte that is present must have the form 10xxxxxx; for E2 82 with left = 2 the
  // length 3 is returned though one byte is missing.
  for (size_t k = 1; k < length && k < left; k++) {
    if ((s[k] & 0xC0) != 0x80) return 0;
  }
  return length;
}

// Whether the first `length` bytes of `text` hold a byte that no text file
// holds: a control character other than tab and carriage return, or a byte
// that is no part of UTF-8.
bool holds_binary(const char* text, size_t length) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < length;) {
    const unsigned char c = bytes[i];
    if ((c >= 0x20 && c < 0x7F) || c == '\t' || c == '\r') {
      i++;
      continue;
    }
    // A byte below 0x80 that gets here is a control character, so it gets sequence 0 and counts as
    // binary.
    const size_t sequence = c >= 0x80 ? utf8_sequence_length(bytes + i, length - i) : 0;
    if (sequence == 0) return true;
    i += sequence;
  }
  return false;
}

}  // namespace

void single_precision_point(const SPreader& reader, float* point) {
  for (int i = 0; i < 3; i++) {
    if (reader.datatype != SP_DOUBLE) {
      point[i] = reader.point_f[i];
    } else {
      // With offset 1000, a coordinate 1000.25 becomes 0.25f; without an offset the coordinate is
      // only rounded.
      const double offset = reader.offset_d ? reader.offset_d[i] : 0.0;
      point[i] = static_cast<float>(reader.point_d[i] - offset);
    }
  }
}

void FrameBuilder::offset(double* offset) const {
  for (int i = 0; i < 3; i++) {
    offset[i] = 0.0;
    if (first_[i].empty()) continue;
    // A copy, since nth_element reorders; the element at size/2 is the upper median for an even
    // count, so 5, 1, 3, 9 give 5.
    std::vector<double> values = first_[i];
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    offset[i] = *middle;
  }
}

void SPreader::adopt_frame(const FrameBuilder& frame) {
  double lo[3], hi[3];
  frame.box(lo, hi);
  double* offset = ensure_triple(offset_d);
  frame.offset(offset);
  float* box_lo = ensure_triple(bb_min_f);
  float* box_hi = ensure_triple(bb_max_f);
  // Both corners are taken relative to the offset and rounded outward, so every point rounded to
  // the nearest float stays inside the box.
  for (int i = 0; i < 3; i++) {
    box_lo[i] = float_at_or_below(lo[i] - offset[i]);
    box_hi[i] = float_at_or_above(hi[i] - offset[i]);
  }
}

bool SPreader::compute_bounding_box() {
  // An SP_INT stream matches no branch: nothing is read and no box is filled.
  if (datatype == SP_FLOAT && decodes_doubles) {
    FrameBuilder frame;
    // Events 2 (finalized cells) are passed over; the loop ends at the first event that is 0 or
    // negative.
    for (int event; (event = read_event()) > 0;) {
      if (event == 1) frame.add(point_d);
    }
    adopt_frame(frame);
  } else if (datatype == SP_FLOAT) {
    fill_box(point_f, bb_min_f, bb_max_f);
  } else if (datatype == SP_DOUBLE) {
    fill_box(point_d, bb_min_d, bb_max_d);
  }
  // Always true, telling the caller to reopen before reading again.
  return true;
}

template <typename T>
void SPreader::fill_box(const T* point, std::unique_ptr<T[]>& lo, std::unique_ptr<T[]>& hi) {
  BoxBuilder<T> box;
  for (int event; (event = read_event()) > 0;) {
    if (event == 1) box.add(point);
  }
  // ensure_triple allocates corners the header did not give; a coordinate no finite value reached
  // is stored as 0.
  box.store(ensure_triple(lo), ensure_triple(hi));
}

void SPreader::close(bool /*close_file*/) { fputs(kCloseWarning, stderr); }

SPreader::~SPreader() {
  // Skipped while an exception unwinds the stack.
  if (p_count != -1 && std::uncaught_exceptions() == 0) fputs(kCloseWarning, stderr);
}

void SPreader::add_comment(const char* text) {
  comments.emplace_back(text);
  ncomments = static_cast<int>(comments.size());
}

void SPreader::fail_on_read_error(FILE* file) const {
  // stopped_early_ spares the run a failure when the read that set the error flag was one that
  // stop_early interrupted.
  if (file != nullptr && ferror(file) && !stopped_early_) {
    fail_run(1, "%s", kReadErrorLine);
  }
}

void SPreader::reached_end(FILE* file) const {
  fail_on_read_error(file);
  // npoints of -1 means no count was given, so there is nothing to compare.
  if (npoints != -1 && npoints != p_count && !stopped_early_) {
    fprintf(stderr, "WARNING: reaching EOF with p_count %" PRId64 " but npoints %" PRId64 "\n",
            p_count, npoints);
  }
}

void SPreader::finish_close(FILE*& file, bool close_file) {
  // Standard input is never closed; file is cleared whether or not it was closed.
  if (close_file && file && file != stdin) fclose(file);
  file = nullptr;
  // The count actually read replaces the given one; p_count -1 marks the reader closed for the
  // destructor.
  npoints = p_count;
  p_count = -1;
}

SPreader::HeaderKeyword SPreader::scan_header_keyword(const char* line) {
  // "bb_min_d" and "bb_max_d" contain "bb_min" and "bb_max": test them first.
  if (strstr(line, "npoints")) {
    // The value follows the first word.
    const char* value = line + 1;
    while (isspace(static_cast<unsigned char>(*value))) value++;
    while (*value && !isspace(static_cast<unsigned char>(*value))) value++;
    // A value that does not parse leaves npoints as it was.
    scan_int(value, npoints);
    return kNpointsKeyword;
  }
  if (strstr(line, "offset_d")) {
    scan_keyword_triple(line, offset_d);
    return kOffsetKeyword;
  }
  if (strstr(line, "bb_min_d")) {
    scan_keyword_triple(line, bb_min_d);
    return kBoxMinDKeyword;
  }
  if (strstr(line, "bb_max_d")) {
    scan_keyword_triple(line, bb_max_d);
    return kBoxMaxDKeyword;
  }
  if (strstr(line, "bb_min")) {
    scan_keyword_triple(line, bb_min_f);
    return kBoxMinFKeyword;
  }
  if (strstr(line, "bb_max")) {
    scan_keyword_triple(line, bb_max_f);
    return kBoxMaxFKeyword;
  }
  return kNoKeyword;
}

void SPreader::report_skipped_line(const char* line, int& skipped_lines) {
  const size_t length = strlen(line);
  if (length < 2) return;
  // skipped_lines 0 to 4 get the warning, 5 gets the quiet note, later ones are only counted.
  if (skipped_lines < 5) {
    // The last character is normally the line break and is never looked at.
    if (holds_binary(line, length - 1)) {
      fprintf(stderr, "FATAL ERROR: input file seems to be binary\n");
    }
    char cut[11];
    // At most ten characters, the last one left out: "abcdefghijklmn\n" shows "abcdefghij...".
    const size_t keep = length - 1 < 10 ? length - 1 : 10;
    memcpy(cut, line, keep);
    cut[keep] = '\0';
    fprintf(stderr, "WARNING: skipping line '%s...'.\n", cut);
  } else if (skipped_lines == 5) {
    fprintf(stderr, "WARNING: skipping more than 5 lines. being quiet.\n");
  }
  skipped_lines++;
}

bool SPreader::scan_int(const char* text, int64_t& value) {
  while (isspace(static_cast<unsigned char>(*text))) text++;
  // The sign is passed over only to check that a digit follows; strtoll reads the sign itself.
  const char* digits = (*text == '+' || *text == '-') ? text + 1 : text;
  if (!isdigit(static_cast<unsigned char>(*digits))) return false;
  // errno is cleared first because strtoll sets it only on overflow.
  errno = 0;
  const long long parsed = strtoll(text, nullptr, 10);
  if (errno == ERANGE || parsed < INT64_MIN || parsed > INT64_MAX) return false;
  value = parsed;
  return true;
}

bool SPreader::scan_int(const char* text, int& value) {
  int64_t parsed = 0;
  // Parsed as 64 bits and then range-checked, so "3000000000" is refused instead of wrapping.
  if (!scan_int(text, parsed) || parsed < INT_MIN || parsed > INT_MAX) return false;
  value = static_cast<int>(parsed);
  return true;
}
