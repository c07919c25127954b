#include "spreader_las.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <limits>

#include "byteorder.h"
#include "failure.h"

namespace {

constexpr size_t kBlockBytes = size_t{1} << 18;
// A coordinate system record larger than this is no coordinate system.
constexpr uint64_t kLargestCrsRecord = uint64_t{1} << 24;

unsigned long long ull(uint64_t value) { return static_cast<unsigned long long>(value); }

// The gap between the float at `magnitude` and the next one up.
double float_resolution(double magnitude) {
  const float at = static_cast<float>(magnitude);
  return static_cast<double>(std::nextafter(at, std::numeric_limits<float>::infinity())) - at;
}

// The filter's verdict on a record: formats 0-5 keep the class in the low
// five bits of byte 15 and the withheld flag in its top bit, formats 6-10
// the class in byte 16 and the flag in bit 2 of byte 15.
template <bool kExtended>
LasFilter::Verdict verdict_of(const LasFilter& filter, const unsigned char* r) {
  const unsigned classification = kExtended ? r[16] : (r[15] & 0x1Fu);
  const bool withheld = kExtended ? (r[15] & 0x04u) != 0 : (r[15] & 0x80u) != 0;
  return filter.verdict(classification, withheld);
}

}  // namespace

bool SPreader_las::open(FILE* stream, const LasFilter& filter) {
  if (stream == nullptr) fail_run(1, "ERROR: file pointer is zero");
  file = stream;
  filter_ = filter;
  crs_ = LasCrs();
  position_ = 0;
  records_read_ = 0;
  cut_short_ = false;
  outside_ = 0;
  check_box_ = false;
  std::fill(std::begin(dropped_), std::end(dropped_), 0);
  struct stat status;
  regular_ = fstat(fileno(file), &status) == 0 && S_ISREG(status.st_mode);
  file_size_ = regular_ ? static_cast<uint64_t>(status.st_size) : 0;

  read_header();
  read_vlrs();
  if (regular_) read_evlrs();
  if (regular_ && header_.point_offset > file_size_) {
    fail_run(1, "ERROR: the LAS points start at byte %" PRIu32 ", beyond the file's %llu bytes",
             header_.point_offset, ull(file_size_));
  }
  if (!skip_to(header_.point_offset)) {
    fail_run(1, "ERROR: the LAS points start at byte %" PRIu32 ", beyond the end of the input",
             header_.point_offset);
  }
  cap_count();
  const bool extended = header_.extended_format();
  decode_ = extended ? &SPreader_las::decode_block<true> : &SPreader_las::decode_block<false>;
  count_ = extended ? &SPreader_las::count_block<true> : &SPreader_las::count_block<false>;
  block_records_ = std::max<size_t>(1, kBlockBytes / header_.record_length);
  block_.resize(block_records_ * header_.record_length);
  decoded_.resize(block_records_);
  frame_from_header();

  npoints = regular_ ? static_cast<int64_t>(count_kept()) : -1;
  records_left_ = records_total_;
  kept_ = next_ = 0;
  finished_ = false;
  warned_ = true;
  datatype = SP_FLOAT;
  finalizemethod = SP_NONE;
  decodes_doubles = true;
  p_count = 0;
  return true;
}

void SPreader_las::warn(const std::string& lines) const {
  if (!warned_) fputs(lines.c_str(), stderr);
}

void SPreader_las::read_header() {
  std::vector<unsigned char> bytes(LasHeader::kHeaderBytes10);
  const size_t got = fread(bytes.data(), 1, bytes.size(), file);
  position_ = got;
  size_t size = got;
  if (got == bytes.size()) {
    // The rest of a longer header, which holds the 1.3 and 1.4 fields.
    const size_t header_size = get_le16(bytes.data() + 94);
    if (header_size > bytes.size()) {
      bytes.resize(header_size);
      const size_t more = fread(bytes.data() + got, 1, header_size - got, file);
      position_ += more;
      size += more;
    }
  }
  const LasHeaderVerdict verdict = parse_las_header(bytes.data(), size, header_);
  if (!verdict.error.empty()) throw Failure(verdict.error);
  warn(verdict.warnings);
}

bool SPreader_las::read_bytes(void* target, size_t size) {
  const size_t got = fread(target, 1, size, file);
  position_ += got;
  return got == size;
}

// Moves forward (or, in a regular file, anywhere) to `position`; a stream
// is read up to it. False when the input ends before.
bool SPreader_las::skip_to(uint64_t position) {
  if (regular_) {
    if (position > file_size_ ||
        fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0) {
      return false;
    }
    position_ = position;
    return true;
  }
  if (position < position_) return false;
  unsigned char sink[4096];
  while (position_ < position) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(sizeof sink, position - position_));
    if (!read_bytes(sink, want)) return false;
  }
  return true;
}

