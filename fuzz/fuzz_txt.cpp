// Text reader, opened as the opener opens it: settle_offset (the first
// finite point, the points before it held back), then the forced datatype
// and the parse string when there are any.
//
// An input that begins with a zero byte carries options on its first line:
// one character for the forced datatype ('0' SP_FLOAT, '1' SP_INT,
// '2' SP_DOUBLE, anything else none), then the parse string up to the line
// feed; the text file follows. Any other input is the text file itself, read
// with the default parse string (as the command line reads it).
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "spreader_txt.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int forced = -1;
  std::string parse_string;
  bool has_parse_string = false;
  if (size > 0 && data[0] == 0) {
    const auto* end = static_cast<const uint8_t*>(memchr(data, '\n', size));
    const size_t line = end ? static_cast<size_t>(end - data) : size;
    if (line >= 2 && data[1] >= '0' && data[1] <= '2') forced = data[1] - '0';
    if (line > 2) {
      parse_string.assign(reinterpret_cast<const char*>(data) + 2, line - 2);
      has_parse_string = true;
    }
    const size_t skip = end ? line + 1 : size;
    data += skip;
    size -= skip;
  }

  fuzz::Streams streams(data, size);
  SPreader_txt reader;
  auto open = [&] {
    if (!reader.open(streams.open(), false)) return false;
    reader.settle_offset();
    if (forced != -1) reader.force_datatype(static_cast<SPdatatype>(forced));
    if (has_parse_string) reader.set_parse_string(parse_string.c_str());
    return true;
  };
  fuzz::check_exit(fuzz::read_through(reader, open, size, false), {});
  return 0;
}
