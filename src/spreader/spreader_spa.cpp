/*
 * Reads SPA text through a one-line buffer. open consumes header lines until one starts with a
 * body letter, and leaves that line waiting in the buffer. read_event parses the waiting line and
 * reads the next one before it returns. A point line yields 1 with its coordinates in point_f or
 * point_d, and an "x cell" line yields 2 with its index in final_idx. Comment lines, "c" and "f"
 * lines and blank lines give no event; any other line is reported as skipped, and close prints the
 * count of skipped lines.
 */
#include "spreader_spa.h"

#include <cctype>
#include <cstring>

namespace {

// The first line that starts with one of these letters ends the header, whatever follows the
// letter.
bool starts_body(char c) {
  return c == 'c' || c == 'f' || c == 'p' || c == 'v' || c == 'x';
}

bool has_word(const char* text) {
  for (; *text; ++text) {
    // The cast keeps bytes above 127 from reaching isspace as negative values, which it does not
    // accept.
    if (!isspace(static_cast<unsigned char>(*text))) return true;
  }
  return false;
}

}  // namespace

bool SPreader_spa::open(FILE* stream) {
  if (stream == nullptr) {
    fprintf(stderr, "ERROR: zero file pointer not supported by SPreader_spa\n");
    return false;
  }
  file = stream;
  skipped_lines = 0;
  if (!read_line()) return false;
  // On success this leaves the first body line in the buffer, where read_event expects it.
  while (!starts_body(line[0])) {
    if (!parse_header_line()) {
      // With no line held, a later read_event delivers nothing.
      have_line = false;
      return false;
    }
    if (!read_line()) return false;  // a header without any body line
  }
  p_count = 0;
  return true;
}

bool SPreader_spa::read_line() {
  have_line = fgets(line, kLineSize, file) != nullptr;
  return have_line;
}

bool SPreader_spa::parse_header_line() {
  if (scan_header_keyword(line)) {
    // npoints, offset or box
  } else if (strstr(line, "datatype")) {
    if (strstr(line, "SP_FLOAT")) {
      datatype = SP_FLOAT;
    } else if (strstr(line, "SP_DOUBLE")) {
      datatype = SP_DOUBLE;
    } else {
      fprintf(stderr, "WARNING: unknown datatype specified in input line:\n%s", line);
    }
  } else if (strstr(line, "finalizemethod")) {
    static const struct {
      const char* name;
      SPfinalizemethod method;
    } methods[] = {{"SP_QUAD_TREE", SP_QUAD_TREE},
                   {"SP_OCT_TREE", SP_OCT_TREE},
                   {"SP_CLARKSON_2D", SP_CLARKSON_2D},
                   {"SP_CLARKSON_3D", SP_CLARKSON_3D},
                   {"SP_NONE", SP_NONE}};
    for (const auto& m : methods) {
      if (strstr(line, m.name)) {
        finalizemethod = m.method;
        return true;
      }
    }
    fprintf(stderr, "WARNING: unknown finalizemethod specified in input line:\n%s", line);
  } else if (line[0] == '#') {
    char word[kLineSize];
    // %511s keeps the first word within the 512-byte buffer. A bare "#" line adds no comment.
    if (sscanf(line + 1, "%511s", word) == 1) add_comment(word);
  } else if (!has_word(line)) {
    skipped_lines++;
  } else {
    fprintf(stderr, "ERROR: do not understand this line\n%s", line);
    return false;
  }
  return true;
}

int SPreader_spa::read_event() {
  while (have_line) {
    const int event = parse_body_line();
    // The next line is read even when an event is returned, so the buffer moves one line ahead. At
    // the end of the input have_line turns false and the loop stops.
    read_line();
    if (event) return event;
  }
  reached_end(file);
  return 0;
}

int SPreader_spa::parse_body_line() {
  const char first = line[0];
  const bool blank_follows = line[1] == ' ' || line[1] == '\t';
  if ((first == 'p' || first == 'v') && blank_follows) {
    if (datatype == SP_FLOAT) {
      sscanf(line + 2, "%f %f %f", &point_f[0], &point_f[1], &point_f[2]);
    } else if (datatype == SP_DOUBLE) {
      sscanf(line + 2, "%lf %lf %lf", &point_d[0], &point_d[1], &point_d[2]);
    }
    p_count++;
    return 1;
  }
  if (first == 'x' && blank_follows) {
    if (strncmp(line + 2, "cell", 4) != 0) return 0;  // some other x record
    // A finalization without a readable index would silently repeat the
    // previous cell (and one beyond the int range would name another cell),
    // so it is skipped like any other unusable line.
    if (line[6] != '\0' && scan_int(line + 7, final_idx)) return 2;
    skip_line();
    return 0;
  }
  // A length of at most 1 catches an empty line or one holding only its newline.
  if (first == '#' || first == 'c' || first == 'f' || strlen(line) <= 1) return 0;
  skip_line();
  return 0;
}

void SPreader_spa::skip_line() { report_skipped_line(line, skipped_lines); }

void SPreader_spa::close(bool close_file) {
  if (skipped_lines > 0) fprintf(stderr, "WARNING: skipped %d lines.\n", skipped_lines);
  skipped_lines = -1;
  have_line = false;
  finish_close(file, close_file);
}
