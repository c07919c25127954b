#include "spreadopener.h"

#include <strings.h>
#include <sys/stat.h>

#include <cstring>

#include "byteorder.h"
#include "lasutility.h"
#include "spreadastiling.h"
#include "spreader_las.h"
#include "spreader_node.h"
#include "spreader_ply.h"
#include "spreader_raw_d.h"
#include "spreader_raw_f.h"
#include "spreader_shp.h"
#include "spreader_spa.h"
#include "spreader_spb.h"
#include "spreader_txt.h"

namespace {

// How one format is read: its reader class, the mode its file is opened in,
// and how a reader of that class is opened on a stream (with the follow-up
// calls the opener makes after a successful open).
struct FormatEntry {
  const char* name;
  const char* mode;
  std::unique_ptr<SPreader> (*create)();
  bool (*open)(SPreader* reader, FILE* file, const SPreadOpener& opener);
};

template <typename Reader>
std::unique_ptr<SPreader> create_reader() {
  return std::make_unique<Reader>();
}

// Readers whose open takes the stream alone.
template <typename Reader>
bool open_plain(SPreader* reader, FILE* file, const SPreadOpener&) {
  return static_cast<Reader*>(reader)->open(file);
}

// A text stream's offset is chosen once open has found its first point.
bool open_txt(SPreader* reader, FILE* file, const SPreadOpener& opener) {
  auto* txt = static_cast<SPreader_txt*>(reader);
  if (!txt->open(file, opener.file_is_list)) return false;
  txt->settle_offset();
  if (opener.forced_datatype != -1) {
    txt->force_datatype(static_cast<SPdatatype>(opener.forced_datatype));
  }
  if (opener.parse_string) txt->set_parse_string(opener.parse_string->c_str());
  txt->parse_in_threads(opener.threads);
  return true;
}

bool open_node(SPreader* reader, FILE* file, const SPreadOpener& opener) {
  auto* node = static_cast<SPreader_node*>(reader);
  if (!node->open(file)) return false;
  if (opener.forced_datatype != -1) {
    node->force_datatype(static_cast<SPdatatype>(opener.forced_datatype));
  }
  return true;
}

// The raw readers compute no box at open: the driver asks for it.
template <typename Reader>
bool open_raw(SPreader* reader, FILE* file, const SPreadOpener&) {
  return static_cast<Reader*>(reader)->open(file, false);
}

bool open_las(SPreader* reader, FILE* file, const SPreadOpener& opener) {
  return static_cast<SPreader_las*>(reader)->open(file, opener.las_filter);
}

// Formats that have a reader. Names are compared exactly, case-sensitively.
const FormatEntry kFormats[] = {
    {"spa", "r", create_reader<SPreader_spa>, open_plain<SPreader_spa>},
    {"spb", "rb", create_reader<SPreader_spb>, open_plain<SPreader_spb>},
    {"txt", "r", create_reader<SPreader_txt>, open_txt},
    {"node", "r", create_reader<SPreader_node>, open_node},
    {"raw_d", "rb", create_reader<SPreader_raw_d>, open_raw<SPreader_raw_d>},
    {"raw_f", "rb", create_reader<SPreader_raw_f>, open_raw<SPreader_raw_f>},
    {"ply", "rb", create_reader<SPreader_ply>, open_plain<SPreader_ply>},
    {"shp", "rb", create_reader<SPreader_shp>, open_plain<SPreader_shp>},
    {"las", "rb", create_reader<SPreader_las>, open_las},
};

// The format guessed for the other names of the LAS family, which no
// reader here reads.
const char* const kLasFamily = "las-family";

// Names that are known but have no reader here, with their open modes;
// any other name opens in "rb" and is refused the same way.
struct ModeEntry {
  const char* name;
  const char* mode;
};
const ModeEntry kReaderlessModes[] = {{"sma", "r"}, {"sva", "r"}};

// The guessing table: substrings tested anywhere in the file name (its last
// path component), in order, the first hit winning.
struct GuessEntry {
  const char* substrings[12];
  const char* format;  // null: the LAS family's
};
const GuessEntry kGuesses[] = {
    {{".spa"}, "spa"},
    {{".spb"}, "spb"},
    {{".spc"}, "spc"},
    {{".txt", ".TXT", ".xyz", ".XYZ", ".csv", ".CSV", ".pts", ".PTS"}, "txt"},
    {{".node"}, "node"},
    {{".las", ".LAS"}, "las"},
    {{".vqz", ".VQZ", ".bil", ".BIL", ".dtm", ".DTM", ".asc", ".ASC", ".bin", ".BIN"}, nullptr},
    {{".raw_d"}, "raw_d"},
    {{".raw"}, "raw_f"},
    {{".ply"}, "ply"},
    {{".shp"}, "shp"},
};

const char* guess_format(const std::string& path) {
  const char* name = last_path_component(path.c_str());
  for (const GuessEntry& guess : kGuesses) {
    for (const char* substring : guess.substrings) {
      if (substring && strstr(name, substring)) return guess.format ? guess.format : kLasFamily;
    }
  }
  return nullptr;
}

// Compressed LAS, which is not read: a name ending ".laz" in any case.
bool names_laz_file(const std::string& path) {
  return path.size() >= 4 && strcasecmp(path.c_str() + path.size() - 4, ".laz") == 0;
}

bool names_gzipped_file(const std::string& path) {
  return strstr(last_path_component(path.c_str()), ".gz") != nullptr;
}

const FormatEntry* find_format(const std::string& format) {
  for (const FormatEntry& entry : kFormats) {
    if (format == entry.name) return &entry;
  }
  return nullptr;
}

const char* open_mode(const std::string& format, bool file_is_list) {
  const char* mode = "rb";
  if (const FormatEntry* entry = find_format(format)) {
    mode = entry->mode;
  } else {
    for (const ModeEntry& entry : kReaderlessModes) {
      if (format == entry.name) mode = entry.mode;
    }
  }
  return (file_is_list && strcmp(mode, "rb") == 0) ? "r" : mode;
}


void close_input(FILE* file) {
  if (file && file != stdin) fclose(file);
}

}  // namespace

