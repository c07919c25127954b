// trilace: streaming 2D Delaunay triangulation of a point stream.
//
// The driver parses the command line, opens the input, makes sure a
// single-precision bounding box is known (reading the input once to compute
// one when its header has none), checks the stream, reads up to its first
// point, picks the mesh writer, pumps the reader's events into the
// triangulator and closes everything down.
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "lasmessage.h"
#include "lasutility.h"
#include "progress.h"
#include "raster_options.h"
#include "smwriter.h"
#include "smwriter_off.h"
#include "smwriter_sma.h"
#include "smwriter_smb.h"
#include "smwriter_vtk.h"
#include "spreadasfinalized.h"
#include "spreadopener.h"
#include "spreader.h"
#include "spfeed.h"
#include "trilace.h"

namespace {

constexpr const char* kSupportAddress = "trilace-dev@users.invalid";

[[noreturn]] void usage(int status) {
  fprintf(stderr, "trilace usage error. contact '%s'\n", kSupportAddress);
  exit(status);
}

[[noreturn]] void help() {
  fprintf(stderr, "trilace: streaming Delaunay triangulation of point streams\n");
  usage(0);
}

struct Options {
  std::unique_ptr<SPreadOpener> opener;
  bool verbose = false;
  const char* output = nullptr;
  bool want_sma = false;
  bool want_smb = false;
  bool want_off = false;
  bool want_vtk = false;
  bool finalize = false;
  std::string temp_directory;  // empty: $TMPDIR or /tmp
  uint64_t buffer_bytes = SPreadAsFinalized::kDefaultBudget;
  RasterOptions raster;
};

bool begins_with_i(const char* arg) { return strncmp(arg, "-i", 2) == 0; }

// -buffer MB: a positive number of megabytes (2^20 bytes), fractions allowed.
uint64_t parse_buffer(const char* text) {
  char* end = nullptr;
  const double megabytes = text ? strtod(text, &end) : 0.0;
  if (!text || end == text || *end != '\0' || !(megabytes > 0) || megabytes > 1e12) {
    fprintf(stderr, "ERROR: -buffer needs a positive number of megabytes\n");
    exit(1);
  }
  const double bytes = megabytes * 1048576.0;
  return bytes < 1.0 ? 1 : static_cast<uint64_t>(bytes);
}

// First pass: help wins over everything, and the input options create and
// fill the opener. The argument after -i is its file name and is not looked
// at; the one after -o is, so an output name "-h" acts as help.
void parse_input_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (strcmp(arg, "-h") == 0 || strcmp(arg, "-help") == 0) help();
    if (!begins_with_i(arg)) continue;
    if (!options.opener) options.opener = std::make_unique<SPreadOpener>();
    if (strcmp(arg, "-i") == 0) {
      if (i + 1 >= argc) usage(1);  // -i without a file name
      options.opener->set_file_name(argv[++i]);
    } else {
      options.opener->set_file_format(arg + 2);
    }
  }
}

void parse_other_options(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    if (strcmp(arg, "-v") == 0 || strcmp(arg, "-verbose") == 0) {
      set_message_log_level(VERBOSE);
      options.verbose = true;
    } else if (begins_with_i(arg)) {
      if (strcmp(arg, "-i") == 0) i++;
    } else if (strcmp(arg, "-o") == 0) {
      if (i + 1 < argc) options.output = argv[++i];
    } else if (strcmp(arg, "-osma") == 0) {
      options.want_sma = true;
    } else if (strcmp(arg, "-osmb") == 0) {
      options.want_smb = true;
    } else if (strcmp(arg, "-ooff") == 0) {
      options.want_off = true;
    } else if (strcmp(arg, "-ovtk") == 0) {
      options.want_vtk = true;
    } else if (strcmp(arg, "-finalize") == 0) {
      options.finalize = true;
    } else if (strcmp(arg, "-temp") == 0) {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') {
        fprintf(stderr, "ERROR: -temp needs a directory\n");
        exit(1);
      }
      options.temp_directory = argv[++i];
    } else if (strcmp(arg, "-buffer") == 0) {
      options.buffer_bytes = parse_buffer(i + 1 < argc ? argv[++i] : nullptr);
    } else if (strcmp(arg, "-osmc") != 0 && !parse_raster_option(argc, argv, i, options.raster)) {
      usage(1);  // -osmc is accepted and has no effect
    }
  }
}

// A named input without a box is read twice, so it must be a file that can
// be read again from its start. A pipe or device would be drained by the box
// pass and then reopened as an empty stream, so it is refused before that.
// (Standard input has no name: its reopen refuses it after the pass.)
void refuse_single_pass_input(const SPreadOpener& opener) {
  if (!opener.file_name || opener.can_reread()) return;
  fprintf(stderr,
          "ERROR: input '%s' is not a regular file and cannot be read twice for its bounding "
          "box\n",
          opener.file_name->c_str());
  exit(1);
}

