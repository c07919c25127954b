// LAS reader: open, bounding-box pass with a reopen, every event, close;
// once from a regular file (a memory file with a descriptor: the count pass,
// the cap and the extended records at open) and once from a stream without
// one (read once, as standard input), each with its own filter. A file the
// reader refuses fails the run with a Failure, a handled outcome here.
#include <sys/mman.h>
#include <unistd.h>

#include "failure.h"
#include "fuzz_support.h"
#include "spreader_las.h"

namespace {

// A regular file holding the bytes; null when none can be made.
FILE* regular_file(const uint8_t* data, size_t size) {
  const int fd = memfd_create("fuzz_las", 0);
  if (fd < 0) return nullptr;
  if (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return nullptr;
  }
  FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

// A refusal is caught where it is thrown: it must not unwind through the
// exit trap, which would stay armed.
template <typename Open>
void read_las(const LasFilter& filter, Open open_stream, size_t size) {
  SPreader_las reader;
  auto open = [&] {
    try {
      return reader.open(open_stream(), filter);
    } catch (const Failure&) {
      reader.close(true);
      return false;
    }
  };
  fuzz::check_exit(fuzz::read_through(reader, open, size, false), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  LasFilter all;
  all.keep_withheld();
  read_las(LasFilter(), [&] { return regular_file(data, size); }, size);

  fuzz::Streams streams(data, size);
  LasFilter ground;
  ground.keep_only("2,9");
  read_las(ground, [&] { return streams.open(); }, size);
  read_las(all, [&] { return streams.open(); }, size);
  return 0;
}
