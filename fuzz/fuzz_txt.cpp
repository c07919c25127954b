// Text reader, opened as the opener opens it: settle_offset (the first
// finite point, the points before it held back), then the forced datatype
// and the parse string when there are any.
//
// An input that begins with a zero byte carries options on its first line:
// one character for the forced datatype ('0' SP_FLOAT, '1' SP_INT,
// '2' SP_DOUBLE, anything else none), then the parse string up to the line
// feed; the text file follows. Any other input is the text file itself, read
// with the default parse string (as the command line reads it).
//
// Then the same text is read twice more, line by line and parsed in blocks
// by worker threads, and the two must agree on every point (bit for bit),
// the count and the skipped lines.
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "spreader_txt.h"

namespace {

struct Read {
  std::vector<unsigned char> points;  // the bytes of point_d and point_f
  int64_t count = -1;
  int skipped = -1;
  bool operator==(const Read& other) const {
    return points == other.points && count == other.count && skipped == other.skipped;
  }
};

void read_all(SPreader_txt& reader, Read& out) {
  for (int event; (event = reader.read_event()) != 0;) {
    if (event != 1) continue;
    const auto* d = reinterpret_cast<const unsigned char*>(reader.point_d);
    const auto* f = reinterpret_cast<const unsigned char*>(reader.point_f);
    out.points.insert(out.points.end(), d, d + sizeof reader.point_d);
    out.points.insert(out.points.end(), f, f + sizeof reader.point_f);
  }
  out.count = reader.p_count;
  out.skipped = reader.skipped_lines;
}

}  // namespace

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
  const auto open_reader = [&](SPreader_txt& reader) {
    if (!reader.open(streams.open(), false)) return false;
    reader.settle_offset();
    if (forced != -1) reader.force_datatype(static_cast<SPdatatype>(forced));
    if (has_parse_string) reader.set_parse_string(parse_string.c_str());
    return true;
  };
  SPreader_txt reader;
  fuzz::check_exit(fuzz::read_through(reader, [&] { return open_reader(reader); }, size, false),
                   {});

  SPreader_txt by_lines, in_blocks;
  Read lines, blocks;
  const auto read_with = [&](SPreader_txt& text, unsigned threads, Read& out) {
    auto body = [&] {
      if (!open_reader(text)) return;
      text.parse_in_threads(threads);
      read_all(text, out);
    };
    return fuzz::run_trapping_exit(body);
  };
  const int status_lines = read_with(by_lines, 1, lines);
  const int status_blocks = read_with(in_blocks, 3, blocks);
  if (status_lines != status_blocks || !(lines == blocks)) {
    fuzz::fail("text parsed in blocks differs from the lines read one by one");
  }
  return 0;
}