void ensure_bounding_box(SPreader& reader, SPreadOpener& opener) {
  if (has_box_of_datatype(reader)) return;
  refuse_single_pass_input(opener);
  fprintf(stderr, "compute bounding box ...\n");
  if (reader.compute_bounding_box() && !opener.reopen(&reader)) exit(1);
}

void warn_unfinalized(const SPreader& reader) {
  switch (reader.finalizemethod) {
    case SP_QUAD_TREE:
      return;
    case SP_NONE:
      fprintf(stderr, "WARNING: it seems points are not spatially finalized.\n");
      break;
    case SP_OCT_TREE:
      fprintf(stderr,
              "WARNING: points are not spatially finalized in a 2D quadtree but in a 3D octtree.\n");
      break;
    default:
      fprintf(stderr, "WARNING: points are spatially finalized in an unknown manner.\n");
      break;
  }
}

void check_datatype(const SPreader& reader) {
  if (reader.datatype != SP_FLOAT && reader.datatype != SP_DOUBLE) {
    fprintf(stderr, "ERROR: processing points of datatype %d not implemented\n", reader.datatype);
    exit(1);
  }
}

void check_datatype_and_box(const SPreader& reader) {
  check_datatype(reader);
  if (!reader.bb_min_f || !reader.bb_max_f) {
    fprintf(stderr, "ERROR: points have no single-precision bounding box.\n");
    exit(1);
  }
}

// Writing a mesh over the input would destroy it (and, read while written,
// garble the mesh): refused when the output, named or standard output, is
// the same regular file as the input, whatever links lead to either.
void refuse_output_over_input(const Options& options) {
  struct stat input, output;
  const SPreadOpener& opener = *options.opener;
  const bool have_input = opener.file_name ? stat(opener.file_name->c_str(), &input) == 0
                                           : fstat(STDIN_FILENO, &input) == 0;
  const bool have_output = options.output ? stat(options.output, &output) == 0
                                          : fstat(STDOUT_FILENO, &output) == 0;
  if (!have_input || !have_output || !S_ISREG(input.st_mode) || !S_ISREG(output.st_mode)) return;
  if (input.st_dev != output.st_dev || input.st_ino != output.st_ino) return;
  if (options.output) {
    fprintf(stderr, "ERROR: output file '%s' is the input file\n", options.output);
  } else {
    fprintf(stderr, "ERROR: standard output is the input file\n");
  }
  exit(1);
}

// Reads an unfinalized stream through once and hands back a reader that
// presents it finalized, with the box (and, when the stream does not fix
// one, the offset) of all its points.
std::unique_ptr<SPreader> finalize_stream(std::unique_ptr<SPreader> reader,
                                          const Options& options) {
  check_datatype(*reader);
  auto finalized = std::make_unique<SPreadAsFinalized>();
  finalized->open(std::move(reader), options.temp_directory, options.buffer_bytes);
  return finalized;
}

// With -finalize an unfinalized stream is wrapped (and read once); any
// other stream takes the ordinary route: bounding-box pass when needed.
void prepare_stream(std::unique_ptr<SPreader>& reader, SPreadOpener& opener,
                    const Options& options) {
  if (options.finalize && reader->finalizemethod != SP_QUAD_TREE) {
    reader = finalize_stream(std::move(reader), options);
  } else {
    if (options.finalize && options.verbose) {
      fprintf(stderr, "INFO: the stream is already finalized in a quadtree; -finalize leaves it as it is.\n");
    }
    ensure_bounding_box(*reader, opener);
    warn_unfinalized(*reader);
  }
  check_datatype_and_box(*reader);
  if (reader->finalizemethod != SP_QUAD_TREE) {
    fprintf(stderr, "INFO: with -finalize the stream is finalized on the fly, in bounded memory.\n");
  }
}

template <typename Writer>
std::unique_ptr<SMwriter> open_writer(FILE* file) {
  auto writer = std::make_unique<Writer>();
  writer->open(file);
  return writer;
}

