// SPA reader: open, bounding-box pass with a reopen, every event, close.
#include "fuzz_support.h"
#include "spreader_spa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Streams streams(data, size);
  SPreader_spa reader;
  auto open = [&] { return reader.open(streams.open()); };
  fuzz::check_exit(fuzz::read_through(reader, open, size, true), {});
  return 0;
}
