/*
 * Concatenates several inputs into one float point stream: each input is opened with its own copy
 * of the opener settings, their counts are summed and their finalization dropped, and read_event
 * drains them in order, moving on at each end. choose_frame decides whether the inputs share a
 * fixed frame (no free offset, all offsets equal); then points pass as the engine would take them
 * from their own files and the float boxes are merged, otherwise decodes_doubles is set and
 * point_d carries file coordinates for a frame chosen later. compute_bounding_box drains all
 * inputs, reopens each and resets position and tally, returning false. An InputTally held through
 * a shared pointer counts points per input for the verbose report.
 */
#include "spreader_concat.h"

#include <sys/stat.h>

#include <algorithm>
#include <cinttypes>

#include "failure.h"

namespace {

// Past this many inputs the verbose report sums up instead of listing.
constexpr size_t kListedInputs = 20;

bool is_empty_regular_file(const std::string& name) {
  struct stat status;
  // Only an existing regular file of zero bytes counts; anything else, including a name stat
  // cannot reach, is left to the opener.
  return stat(name.c_str(), &status) == 0 && S_ISREG(status.st_mode) && status.st_size == 0;
}

void warn_no_point(const std::string& name) {
  fprintf(stderr, "WARNING: input '%s' holds no point\n", name.c_str());
}

bool same_offset(const SPreader& a, const SPreader& b) {
  // Equal when both lack an offset or both hold the same three values; one with and one without an
  // offset differ.
  if (!a.offset_d || !b.offset_d) return !a.offset_d && !b.offset_d;
  return std::equal(a.offset_d.get(), a.offset_d.get() + 3, b.offset_d.get());
}

}  // namespace

InputTally::InputTally(std::vector<std::string> names)
    : names_(std::move(names)), points_(names_.size(), 0) {}

void InputTally::restart() { std::fill(points_.begin(), points_.end(), 0); }

void InputTally::report(FILE* out) const {
  int64_t total = 0;
  for (const int64_t points : points_) total += points;
  // Up to kListedInputs each input is listed; beyond that only the extremes, e.g. 25 inputs print
  // the fewest and most with their names.
  if (names_.size() <= kListedInputs) {
    for (size_t i = 0; i < names_.size(); i++) {
      fprintf(out, "input '%s': %" PRId64 " points\n", names_[i].c_str(), points_[i]);
    }
  } else {
    // minmax_element gives the first smallest and the last largest element, so ties name the
    // earliest fewest and the latest most.
    const auto [fewest, most] = std::minmax_element(points_.begin(), points_.end());
    fprintf(out, "inputs: fewest %" PRId64 " points in '%s', most %" PRId64 " in '%s'\n", *fewest,
            names_[static_cast<size_t>(fewest - points_.begin())].c_str(), *most,
            names_[static_cast<size_t>(most - points_.begin())].c_str());
  }
  fprintf(out, "inputs: %zu files, %" PRId64 " points in all\n", names_.size(), total);
}

bool SPreadConcat::open(const SPreadOpener& settings, const std::vector<std::string>& names) {
  std::vector<std::string> opened;
  for (const std::string& name : names) {
    // An empty file has no header for any reader to accept; it adds nothing.
    if (is_empty_regular_file(name)) {
      warn_no_point(name);
      continue;
    }
    Input input{settings, nullptr};
    input.opener.set_file_name(name.c_str());
    input.opener.names_refused_input = true;
    input.reader = input.opener.open();
    // A failure closes the inputs already opened.
    if (!input.reader) return close_after_failure();
    const SPdatatype type = input.reader->datatype;
    // Pushed before the datatype check so that close_after_failure closes this reader too.
    inputs_.push_back(std::move(input));
    if (type != SP_FLOAT && type != SP_DOUBLE) {
      fprintf(stderr, "ERROR: input '%s': processing points of datatype %d not implemented\n",
              name.c_str(), type);
      return close_after_failure();
    }
    opened.push_back(name);
  }
  // Only opened inputs, in order, so tally index i matches inputs_[i].
  tally_ = std::make_shared<InputTally>(std::move(opened));
  datatype = SP_FLOAT;
  finalizemethod = SP_NONE;
  npoints = 0;
  size_t finalized = 0;
  for (const Input& input : inputs_) {
    const int64_t count = input.reader->npoints;
    // One unknown count makes the sum unknown: counts 10, -1, 5 give -1.
    npoints = (npoints == -1 || count == -1) ? -1 : npoints + count;
    if (input.reader->finalizemethod != SP_NONE) finalized++;
  }
  if (finalized > 0) {
    fprintf(stderr,
            "WARNING: %zu of the inputs are spatially finalized; their finalization cannot hold "
            "for several inputs together and is dropped\n",
            finalized);
  }
  choose_frame();
  p_count = 0;
  return true;
}