// The first match wins: a flag beats a later file-name match, an earlier
// file-name match beats a later flag. Only the file's own name counts, not
// the directories it lies in. The raster outputs come last.
std::unique_ptr<SMwriter> create_writer(const Options& options, const SPreader& reader) {
  const char* name = options.output ? last_path_component(options.output) : "";
  const auto wants = [&](bool flag, const char* extension) {
    return flag || strstr(name, extension) != nullptr;
  };
  struct Choice {
    bool chosen;
    const char* mode;
    std::unique_ptr<SMwriter> (*open)(FILE*);
  };
  const Choice choices[] = {
      {wants(options.want_sma, ".sma"), "w", open_writer<SMwriter_sma>},
      {wants(options.want_smb, ".smb"), "wb", open_writer<SMwriter_smb>},
      {wants(options.want_off, ".off"), "w", open_writer<SMwriter_off>},
      {wants(options.want_vtk, ".vtk"), "w", open_writer<SMwriter_vtk>},
  };
  for (const Choice& choice : choices) {
    if (!choice.chosen) continue;
    refuse_output_over_input(options);
    if (!options.output) return choice.open(stdout);
    FILE* file = LASfopen(options.output, choice.mode);
    if (!file) {
      fprintf(stderr, "ERROR: cannot open file '%s' for write.\n", options.output);
      exit(1);
    }
    std::unique_ptr<SMwriter> writer = choice.open(file);
    writer->set_output_path(options.output);
    return writer;
  }
  const RasterFormat raster = chosen_raster_format(options.raster, name);
  if (raster != RasterFormat::NONE) {
    refuse_output_over_input(options);
    double box_min[2], box_max[2];  // true coordinates
    for (int i = 0; i < 2; i++) {
      const double offset = reader.offset_d ? reader.offset_d[i] : 0.0;
      box_min[i] = reader.bb_min_f[i] + offset;
      box_max[i] = reader.bb_max_f[i] + offset;
    }
    return create_raster_writer(raster, options.output, options.raster, box_min, box_max,
                                reader.npoints, options.verbose);
  }
  fprintf(stderr, "producing no output.\n");
  return std::make_unique<SMwriter_nil>();
}

void warn_unknown_event(int event, const SPreader& reader) {
  fprintf(stderr, "WARNING: unknown event %d at p_count %" PRId64 "\n", event, reader.p_count);
}

// Reads up to the input's first point, so that an input without a single
// point is refused before the output is created. The cells finalized before
// that point are kept in `early_cells`, to be handed on in their order.
bool read_to_first_point(SPreader& reader, std::vector<int>& early_cells) {
  for (int event; (event = reader.read_event()) != 0;) {
    if (event == 1) return true;
    if (event == 2) {
      early_cells.push_back(reader.final_idx);
    } else {
      warn_unknown_event(event, reader);
    }
  }
  return false;
}

// With -finalize, waiting points may go to a temporary file while the mesh
// is being written; a failure there ends the run, and the partial mesh must
// not stay behind looking complete. Named here until the run has finished.
std::string partial_output;

void remove_partial_output() {
  if (!partial_output.empty()) remove(partial_output.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) usage(0);

  Options options;
  parse_input_options(argc, argv, options);
  parse_other_options(argc, argv, options);

  if (!options.opener) options.opener = std::make_unique<SPreadOpener>();
  SPreadOpener& opener = *options.opener;
  std::unique_ptr<SPreader> reader = opener.open();
  if (!reader) return 1;

  prepare_stream(reader, opener, options);
  std::vector<int> early_cells;
  if (!read_to_first_point(*reader, early_cells)) {
    fprintf(stderr, "ERROR: the input holds no point\n");
    reader->close(true);
    return 1;
  }

  std::unique_ptr<SMwriter> writer = create_writer(options, *reader);
  writer->set_nverts(reader->npoints);
  // A regular file under its own name only: `-o /dev/stdout` redirected to
  // a file must not unlink the link.
  struct stat output_status;
  if (options.finalize && options.output && lstat(options.output, &output_status) == 0 &&
      S_ISREG(output_status.st_mode)) {
    partial_output = options.output;
    atexit(remove_partial_output);
  }

  Trilace trilace;
  trilace.open(writer.get());
  const clock_t start = clock();
  if (reader->offset_d) trilace.set_offset(reader->offset_d.get());
  feed_boundingbox(*reader, trilace);
  for (const int cell : early_cells) trilace.write_finalize_cell(cell);
  feed_point(*reader, trilace);

  // Only a person watching a terminal gets the progress line; scripts see
  // the verbose lines alone.
  std::unique_ptr<Progress> progress;
  if (options.verbose && isatty(STDERR_FILENO)) {
    progress = std::make_unique<Progress>(stderr, reader->npoints);
  }
  for (int event; (event = reader->read_event()) != 0;) {
    if (event == 1) {
      feed_point(*reader, trilace);
      if (progress && (reader->p_count & (Progress::kStride - 1)) == 0) {
        progress->update(reader->p_count, writer->f_count);
      }
    } else if (event == 2) {
      trilace.write_finalize_cell(reader->final_idx);
    } else {
      warn_unknown_event(event, *reader);
    }
  }

  trilace.close(true, true);
  const clock_t end = clock();
  if (progress) progress->finish();
  if (options.verbose) {
    if (const auto* finalized = dynamic_cast<const SPreadAsFinalized*>(reader.get())) {
      finalized->report(stderr);
    }
    fprintf(stderr, "trilace: needed %g seconds\n",
            static_cast<double>(end - start) / 1000000.0);
    fprintf(stderr,
            "read %" PRId64 " points. produced TIN with %" PRId64 " vertices and %" PRId64
            " triangles\n",
            reader->p_count, writer->v_count, writer->f_count);
  }
  reader->close(true);
  reader.reset();
  writer->close(true, true);
  writer.reset();
  partial_output.clear();
  return 0;
}
