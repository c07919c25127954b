// .node reader: every input is read as the driver reads it and once more
// with the datatype forced to SP_DOUBLE after open, as the opener does when
// asked (the reopen then takes the first vertex as the offset).
#include "fuzz_support.h"
#include "spreader_node.h"

namespace {

void read_node(const uint8_t* data, size_t size, bool force_double) {
  fuzz::Streams streams(data, size);
  SPreader_node reader;
  auto open = [&] {
    if (!reader.open(streams.open())) return false;
    if (force_double) reader.force_datatype(SP_DOUBLE);
    return true;
  };
  fuzz::check_exit(fuzz::read_through(reader, open, size, false), {});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  read_node(data, size, false);
  read_node(data, size, true);
  return 0;
}