void SPreader_las::take_crs_record(const LasRecordHeader& record) {
  if (!LasCrs::is_crs_record(record.user_id, record.record_id) ||
      record.length > kLargestCrsRecord) {
    return;
  }
  std::vector<unsigned char> data(static_cast<size_t>(record.length));
  if (read_bytes(data.data(), data.size())) {
    crs_.take_record(record.user_id, record.record_id, data.data(), data.size());
  }
}

// The variable-length records follow the header one after another; those
// that would reach into the points are not records.
void SPreader_las::read_vlrs() {
  if (!skip_to(header_.header_size)) return;
  for (uint32_t k = 0; k < header_.vlr_count; k++) {
    unsigned char head[LasHeader::kVlrHeaderBytes];
    if (position_ + sizeof head > header_.point_offset || !read_bytes(head, sizeof head)) return;
    const LasRecordHeader record = parse_record_header(head, false);
    const uint64_t next = position_ + record.length;
    if (next > header_.point_offset) return;
    take_crs_record(record);
    if (!skip_to(next)) return;
  }
}

// The extended records lie after the points: a regular file is read there
// at open, another stream when its points have passed.
void SPreader_las::read_evlrs() {
  if (header_.evlr_count == 0 || header_.evlr_start < header_.point_offset) return;
  if (!skip_to(header_.evlr_start)) return;
  for (uint32_t k = 0; k < header_.evlr_count; k++) {
    unsigned char head[LasHeader::kEvlrHeaderBytes];
    if (!read_bytes(head, sizeof head)) return;
    const LasRecordHeader record = parse_record_header(head, true);
    if (record.length > std::numeric_limits<uint64_t>::max() - position_) return;
    const uint64_t next = position_ + record.length;
    take_crs_record(record);
    if (!skip_to(next)) return;
  }
}

// A regular file holds no more records than fit between the start of the
// points and its end (or the extended records).
void SPreader_las::cap_count() {
  records_total_ = header_.point_count;
  if (!regular_) return;
  uint64_t end = file_size_;
  if (header_.evlr_count != 0 && header_.evlr_start >= header_.point_offset) {
    end = std::min(end, header_.evlr_start);
  }
  const uint64_t fits = (end - header_.point_offset) / header_.record_length;
  if (records_total_ <= fits) return;
  char line[160];
  snprintf(line, sizeof line,
           "WARNING: the LAS header counts %llu points but the file holds only %llu\n",
           ull(records_total_), ull(fits));
  warn(line);
  records_total_ = fits;
}

// The centre of the header's box is the offset and the box around it the
// float box, when the box is finite and has an area; then a frame too
// coarse for the file's scale is worth a word.
void SPreader_las::frame_from_header() {
  const double* lo = header_.min;
  const double* hi = header_.max;
  for (int i = 0; i < 3; i++) {
    if (!std::isfinite(lo[i]) || !std::isfinite(hi[i]) || lo[i] > hi[i]) return;
    box_lo_[i] = lo[i] - 0.5 * std::fabs(header_.scale[i]);
    box_hi_[i] = hi[i] + 0.5 * std::fabs(header_.scale[i]);
  }
  check_box_ = true;
  if (!(hi[0] > lo[0] && hi[1] > lo[1])) return;
  double* offset = ensure_triple(offset_d);
  float* box_lo = ensure_triple(bb_min_f);
  float* box_hi = ensure_triple(bb_max_f);
  for (int i = 0; i < 3; i++) {
    offset[i] = 0.5 * (lo[i] + hi[i]);
    box_lo[i] = float_at_or_below(lo[i] - offset[i]);
    box_hi[i] = float_at_or_above(hi[i] - offset[i]);
  }
  const double half = 0.5 * std::max(hi[0] - lo[0], hi[1] - lo[1]);
  const double resolution = float_resolution(half);
  const double scale = std::min(std::fabs(header_.scale[0]), std::fabs(header_.scale[1]));
  if (resolution > scale) {
    char line[256];
    snprintf(line, sizeof line,
             "WARNING: the LAS points span %g by %g at a scale of %g; single precision keeps "
             "them only to %g at the edges, so points that close may merge\n",
             hi[0] - lo[0], hi[1] - lo[1], scale, resolution);
    warn(line);
  }
}

