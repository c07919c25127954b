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
#include "output_format.h"
#include "progress.h"
#include "raster_options.h"
#include "smwriter.h"
#include "smwriter_off.h"
#include "smwriter_sma.h"
#include "smwriter_smb.h"
#include "smwriter_vtk.h"
#include "staged_output.h"
#include "spreadasfinalized.h"
#include "spreadopener.h"
#include "spreader.h"
#include "spfeed.h"
#include "trilace.h"

namespace {

constexpr const char* kSupportAddress = "trilace-dev@users.invalid";

// One line per option, after the usage line of -h.
constexpr const char* kOptionTable =
    "  -i FILE                   input file (without it: standard input, with -iFORMAT)\n"
    "  -iFORMAT                  input format: spa spb txt node raw_d raw_f ply shp\n"
    "  -o FILE                   output file (without it: standard output)\n"
    "  -osma -osmb -ooff -ovtk   mesh output format (else from the output name's extension)\n"
    "  -otif -oasc               raster output format: GeoTIFF, ESRI ASCII grid\n"
    "  -step S                   raster cell size (default: about one cell per point)\n"
    "  -extent X0 Y0 X1 Y1       raster extent (default: the input's bounding box)\n"
    "  -nodata V                 raster value outside the mesh (default -9999)\n"
    "  -epsg N                   GeoTIFF coordinate system, an EPSG code\n"
    "  -finalize                 finalize an unfinalized stream on the fly, in bounded memory\n"
    "  -buffer MB                with -finalize: memory for waiting points (default 768)\n"
    "  -temp DIR                 with -finalize: directory of the temporary files\n"
    "  -osmc                     accepted, no effect\n"
    "  -v, -verbose              run time and counts at the end; progress line on a terminal\n"
    "  -h, -help                 this help\n";

void print_usage_line() {
  fprintf(stderr, "trilace usage error. contact '%s'\n", kSupportAddress);
}

[[noreturn]] void usage(int status) {
  print_usage_line();
  exit(status);
}

[[noreturn]] void unknown_argument(const char* arg) {
  fprintf(stderr, "ERROR: unknown argument '%s'\n", arg);
  usage(1);
}

[[noreturn]] void help() {
  fprintf(stderr, "trilace: streaming Delaunay triangulation of point streams\n");
  print_usage_line();
  fputs(kOptionTable, stderr);
  exit(0);
}

[[noreturn]] void misuse(const char* format, const char* value) {
  fputs("ERROR: ", stderr);
  fprintf(stderr, format, value);
  fputc('\n', stderr);
  exit(1);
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
  const char* first_finalize_option = nullptr;  // -buffer or -temp, whichever came first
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
      if (!options.first_finalize_option) options.first_finalize_option = arg;
    } else if (strcmp(arg, "-buffer") == 0) {
      options.buffer_bytes = parse_buffer(i + 1 < argc ? argv[++i] : nullptr);
      if (!options.first_finalize_option) options.first_finalize_option = arg;
    } else if (strcmp(arg, "-osmc") != 0 && !parse_raster_option(argc, argv, i, options.raster)) {
      unknown_argument(arg);  // -osmc is accepted and has no effect
    }
  }
}

// A flag or the output's name, whichever comes first in the order of the
// formats: a flag beats a later name match, an earlier name match beats a
// later flag. Only the file's own name counts, not the directories it lies
// in.
OutputFormat chosen_format(const Options& options) {
  const OutputFormat named = options.output ? format_named_by(last_path_component(options.output))
                                            : OutputFormat::NONE;
  const struct {
    bool flag;
    OutputFormat format;
  } order[] = {
      {options.want_sma, OutputFormat::SMA},
      {options.want_smb, OutputFormat::SMB},
      {options.want_off, OutputFormat::OFF},
      {options.want_vtk, OutputFormat::VTK},
      {options.raster.want_tif, OutputFormat::TIF},
      {options.raster.want_asc, OutputFormat::ASC},
  };
  for (const auto& entry : order) {
    if (entry.flag || entry.format == named) return entry.format;
  }
  return OutputFormat::NONE;
}

bool is_raster(OutputFormat format) {
  return format == OutputFormat::TIF || format == OutputFormat::ASC;
}