void SPreadOpener::set_file_name(const char* name) {
  if (name) {
    file_name = name;
  } else {
    file_name.reset();
  }
}

void SPreadOpener::set_file_format(const char* format) {
  if (format) {
    file_format = format;
  } else {
    file_format.reset();
  }
}

// Opens the named file in `mode`, refusing directories (which fopen accepts
// on this platform but cannot be read) with the same message as a missing
// file, and notes whether it can be read again. Without a name the input is
// standard input.
FILE* SPreadOpener::open_input(const char* mode) {
  input_is_regular_file = false;
  if (!file_name) return stdin;
  FILE* file = LASfopen(file_name->c_str(), mode);
  struct stat status;
  if (file && fstat(fileno(file), &status) == 0) {
    if (S_ISDIR(status.st_mode)) {
      fclose(file);
      return nullptr;
    }
    input_is_regular_file = S_ISREG(status.st_mode);
  }
  return file;
}

std::unique_ptr<SPreader> SPreadOpener::open(void* lasreadopener, bool, bool, float, bool, int,
                                             const char*) {
  if (file_name && names_laz_file(*file_name)) {
    fprintf(stderr,
            "ERROR: compressed LAS (LAZ) is not read: decompress '%s' to LAS first\n",
            file_name->c_str());
    return nullptr;
  }
  if (!file_format) {
    if (!file_name) {
      fprintf(stderr, "ERROR: neither a file name nor a file format were specified\n");
      return nullptr;
    }
    const char* guessed = guess_format(*file_name);
    if (!guessed) {
      fprintf(stderr,
              "ERROR: could not guess file format from file name '%s': name it with -ispa, "
              "-ispb, -itxt, -inode, -iraw_d, -iraw_f, -iply or -ishp\n",
              file_name->c_str());
      return nullptr;
    }
    file_format = guessed;
  }
  const std::string& format = *file_format;
  const char* mode = open_mode(format, file_is_list);

  FILE* file = nullptr;
  if (file_name) {
    if (names_gzipped_file(*file_name)) {
      fprintf(stderr, "ERROR: cannot open gzipped file '%s'\n", file_name->c_str());
      return nullptr;
    }
    if (format != "sva") {
      file = open_input(mode);
      if (!file) {
        fprintf(stderr, "ERROR: cannot open spreader file [%s]\n", file_name->c_str());
        return nullptr;
      }
    }
  } else {
    file = stdin;
  }

  const FormatEntry* entry = find_format(format);
  if (!entry) {
    close_input(file);
    if (format == kLasFamily && lasreadopener == nullptr) {
      fprintf(stderr, "ERROR: the lasreadopener pointer is zero\n");
    } else {
      fprintf(stderr, "ERROR: cannot determine the reader for format '%s'\n", format.c_str());
    }
    return nullptr;
  }

  std::unique_ptr<SPreader> reader = entry->create();
  if (!entry->open(reader.get(), file, *this)) {
    reader.reset();
    close_input(file);
    if (names_refused_input && file_name) {
      fprintf(stderr, "ERROR: could not open input '%s' as %s\n", file_name->c_str(),
              format.c_str());
    } else {
      fprintf(stderr, "ERROR: could not open spreader\n");
    }
    return nullptr;
  }
  if (header_file_name && !load_header(reader.get(), header_file_name->c_str())) {
    fprintf(stderr, "WARNING: load header '%s' failed\n", header_file_name->c_str());
  }
  if (tiling) {
    auto tiler = std::make_unique<SPreadAsTiling>();
    tiler->open(std::move(reader), this, tiles_x, tiles_y, tiles_z);
    return tiler;
  }
  return reader;
}

