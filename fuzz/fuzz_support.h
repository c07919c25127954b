// Shared pieces of the fuzz harnesses: C streams over the input bytes, a
// trap for the process exits the system makes on purpose, and a reader
// driver that pulls every event and checks the reader contract.
#ifndef TRILACE_FUZZ_SUPPORT_H
#define TRILACE_FUZZ_SUPPORT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <vector>

#include "failure.h"

class SPreader;

namespace fuzz {

// A read-only, seekable C stream over bytes the caller keeps alive. The
// stream may be closed by the code under test (the PLY reader and the PLY
// library close theirs); the owner closes it only when nobody did.
class MemoryStream {
 public:
  MemoryStream(const uint8_t* data, size_t size);
  ~MemoryStream();
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  FILE* file() const { return file_; }

 private:
  static ssize_t read(void* cookie, char* buffer, size_t size);
  static int seek(void* cookie, off64_t* offset, int whence);
  static int close(void* cookie);

  const uint8_t* data_;
  size_t size_;
  size_t position_ = 0;
  bool closed_ = false;
  FILE* file_ = nullptr;
};

// Streams of one fuzz input, closed (where still open) when it goes away.
class Streams {
 public:
  Streams(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // A fresh stream positioned at the first byte, as a reopen gets.
  FILE* open();

 private:
  const uint8_t* data_;
  size_t size_;
  std::vector<std::unique_ptr<MemoryStream>> streams_;
};

// Runs `body`; a call of exit() inside it does not end the process but
// returns here, and neither does a Failure, which ends the tool's run with
// its status after the unwinding. The result is that status, or kNoExit when
// the body returned. Destructors skipped by an exit are the body's affair:
// keep everything that needs cleaning up outside it.
constexpr int kNoExit = -1000;
int run_trapping_exit(void (*body)(void*), void* context);

template <typename Body>
int run_trapping_exit(Body& body) {
  int failed = kNoExit;
  auto guarded = [&] {
    try {
      body();
    } catch (const Failure& failure) {
      failed = failure.status();
    }
  };
  using Guarded = decltype(guarded);
  const int status =
      run_trapping_exit([](void* context) { (*static_cast<Guarded*>(context))(); }, &guarded);
  return status != kNoExit ? status : failed;
}

// A deliberate exit is a handled outcome only with one of the statuses the
// harness allows; anything else aborts, which libFuzzer reports.
void check_exit(int status, std::initializer_list<int> allowed);

// Stops the run with a message that names the broken expectation.
[[noreturn]] void fail(const char* what);

// Reads every event up to the end of the stream and checks the reader
// contract: events are 0, 1 or 2 (`allow_cells`: 2 at all), p_count counts
// the points, the end repeats, and a stream cannot deliver more events than
// its bytes could encode (`max_events`).
void drain(SPreader& reader, size_t max_events, bool allow_cells);

// The bounding-box pass as the driver runs it: compute_bounding_box, and when
// that leaves the reader at its end, close it and let `reopen` open it on a
// fresh stream. Afterwards a float stream must hold its float box.
template <typename Reopen>
void bounding_box_pass(SPreader& reader, Reopen reopen);

// One whole reading, as the driver reads: `open` (true when the stream
// opened), the bounding-box pass with `open` as its reopen, every event
// (cells allowed or not), close. Returns the status of a deliberate exit on
// the way, or kNoExit.
template <typename Open>
int read_through(SPreader& reader, Open open, size_t size, bool allow_cells);

}  // namespace fuzz

#include "spreader.h"

template <typename Reopen>
void fuzz::bounding_box_pass(SPreader& reader, Reopen reopen) {
  const bool at_end = reader.compute_bounding_box();
  if (reader.datatype == SP_FLOAT && (!reader.bb_min_f || !reader.bb_max_f)) {
    fail("a float stream has no float box after compute_bounding_box");
  }
  if (at_end) {
    reader.close(true);
    reopen();  // the opener does not look at the result of a reopen either
  }
}

template <typename Open>
int fuzz::read_through(SPreader& reader, Open open, size_t size, bool allow_cells) {
  auto body = [&] {
    if (!open()) return;
    bounding_box_pass(reader, open);
    drain(reader, size + 1, allow_cells);
    reader.close(true);
  };
  return run_trapping_exit(body);
}

#endif
