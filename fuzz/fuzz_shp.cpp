// Shapefile reader: open, bounding-box pass with a reopen, every event, close.
#include "fuzz_support.h"
#include "spreader_shp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Streams streams(data, size);
  SPreader_shp reader;
  auto body = [&] {
    if (!reader.open(streams.open())) return;
    fuzz::bounding_box_pass(reader, [&] { reader.open(streams.open()); });
    fuzz::drain(reader, size + 1, false);
    reader.close(true);
  };
  fuzz::check_exit(fuzz::run_trapping_exit(body), {});
  return 0;
}
