// Raw readers: every input is read as float triples and as double triples,
// each with the bounding-box pass, a reopen, every event and close.
#include "fuzz_support.h"
#include "spreader_raw_d.h"
#include "spreader_raw_f.h"

namespace {

template <typename Reader>
void read_as(const uint8_t* data, size_t size) {
  fuzz::Streams streams(data, size);
  Reader reader;
  auto open = [&] { return reader.open(streams.open(), false); };
  fuzz::check_exit(fuzz::read_through(reader, open, size, false), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  read_as<SPreader_raw_f>(data, size);
  read_as<SPreader_raw_d>(data, size);
  return 0;
}