template <bool kExtended>
size_t SPreader_las::decode_block(size_t records) {
  const unsigned char* r = block_.data();
  const size_t length = header_.record_length;
  const double* scale = header_.scale;
  const double* offset = header_.offset;
  size_t kept = 0;
  for (size_t k = 0; k < records; k++, r += length) {
    const LasFilter::Verdict verdict = verdict_of<kExtended>(filter_, r);
    if (verdict != LasFilter::kKept) {
      dropped_[verdict]++;
      continue;
    }
    double* p = decoded_[kept++].data();
    for (int i = 0; i < 3; i++) {
      p[i] = static_cast<double>(get_le_int32(r + 4 * i)) * scale[i] + offset[i];
    }
    if (check_box_ && (p[0] < box_lo_[0] || p[0] > box_hi_[0] || p[1] < box_lo_[1] ||
                      p[1] > box_hi_[1] || p[2] < box_lo_[2] || p[2] > box_hi_[2])) {
      outside_++;
    }
  }
  return kept;
}

template <bool kExtended>
size_t SPreader_las::count_block(size_t records) {
  const unsigned char* r = block_.data();
  size_t kept = 0;
  for (size_t k = 0; k < records; k++, r += header_.record_length) {
    kept += verdict_of<kExtended>(filter_, r) == LasFilter::kKept;
  }
  return kept;
}

// The points the filter keeps, from a pass over the records of a regular
// file, which ends back at the first record.
uint64_t SPreader_las::count_kept() {
  uint64_t kept = 0;
  for (uint64_t left = records_total_; left > 0;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(left, block_records_));
    const size_t got = fread(block_.data(), header_.record_length, want, file);
    kept += (this->*count_)(got);
    if (got < want) break;
    left -= got;
  }
  fail_on_read_error(file);
  if (fseeko(file, static_cast<off_t>(header_.point_offset), SEEK_SET) != 0) {
    fail_run(1, "ERROR: cannot return to the LAS points");
  }
  return kept;
}

bool SPreader_las::refill() {
  while (records_left_ > 0) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(records_left_, block_records_));
    const size_t got = fread(block_.data(), header_.record_length, want, file);
    position_ += got * header_.record_length;
    records_read_ += got;
    records_left_ -= got;
    if (got < want) {
      records_left_ = 0;
      cut_short_ = true;
    }
    kept_ = (this->*decode_)(got);
    next_ = 0;
    if (kept_ > 0) return true;
  }
  return false;
}

int SPreader_las::read_event() {
  if (next_ == kept_ && !refill()) {
    fail_on_read_error(file);  // before the warnings of finish
    finish();
    reached_end(file);
    return 0;
  }
  const std::array<double, 3>& p = decoded_[next_++];
  for (int i = 0; i < 3; i++) {
    point_d[i] = p[i];
    point_f[i] = static_cast<float>(p[i] - (offset_d ? offset_d[i] : 0.0));
  }
  p_count++;
  return 1;
}

// Once, at the end of the points.
void SPreader_las::finish() {
  if (finished_) return;
  finished_ = true;
  if (cut_short_) {
    fprintf(stderr, "WARNING: the LAS header counts %llu points but the input ends after %llu\n",
            ull(records_total_), ull(records_read_));
  }
  if (check_box_ && outside_ > 0) {
    fprintf(stderr,
            "WARNING: %llu points lie outside the LAS header's bounding box %g %g %g / %g %g %g; "
            "they are in the mesh all the same\n",
            ull(outside_), header_.min[0], header_.min[1], header_.min[2], header_.max[0],
            header_.max[1], header_.max[2]);
  }
  if (!regular_ && !cut_short_) read_evlrs();
}

void SPreader_las::drop_header_frame() {
  check_box_ = false;
  offset_d.reset();
  bb_min_f.reset();
  bb_max_f.reset();
}

void SPreader_las::close(bool close_file) {
  finish_close(file, close_file);
  finished_ = true;
  block_ = {};
  decoded_ = {};
  kept_ = next_ = 0;
  records_left_ = 0;
}

void SPreader_las::report(FILE* out) const {
  fprintf(out, "LAS %u.%u, point format %u: %llu records read\n", header_.version_major,
          header_.version_minor, header_.point_format, ull(records_read_));
  fprintf(out, "LAS filters dropped %llu withheld points, %llu by -class, %llu by -drop-class\n",
          ull(dropped_[LasFilter::kWithheld]), ull(dropped_[LasFilter::kNotListed]),
          ull(dropped_[LasFilter::kDropped]));
  if (crs_.horizontal_epsg != 0 || crs_.vertical_epsg != 0) {
    fprintf(out, "LAS coordinate system: EPSG %d, vertical EPSG %d\n", crs_.horizontal_epsg,
            crs_.vertical_epsg);
  } else {
    fprintf(out, "LAS coordinate system: %s\n", crs_.declared ? "without an EPSG code" : "none");
  }
}