// Options that would do nothing are refused before anything is read. Only
// a run without a name and without a flag writes nothing (for timing).
void refuse_options_without_effect(const Options& options, OutputFormat format) {
  if (options.output && format == OutputFormat::NONE) {
    fprintf(stderr, "ERROR: cannot tell the output format of '%s': give one of %s\n",
            options.output, output_format_list());
    exit(1);
  }
  if (options.first_finalize_option && !options.finalize) {
    misuse("%s works only with -finalize", options.first_finalize_option);
  }
  if (options.raster.first_value_option && !is_raster(format)) {
    misuse("%s needs a raster output (-otif, -oasc, or an output named .tif or .asc)",
           options.raster.first_value_option);
  }
}

// An input without a box is read twice, so it must be a file that can be
// read again from its start. Standard input, a pipe or a device would be
// drained by the box pass, so each is refused before that.
void refuse_single_pass_input(const SPreadOpener& opener) {
  if (!opener.file_name) {
    fprintf(stderr,
            "ERROR: standard input has no bounding box and cannot be read twice for one; "
            "-finalize reads it once and needs none\n");
    exit(1);
  }
  if (opener.can_reread()) return;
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
// one, the offset) of all its points. A -buffer too small for the planned
// tree is raised, with a warning.
std::unique_ptr<SPreader> finalize_stream(std::unique_ptr<SPreader> reader,
                                          const Options& options) {
  check_datatype(*reader);
  auto finalized = std::make_unique<SPreadAsFinalized>();
  finalized->open(std::move(reader), options.temp_directory, options.buffer_bytes);
  const uint64_t smallest = finalized->smallest_sound_budget();
  if (options.buffer_bytes < smallest) {
    fprintf(stderr,
            "WARNING: -buffer %.3g MB holds less than a block for each of the %" PRIu64
            " finalization leaves; raised to %.3g MB\n",
            static_cast<double>(options.buffer_bytes) / 1048576.0, finalized->leaf_count(),
            static_cast<double>(smallest) / 1048576.0);
    finalized->raise_budget(smallest);
  }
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

// Creates the writer of `format` on the output: standard output, or the
// file `staged` says to write (the target's temporary name, or the target).
std::unique_ptr<SMwriter> create_writer(const Options& options, OutputFormat format,
                                        const SPreader& reader, const StagedOutput& staged) {
  if (is_raster(format)) {
    double box_min[2], box_max[2];  // true coordinates
    for (int i = 0; i < 2; i++) {
      const double offset = reader.offset_d ? reader.offset_d[i] : 0.0;
      box_min[i] = reader.bb_min_f[i] + offset;
      box_max[i] = reader.bb_max_f[i] + offset;
    }
    return create_raster_writer(format, options.output, staged.file(), options.raster, box_min,
                                box_max, reader.npoints, options.verbose);
  }
  struct Mesh {
    OutputFormat format;
    const char* mode;
    std::unique_ptr<SMwriter> (*open)(FILE*);
  };
  static const Mesh kMeshes[] = {
      {OutputFormat::SMA, "w", open_writer<SMwriter_sma>},
      {OutputFormat::SMB, "wb", open_writer<SMwriter_smb>},
      {OutputFormat::OFF, "w", open_writer<SMwriter_off>},
      {OutputFormat::VTK, "w", open_writer<SMwriter_vtk>},
  };
  for (const Mesh& mesh : kMeshes) {
    if (mesh.format != format) continue;
    if (!options.output) return mesh.open(stdout);
    FILE* file = LASfopen(staged.file(), mesh.mode);
    if (!file) {
      fprintf(stderr, "ERROR: cannot open file '%s' for write.\n", options.output);
      exit(1);
    }
    std::unique_ptr<SMwriter> writer = mesh.open(file);
    writer->set_output_path(options.output);
    return writer;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc == 1) usage(0);

  Options options;
  parse_input_options(argc, argv, options);
  parse_other_options(argc, argv, options);
  const OutputFormat format = chosen_format(options);
  refuse_options_without_effect(options, format);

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

  if (format != OutputFormat::NONE) refuse_output_over_input(options);
  // Until the commit at the end, a named output grows under a temporary
  // name that any failure or signal removes.
  StagedOutput staged(options.output);
  std::unique_ptr<SMwriter> writer = create_writer(options, format, *reader, staged);
  writer->set_nverts(reader->npoints);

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
  staged.commit();
  return 0;
}
