// PLY reader and library: open, bounding-box pass with a reopen, every
// event, close. The library ends the process with 255 on errors in the body
// (its documented behaviour); such an input is a handled outcome, after which
// the reader's destructor releases its parsed file.
#include "fuzz_support.h"
#include "ply.h"
#include "spreader_ply.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Streams streams(data, size);
  SPreader_ply reader;
  auto open = [&] { return reader.open(streams.open()); };
  const int status = fuzz::read_through(reader, open, size, false);
  if (status != fuzz::kNoExit) {
    // The stream is left to `streams`, which knows whether the library
    // closed it before ending.
    reader.p_count = -1;
  }
  fuzz::check_exit(status, {255});
  if (status == fuzz::kNoExit && reader.file() != nullptr) {
    fuzz::fail("an input leaves the PLY file open");
  }
  return 0;
}
