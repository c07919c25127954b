#include "spreader_txt.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <type_traits>

#include "lasutility.h"

#include "text_blocks.h"

namespace {

// Trailing characters stripped from a listed file name.
bool is_trailing_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The start of the next field, or none when only separators are left or the
// next field starts at `partial` (a field cut by the end of the buffer). The
// line break is no separator: a field holding only it is found here and then
// fails to convert.
const char* next_field(const char* cursor, const char* partial) {
  while (SPreader_txt::is_separator(*cursor)) ++cursor;
  return *cursor && cursor != partial ? cursor : nullptr;
}

const char* past_field(const char* cursor) {
  while (*cursor && !SPreader_txt::is_separator(*cursor)) ++cursor;
  return cursor;
}

// Converts the next field with `convert`, which reads a number at its
// first argument, never past the second, and returns where the number ends
// (the start when there is none). On success stores the value and moves the
// cursor to the separator after the field, so trailing characters such as
// units are passed over.
template <typename T, typename Convert>
bool scan_field(const char*& cursor, const char* limit, const char* partial, T& target,
                Convert convert) {
  const char* field = next_field(cursor, partial);
  if (!field) return false;
  T value;
  const char* end = convert(field, limit, value);
  if (end == field) return false;
  target = value;
  cursor = past_field(end);
  return true;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A field that std::from_chars reads exactly as strtod does: an optional
// minus, then digits or a point and a digit, and no hexadecimal prefix.
bool is_plain_decimal(const char* text) {
  if (*text == '-') ++text;
  if (*text == '.') return is_digit(text[1]);
  return is_digit(text[0]) && !(text[0] == '0' && (text[1] == 'x' || text[1] == 'X'));
}

// strtod / strtof. Both round correctly, so plain decimal fields take the
// much faster from_chars; the rest (a leading '+' or blank, hexadecimal,
// inf and nan, values out of range) goes to the C library. `limit` is the
// end of the zero-terminated buffer: from_chars stops at the terminator.
template <typename T>
const char* to_real(const char* text, const char* limit, T& value) {
  if (is_plain_decimal(text)) {
    const std::from_chars_result result = std::from_chars(text, limit, value);
    if (result.ec == std::errc()) return result.ptr;
  }
  char* end;
  if constexpr (std::is_same_v<T, double>) {
    value = strtod(text, &end);
  } else {
    value = strtof(text, &end);
  }
  return end;
}

// "%d" semantics without its undefined overflow: out-of-range values clamp.
const char* to_int(const char* text, const char*, int& value) {
  char* end;
  const long parsed = strtol(text, &end, 10);
  value = parsed > INT_MAX ? INT_MAX : parsed < INT_MIN ? INT_MIN : static_cast<int>(parsed);
  return end;
}

void report_unknown_symbol(const char* rest) {
  fprintf(stderr, "ERROR: next symbol '%s' unknown in parse control string\n", rest);
}

// Strips trailing blanks and line breaks, never the first character. False
// when the line names nothing (empty or blank).
bool trim_name(char* name) {
  size_t length = strlen(name);
  while (length > 1 && is_trailing_blank(name[length - 1])) name[--length] = '\0';
  return length > 0 && !is_trailing_blank(name[0]);
}

// Spreadsheet programs begin a UTF-8 text with a byte-order mark; it is no
// part of the first line.
void strip_byte_order_mark(char* line) {
  static const char kMark[] = "\xEF\xBB\xBF";
  if (strncmp(line, kMark, 3) == 0) memmove(line, line + 3, strlen(line + 3) + 1);
}

}  // namespace

SPreader_txt::SPreader_txt() = default;
SPreader_txt::~SPreader_txt() = default;

bool SPreader_txt::open(FILE* stream, bool file_is_list) {
  blocks_.reset();
  if (stream == nullptr) {
    fprintf(stderr, "ERROR: zero file pointer not supported by SPreader_txt\n");
    return false;
  }
  if (file_is_list) {
    list_file = stream;
    file = open_next_file();
    if (!file) {
      fprintf(stderr, "ERROR: cannot open any file \n");
      list_file = nullptr;  // the caller keeps its stream
      return false;
    }
  } else {
    list_file = nullptr;
    file = stream;
    if (!read_line()) {
      file = nullptr;
      return false;
    }
    strip_byte_order_mark(line);
  }
  skipped_lines = 0;
  header_corners = 0;
  leading.clear();
  leading_next = 0;
  decodes_doubles = true;
  do {
    if (const HeaderKeyword keyword = scan_header_keyword(line)) {
      header_corners |= 1u << keyword;
      keep_written_corner(line, keyword);
      continue;
    }
    if (parse()) {
      p_count = 0;
      return true;
    }
    report_skipped_line(line, skipped_lines);
  } while (read_line());

  // Only keyword and skipped lines. A listed file was opened here and is
  // closed here; the caller's stream stays with the caller.
  if (list_file && file) fclose(file);
  file = nullptr;
  list_file = nullptr;
  return false;
}

bool SPreader_txt::read_line() { return read_line_from(file); }

bool SPreader_txt::read_line_from(FILE* stream) {
  // fgets writes the last byte of the buffer only when it fills it.
  line[kLineSize - 1] = '\x01';
  have_line = fgets(line, kLineSize, stream) != nullptr;
  partial_field = nullptr;
  if (have_line && line[kLineSize - 1] == '\0' && line[kLineSize - 2] != '\n') {
    cut_long_line(stream);
  }
  return have_line;
}

// The buffer holds the first piece of a longer line. The piece stands for
// the whole line and the rest of the line is read past. When the cut went
// through a field, that field is incomplete and is not read: a point whose
// fields are cut off makes the line unusable instead of inventing a value.
void SPreader_txt::cut_long_line(FILE* stream) {
  int next = getc(stream);
  if (next != EOF && next != '\n' && !is_separator(static_cast<char>(next))) {
    partial_field = cut_field(line);
  }
  while (next != EOF && next != '\n') next = getc(stream);
}

const char* SPreader_txt::cut_field(const char* line) {
  const char* start = line + kLineSize - 1;
  while (start > line && !is_separator(start[-1])) --start;
  return start;
}

bool SPreader_txt::next_line() {
  if (blocks_) return have_line = false;
  return fetch_next_line();
}

bool SPreader_txt::fetch_next_line() {
  if (read_line()) return true;
  if (!list_file) return false;
  fail_on_read_error(file);
  fclose(file);  // listed files are opened by this reader
  file = open_next_file();
  return file != nullptr;
}

FILE* SPreader_txt::open_next_file() {
  while (fgets(line, kLineSize, list_file)) {
    if (line[0] == '#' || line[0] == '%') continue;
    if (!trim_name(line)) continue;
    if (strstr(line, ".gz")) {
      fprintf(stderr, "ERROR: cannot open gzipped files\n");
      fprintf(stderr, "WARNING: cannot open '%s' for read\n", line);
      break;
    }
    FILE* next = LASfopen(line, "r");
    if (!next) {
      fprintf(stderr, "WARNING: cannot open '%s' for read\n", line);
      break;
    }
    char name[kLineSize];
    memcpy(name, line, sizeof(name));
    if (read_line_from(next)) {
      strip_byte_order_mark(line);
      return next;
    }
    // An empty listed file holds no line: move on to the next name.
    fprintf(stderr, "WARNING: cannot read first line of '%s'\n", name);
    fclose(next);
  }
  have_line = false;
  return nullptr;
}

void SPreader_txt::settle_offset() {
  if (box_offset_chosen) {
    use_offset_d(box_offset);
    return;
  }
  // Points that are not finite are held back and delivered first; they
  // must not decide the frame of all the others.
  while (have_line && !is_finite_triple(point_d)) {
    leading.push_back({point_d[0], point_d[1], point_d[2]});
    while (fetch_next_line() && !parse()) report_skipped_line(line, skipped_lines);
  }
  const double none[3] = {0.0, 0.0, 0.0};
  use_offset_d(have_line ? point_d : none);
}

bool SPreader_txt::compute_bounding_box() {
  SPreader::compute_bounding_box();
  if (datatype == SP_FLOAT) {  // the pass chose the offset
    std::copy(offset_d.get(), offset_d.get() + 3, box_offset);
    box_offset_chosen = true;
  }
  return true;
}

void SPreader_txt::use_offset_d(const double offset[3]) {
  double* target = ensure_triple(offset_d);
  for (int i = 0; i < 3; i++) target[i] = offset[i];
  move_header_box_to_offset();
}

void SPreader_txt::keep_written_corner(const char* line, HeaderKeyword keyword) {
  if (keyword != kBoxMinFKeyword && keyword != kBoxMaxFKeyword) return;
  const bool is_max = keyword == kBoxMaxFKeyword;
  double* corner = is_max ? header_max : header_min;
  const float* scanned = is_max ? bb_max_f.get() : bb_min_f.get();
  // A value that does not scan keeps what the float scan left, as there.
  for (int i = 0; i < 3; i++) corner[i] = scanned[i];
  sscanf(line + 1, "%*s %lf %lf %lf", &corner[0], &corner[1], &corner[2]);
}

// Each corner is moved once: a box computed from the points (already in
// their frame) or kept from an earlier open is left alone.
void SPreader_txt::move_header_box_to_offset() {
  const auto given = [this](HeaderKeyword keyword) { return (header_corners >> keyword) & 1u; };
  for (int i = 0; i < 3; i++) {
    if (given(kBoxMinFKeyword)) bb_min_f[i] = float_at_or_below(header_min[i] - offset_d[i]);
    if (given(kBoxMaxFKeyword)) bb_max_f[i] = float_at_or_above(header_max[i] - offset_d[i]);
    if (given(kBoxMinDKeyword)) bb_min_d[i] -= offset_d[i];
    if (given(kBoxMaxDKeyword)) bb_max_d[i] -= offset_d[i];
  }
  header_corners = 0;
}

bool SPreader_txt::parse_line(const char* line, const char* partial_field,
                              const char* parse_string, double* point_d, float& a_value,
                              int& r_value, double& t_value) {
  const char* cursor = line;
  const char* const limit = line + kLineSize;
  const char* symbol = parse_string;
  while (*symbol) {
    bool scanned = true;
    switch (*symbol) {
      case 'x':
      case 'y':
      case 'z':
        scanned = scan_field(cursor, limit, partial_field, point_d[*symbol - 'x'], to_real<double>);
        break;
      case 'a':
        scanned = scan_field(cursor, limit, partial_field, a_value, to_real<float>);
        break;
      case 'r':
        scanned = scan_field(cursor, limit, partial_field, r_value, to_int);
        break;
      case 't':
        scanned = scan_field(cursor, limit, partial_field, t_value, to_real<double>);
        break;
      case 's': {
        const char* field = next_field(cursor, partial_field);
        scanned = field != nullptr;
        if (scanned) cursor = past_field(field);
        break;
      }
      case ':': {
        // ":eqD" and ":neD" with D in 1..5 filter on r_value; every other
        // colon form is reported (or ignored) and parsing resumes behind
        // the colon or the letter that broke the form.
        const char kind = symbol[1];
        const char expected = kind == 'e' ? 'q' : 'e';
        if (kind != 'e' && kind != 'n') {
          symbol += 1;
          continue;
        }
        if (symbol[2] != expected) {
          report_unknown_symbol(symbol + 1);
          symbol += 2;
          continue;
        }
        const char digit = symbol[3];
        if (digit < '1' || digit > '5') {
          fprintf(stderr, "WARNING: symbols following :%s in '%s' unknown\n",
                  kind == 'e' ? "eq" : "ne", symbol);
          symbol += 1;
          continue;
        }
        const bool equal = r_value == digit - '0';
        if (equal != (kind == 'e')) return false;
        symbol += 4;
        continue;
      }
      default:
        report_unknown_symbol(symbol);
        break;
    }
    if (!scanned) return false;
    ++symbol;
  }
  return true;
}

void SPreader_txt::deliver_point() {
  if (datatype == SP_FLOAT) {
    for (int i = 0; i < 3; i++) {
      const double relative = offset_d ? point_d[i] - offset_d[i] : point_d[i];
      point_f[i] = static_cast<float>(relative);
    }
  }
  p_count++;
}

int SPreader_txt::read_event() {
  if (leading_next < leading.size()) {
    const std::array<double, 3>& held = leading[leading_next++];
    std::copy(held.begin(), held.end(), point_d);
    deliver_point();
    return 1;
  }
  while (have_line) {
    if (parse()) {
      deliver_point();
      next_line();
      return 1;
    }
    report_skipped_line(line, skipped_lines);
    if (!next_line()) break;
  }
  if (blocks_ && read_from_blocks()) return 1;
  reached_end(file);
  return 0;
}

// Only fields in the parse string: a line's fate is its own, so lines can
// be parsed apart from each other (see TextBlocks). Filters and unknown
// symbols read or report state line after line and keep the single thread.
bool SPreader_txt::parses_lines_apart() const {
  return list_file == nullptr && parse_string[strspn(parse_string, "xyzarts")] == '\0';
}

void SPreader_txt::parse_in_threads(unsigned threads) {
  if (threads < 2 || !parses_lines_apart()) return;
  const unsigned workers = std::min(threads - 1, TextBlocks::kMostWorkers);
  blocks_ = std::make_unique<TextBlocks>(file, parse_string, workers);
}

bool SPreader_txt::read_from_blocks() {
  for (;;) {
    const char* skipped = nullptr;
    switch (blocks_->next(point_d, skipped)) {
      case TextBlocks::kPoint:
        deliver_point();
        return true;
      case TextBlocks::kSkipped:
        // A skipped line comes without its text only after the first
        // kKeptTexts of its block, so after the warnings and the note: it is
        // only counted.
        if (skipped) {
          report_skipped_line(skipped, skipped_lines);
        } else {
          skipped_lines++;
        }
        break;
      case TextBlocks::kEnd:
        return false;
    }
  }
}

void SPreader_txt::close(bool close_file) {
  blocks_.reset();
  if (skipped_lines > 0) fprintf(stderr, "WARNING: skipped %d lines.\n", skipped_lines);
  skipped_lines = -1;
  if (list_file) {
    // The current file came from the list and was opened here.
    if (file) fclose(file);
    file = nullptr;
    if (close_file && list_file != stdin) fclose(list_file);
    list_file = nullptr;
  }
  have_line = false;
  finish_close(file, close_file);
}
