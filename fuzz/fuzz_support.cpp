#include "fuzz_support.h"

#include <dlfcn.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "spreader.h"

namespace {

jmp_buf* exit_trap = nullptr;
int trapped_status = 0;

}  // namespace

// The system ends the process on purpose in a few places (the PLY library's
// body errors with 255, the triangulation's contradictions with 1). A fuzz
// target must not end, so inside run_trapping_exit this definition, which
// takes the place of the C library's exit for the whole harness, jumps back
// to the trap instead; everywhere else (libFuzzer's own exits) it hands over
// to the C library.
extern "C" void exit(int status) noexcept {
  if (exit_trap != nullptr) {
    jmp_buf* trap = exit_trap;
    exit_trap = nullptr;
    trapped_status = status;
    longjmp(*trap, 1);
  }
  using ExitFunction = void (*)(int);
  static const auto libc_exit = reinterpret_cast<ExitFunction>(dlsym(RTLD_NEXT, "exit"));
  if (libc_exit == nullptr) _exit(status);
  libc_exit(status);
  _exit(status);  // not reached
}

namespace fuzz {

MemoryStream::MemoryStream(const uint8_t* data, size_t size) : data_(data), size_(size) {
  const cookie_io_functions_t functions = {read, nullptr, seek, close};
  file_ = fopencookie(this, "rb", functions);
  if (file_ == nullptr) fail("fopencookie failed");
}

MemoryStream::~MemoryStream() {
  if (!closed_) fclose(file_);
}

ssize_t MemoryStream::read(void* cookie, char* buffer, size_t size) {
  auto* stream = static_cast<MemoryStream*>(cookie);
  const size_t left = stream->size_ - stream->position_;
  const size_t n = size < left ? size : left;
  if (n > 0) memcpy(buffer, stream->data_ + stream->position_, n);
  stream->position_ += n;
  return static_cast<ssize_t>(n);
}

int MemoryStream::seek(void* cookie, off64_t* offset, int whence) {
  auto* stream = static_cast<MemoryStream*>(cookie);
  off64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<off64_t>(stream->position_);
  if (whence == SEEK_END) base = static_cast<off64_t>(stream->size_);
  const off64_t target = base + *offset;
  if (target < 0 || target > static_cast<off64_t>(stream->size_)) return -1;
  stream->position_ = static_cast<size_t>(target);
  *offset = target;
  return 0;
}

int MemoryStream::close(void* cookie) {
  static_cast<MemoryStream*>(cookie)->closed_ = true;
  return 0;
}

FILE* Streams::open() {
  streams_.push_back(std::make_unique<MemoryStream>(data_, size_));
  return streams_.back()->file();
}

int run_trapping_exit(void (*body)(void*), void* context) {
  jmp_buf trap;
  if (setjmp(trap) != 0) return trapped_status;
  exit_trap = &trap;
  body(context);
  exit_trap = nullptr;
  return kNoExit;
}

void check_exit(int status, std::initializer_list<int> allowed) {
  if (status == kNoExit) return;
  for (const int ok : allowed) {
    if ((status & 0xff) == (ok & 0xff)) return;
  }
  fprintf(stderr, "fuzz: the process would have ended with status %d\n", status);
  abort();
}

void fail(const char* what) {
  fprintf(stderr, "fuzz: %s\n", what);
  abort();
}

void drain(SPreader& reader, size_t max_events, bool allow_cells) {
  const int64_t start = reader.p_count;
  int64_t points = 0;
  for (size_t events = 0;; events++) {
    if (events > max_events) fail("the reader delivers more events than its input can hold");
    const int event = reader.read_event();
    if (event == 0) break;
    if (event == 1) {
      points++;
    } else if (event != 2 || !allow_cells) {
      fail("the reader delivers an event it cannot have");
    }
    if (reader.p_count != start + points) fail("p_count does not count the points delivered");
  }
  if (reader.read_event() != 0) fail("the end of the stream does not repeat");
}

}  // namespace fuzz
