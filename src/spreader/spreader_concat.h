// Several inputs read one after the other as one stream.
//
// Each input is opened by a copy of one opener naming it (so its format is
// forced for all or guessed from its own name, and formats may be mixed),
// all of them before the first event. The stream they make is SP_FLOAT and
// unfinalized, in one frame:
//   - fixed, when no input's offset is free to choose (see
//     SPreader::has_free_offset) and all have the same offset (or none):
//     every point reaches the engine exactly as from its own file, and the
//     box is the union of the inputs' float boxes when every input has one;
//   - free otherwise: point_d holds each point's file coordinates (a float
//     point with its offset added), so the frame is chosen from all of them
//     like that of a single text file (the box pass, or the single read of
//     the finalizer, see FrameBuilder), and the box is computed.
// Finalization events of finalized inputs are dropped, with one warning:
// the cells of one input's tree say nothing about the points of the others.
// The box pass reads every input to its end and rewinds them all, so it
// needs every input to be a regular file (single_pass_input).
#ifndef TRILACE_SPREADER_CONCAT_H
#define TRILACE_SPREADER_CONCAT_H

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "spreader.h"
#include "spreadopener.h"

// The points read from each input, for the verbose report. It outlives
// the reader, which the finalizer closes and drops before the run.
class InputTally {
 public:
  explicit InputTally(std::vector<std::string> names);
  void count_point(size_t input) { points_[input]++; }
  int64_t points(size_t input) const { return points_[input]; }
  void restart();
  // One line per input, or a summary past a screenful, and the total.
  void report(FILE* out) const;

 private:
  std::vector<std::string> names_;
  std::vector<int64_t> points_;
};

class SPreadConcat : public SPreader {
 public:
  // Opens every input in turn with a copy of `settings` naming it. An empty
  // regular file is left out with a warning; false, after the failing
  // open's own line (which names the input), when one cannot be opened.
  bool open(const SPreadOpener& settings, const std::vector<std::string>& names);
  // The first input that cannot be read twice (standard input, a pipe, a
  // device), or null.
  const std::string* single_pass_input() const;
  std::shared_ptr<const InputTally> tally() const { return tally_; }
  // The inputs' readers, in order; they stay (closed) after close, for
  // their reports.
  std::vector<SPreader*> readers() const;

  // Reads every input to its end for the box (and, for a free frame, the
  // offset) and the count, then rewinds them all: always false.
  bool compute_bounding_box() override;
  int read_event() override;
  // When some input's reader wants one: binary inputs alone are read where
  // they are used, as each of them would be.
  bool wants_a_thread() const override;
  void close(bool close_file = true) override;
  void stop_early() override;
  // Each input's own lines, up to a screenful of inputs.
  void report(FILE* out) const override;

 private:
  struct Input {
    SPreadOpener opener;
    std::unique_ptr<SPreader> reader;
    bool warned_empty = false;
  };

  std::vector<Input> inputs_;
  size_t current_ = 0;
  bool closed_ = false;
  std::shared_ptr<InputTally> tally_;

  bool close_after_failure();
  void choose_frame();
  void take_point(const SPreader& reader);
  void end_of_input();
};

#endif