void SPreadConcat::choose_frame() {
  bool fixed = true;
  bool boxed = true;
  for (const Input& input : inputs_) {
    const SPreader& reader = *input.reader;
    // Fixed only when no input leaves its offset free and every offset matches the first input's.
    fixed = fixed && !reader.has_free_offset() && same_offset(reader, *inputs_.front().reader);
    boxed = boxed && reader.bb_min_f && reader.bb_max_f;
  }
  decodes_doubles = !fixed;
  // With no inputs nothing further is set.
  if (!fixed || inputs_.empty()) return;
  const SPreader& first = *inputs_.front().reader;
  if (first.offset_d) {
    std::copy(first.offset_d.get(), first.offset_d.get() + 3, ensure_triple(offset_d));
  }
  // A merged box needs every input's float box; adding both corners of each grows the union, so
  // [0,1] and [2,5] in x give [0,5].
  if (!boxed) return;
  BoxBuilder<float> box;
  for (const Input& input : inputs_) {
    box.add(input.reader->bb_min_f.get());
    box.add(input.reader->bb_max_f.get());
  }
  box.store(ensure_triple(bb_min_f), ensure_triple(bb_max_f));
}

// The inputs opened so far are closed, as every reader must be.
bool SPreadConcat::close_after_failure() {
  close(true);
  return false;
}

const std::string* SPreadConcat::single_pass_input() const {
  for (const Input& input : inputs_) {
    // The first input whose opener cannot reread; nullptr when all can.
    if (!input.opener.can_reread()) return &*input.opener.file_name;
  }
  return nullptr;
}

bool SPreadConcat::compute_bounding_box() {
  // The base pass reads every input through read_event and, when decodes_doubles is set, adopts a
  // frame from all their points.
  SPreader::compute_bounding_box();
  // The count actually read replaces a sum that may have been -1.
  npoints = p_count;
  for (Input& input : inputs_) {
    // The reopen has said why it failed.
    if (!input.opener.reopen(input.reader.get())) throw Failure("");
  }
  // Back to the first input with a zeroed tally, so the counts of the next pass are not doubled.
  current_ = 0;
  tally_->restart();
  p_count = 0;
  return false;
}

// In a fixed frame the point is the engine's as from its own file; in a
// free one point_d takes the file coordinates, and point_f follows the
// frame chosen so far (none before the box pass).
void SPreadConcat::take_point(const SPreader& reader) {
  if (!decodes_doubles) {
    single_precision_point(reader, point_f);
    return;
  }
  // For a float input in its own fixed frame, point_f plus its offset gives file coordinates:
  // offset 100 and point_f 0.5 give 100.5.
  const bool doubles = reader.datatype == SP_DOUBLE || reader.has_free_offset();
  for (int i = 0; i < 3; i++) {
    const double offset = reader.offset_d ? reader.offset_d[i] : 0.0;
    point_d[i] = doubles ? reader.point_d[i] : reader.point_f[i] + offset;
    // offset_d is absent before the box pass adopts a frame, so point_f is then point_d rounded.
    point_f[i] = static_cast<float>(point_d[i] - (offset_d ? offset_d[i] : 0.0));
  }
}

void SPreadConcat::end_of_input() {
  Input& input = inputs_[current_];
  // An input is warned about once across passes, and not when the run stops early.
  if (tally_->points(current_) == 0 && !input.warned_empty && !stopped_early_) {
    warn_no_point(*input.opener.file_name);
    input.warned_empty = true;
  }
  current_++;
}

int SPreadConcat::read_event() {
  while (current_ < inputs_.size()) {
    SPreader& reader = *inputs_[current_].reader;
    const int event = reader.read_event();
    if (event == 0) {
      end_of_input();
    } else if (event == 1) {
      take_point(reader);
      tally_->count_point(current_);
      p_count++;
      return 1;
    } else if (event != 2) {
      return event;
    }
  }
  return 0;
}

std::vector<SPreader*> SPreadConcat::readers() const {
  std::vector<SPreader*> readers;
  for (const Input& input : inputs_) readers.push_back(input.reader.get());
  return readers;
}

// Every input is opened before the reading starts, so the list is not
// changing while the reading thread uses it.
void SPreadConcat::stop_early() {
  SPreader::stop_early();
  for (Input& input : inputs_) input.reader->stop_early();
}

bool SPreadConcat::wants_a_thread() const {
  // A thread pays when any input wants one.
  return std::any_of(inputs_.begin(), inputs_.end(),
                     [](const Input& input) { return input.reader->wants_a_thread(); });
}

void SPreadConcat::close(bool close_file) {
  // The readers stay for their reports; each is closed once.
  if (closed_) return;
  // Set before the readers are closed, so a second close returns at once.
  closed_ = true;
  for (Input& input : inputs_) input.reader->close(close_file);
  npoints = p_count;
  p_count = -1;
}

void SPreadConcat::report(FILE* out) const {
  // Beyond kListedInputs no reader adds lines.
  if (inputs_.size() > kListedInputs) return;
  for (const Input& input : inputs_) input.reader->report(out);
}