bool SPreadOpener::reopen(SPreader* reader) {
  if (!file_name) {
    fprintf(stderr, "ERROR: cannot reopen() without a file name\n");
    return false;
  }
  if (!file_format) {
    fprintf(stderr, "ERROR: cannot reopen() without a successful open()\n");
    return false;
  }
  if (reader == nullptr) {
    fprintf(stderr, "ERROR: cannot reopen() when spreader is a null pointer\n");
    return false;
  }
  reader->close(true);
  // A tiling wrapper is reopened by reopening the reader it wraps and then
  // wrapping that again. The wrapper clears the tiling flag when it rewinds
  // its wrapped reader through here; the reader's own type decides, so that a
  // wrapper is never opened as a format reader, whatever the flag says.
  SPreadAsTiling* tiler = dynamic_cast<SPreadAsTiling*>(reader);
  if (tiler) {
    reader = tiler->spreader.get();
    if (!reader) {
      fprintf(stderr, "ERROR: cannot reopen() when spreader is a null pointer\n");
      return false;
    }
  }
  const std::string& format = *file_format;
  if (names_gzipped_file(*file_name)) {
    fprintf(stderr, "ERROR: cannot reopen gzipped file '%s'\n", file_name->c_str());
    return false;
  }
  FILE* file = open_input(open_mode(format, file_is_list));
  if (!file) {
    fprintf(stderr, "ERROR: cannot reopen %s\n", file_name->c_str());
    return false;
  }
  const FormatEntry* entry = find_format(format);
  if (!entry) {
    fclose(file);
    fprintf(stderr, "ERROR: cannot determine the reader for format '%s'\n", format.c_str());
    return false;
  }
  // The reopened reader's result is not looked at: its header was read
  // successfully once, and a stream that has changed since shows up as
  // events, not as a failed rewind.
  entry->open(reader, file, *this);
  if (tiler) return tiler->open(std::move(tiler->spreader), this, tiles_x, tiles_y, tiles_z);
  return true;
}

bool SPreadOpener::load_header(SPreader* reader, const char* name) {
  if (!name) name = header_file_name ? header_file_name->c_str() : nullptr;
  if (!name) {
    fprintf(stderr, "ERROR: cannot load without header file name\n");
    return false;
  }
  FILE* file = LASfopen(name, "rb");
  if (!file) {
    fprintf(stderr, "ERROR: cannot load header file [%s]\n", name);
    return false;
  }
  // Layout: int32 npoints, int32 datatype, then the lower and upper corner as
  // three floats (SP_FLOAT) or three doubles (SP_DOUBLE), all little-endian.
  unsigned char bytes[56] = {};
  fread(bytes, 1, sizeof(bytes), file);
  fclose(file);
  reader->npoints = static_cast<int>(get_le32(bytes));
  reader->datatype = static_cast<SPdatatype>(static_cast<int>(get_le32(bytes + 4)));
  if (reader->datatype == SP_DOUBLE) {
    double* lo = ensure_triple(reader->bb_min_d);
    double* hi = ensure_triple(reader->bb_max_d);
    for (int i = 0; i < 3; i++) {
      lo[i] = get_le_double(bytes + 8 + 8 * i);
      hi[i] = get_le_double(bytes + 32 + 8 * i);
    }
  } else if (reader->datatype == SP_FLOAT) {
    float* lo = ensure_triple(reader->bb_min_f);
    float* hi = ensure_triple(reader->bb_max_f);
    for (int i = 0; i < 3; i++) {
      lo[i] = get_le_float(bytes + 8 + 4 * i);
      hi[i] = get_le_float(bytes + 20 + 4 * i);
    }
  }
  return true;
}
