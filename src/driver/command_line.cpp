/*
 * Parses argv in one pass against the kOptions table. Each word is looked up with matches, the
 * words it takes are gathered into a null-terminated array, and the row's take function stores
 * them in Options while a Walk records the first mistake. Nothing exits during the walk.
 * Afterwards parse_command_line decides in a fixed order: help first, then a missing name after -i
 * or -o, then the first ERROR line. The same table prints the help text, so each row serves both
 * the parse and -h.
 */
#include "command_line.h"

#include <sched.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lasmessage.h"
#include "spreadasfinalized.h"

namespace {

constexpr const char* kSupportAddress = "trilace-dev@users.invalid";

// How the walk left the command line: fine, or the first mistake in it.
struct Walk {
  bool help = false;
  bool usage_error = false;  // a name missing after -i or -o: the usage line alone
  std::string error;         // the first ERROR line, without its newline

  void fail(const std::string& line) {
    // Only the first mistake is kept, and none once a missing name has been seen, because that
    // case prints the usage line alone.
    if (!usage_error && error.empty()) error = line;
  }
  void missing_name() {
    // A missing name counts only if no ERROR line came before it; after it, fail ignores every
    // later mistake.
    if (error.empty()) usage_error = true;
  }
};

// The whole of `text` as a finite number.
bool parse_number(const char* text, double& value) {
  // A value missing past the end of the line arrives as null and is refused like an empty word.
  if (text == nullptr || *text == '\0') return false;
  char* end = nullptr;
  // Clearing errno first lets an ERANGE from strtod be told apart from a stale value; "1e999" sets
  // ERANGE and is refused.
  errno = 0;
  value = strtod(text, &end);
  // Trailing text is refused: for "12abc", end stops at 'a'. "inf" and "nan" parse but fail
  // isfinite.
  return *end == '\0' && errno == 0 && std::isfinite(value);
}

// A number for option `name` that must pass `fits`; otherwise one line
// "ERROR: <name> needs <what>" and false.
template <typename Fits>
bool take_number(Walk& walk, const char* name, const char* text, const char* what, Fits fits,
                 double& value) {
  if (parse_number(text, value) && fits(value)) return true;
  // For example "-step needs a positive cell size"; the option's own spelling comes first.
  walk.fail(std::string(name) + " needs " + what);
  return false;
}

const char* const kClassList = " needs a comma-separated list of classes from 0 to 255";

void remember(const char*& first, const char* name) {
  if (first == nullptr) first = name;
}

using Take = void (*)(Options& options, Walk& walk, const char* name, char* const* values);

// An option that takes the word after it and every following word up to
// the next one that begins with '-'.
constexpr int kWordsUpToNextOption = -1;

struct OptionRow {
  const char* names;     // its spellings, blank-separated; one ending in '*' takes any suffix
  const char* shown;     // how -h lists it
  int values;            // words it takes after it, or kWordsUpToNextOption
  const char* help;
  Take take;
};

void flag_output(Options& options, Walk&, const char* name, char* const*) {
  size_t count;
  // The difference of the two pointers is the output row's index, and that bit of output_flags
  // marks its flag as given.
  options.output_flags |= 1u << (output_row_flagged(name) - output_rows(&count));
}

SPreadOpener& opener_of(Options& options) {
  // The opener is made on demand by whichever of -i and -iFORMAT comes first, so both set up the
  // same one.
  if (!options.opener) options.opener = std::make_unique<SPreadOpener>();
  return *options.opener;
}

const OptionRow kOptions[] = {
    {"-i", "-i FILE ...", kWordsUpToNextOption,
     "input files, read in order as one stream (without: standard input, with -iFORMAT)",
     [](Options& o, Walk& w, const char*, char* const* v) {
       if (v[0] == nullptr) return w.missing_name();
       // Only the first name of the first -i goes to the opener; every name, of this and any later
       // -i, is appended to inputs in order.
       if (o.inputs.empty()) opener_of(o).set_file_name(v[0]);
       for (; *v != nullptr; v++) o.inputs.emplace_back(*v);
     }},
    {"-i*", "-iFORMAT", 0, "input format: spa spb txt node raw_d raw_f ply shp las",
     [](Options& o, Walk&, const char* name, char* const*) {
       // name + 2 skips "-i", so "-ilas" sets the format "las".
       opener_of(o).set_file_format(name + 2);
     }},
    {"-o", "-o FILE", 1, "output file (without it: standard output)",
     [](Options& o, Walk& w, const char*, char* const* v) {
       if (v[0] == nullptr) return w.missing_name();
       o.output = v[0];
     }},
    {"-osma -osmb -ooff -ovtk", "-osma -osmb -ooff -ovtk", 0,
     "mesh output format (else from the output name's extension)", flag_output},
    {"-otif -oasc", "-otif -oasc", 0, "raster output format: GeoTIFF, ESRI ASCII grid",
     flag_output},
    {"-oply", "-oply", 0, "PLY mesh output (binary little-endian)", flag_output},
    {"-ascii", "-ascii", 0, "with a PLY output: ASCII PLY",
     [](Options& o, Walk&, const char*, char* const*) { o.ascii = true; }},
    {"-step", "-step S", 1, "raster cell size (default: about one cell per point)",
     [](Options& o, Walk& w, const char* name, char* const* v) {
       remember(o.first_raster_option, name);
       double step;
       if (take_number(w, name, v[0], "a positive cell size", [](double x) { return x > 0; }, step)) {
         o.raster.step = step;
       }
     }},
    {"-extent", "-extent X0 Y0 X1 Y1", 4, "raster extent (default: the input's bounding box)",
     [](Options& o, Walk& w, const char* name, char* const* v) {
       remember(o.first_raster_option, name);
       const char* what = "four numbers xmin ymin xmax ymax with xmin < xmax and ymin < ymax";
       double* e = o.raster.extent;
       for (int k = 0; k < 4; k++) {
         // The four words are first checked only as numbers, each written into the extent as it
         // passes. The order is checked once all four are in: "0 0 10 10" passes, but "10 0 0 10"
         // fails xmin < xmax, and has_extent stays false.
         if (!take_number(w, name, v[k], what, [](double) { return true; }, e[k])) return;
       }
       if (!(e[0] < e[2] && e[1] < e[3])) return w.fail(std::string(name) + " needs " + what);
       o.raster.has_extent = true;
     }},
    {"-nodata", "-nodata V", 1, "raster value outside the mesh (default -9999)",
     [](Options& o, Walk& w, const char* name, char* const* v) {
       remember(o.first_raster_option, name);
       double nodata;
       if (take_number(w, name, v[0], "a finite number within the float range",
                       [](double x) { return std::fabs(x) <= FLT_MAX; }, nodata)) {
         o.raster.nodata = static_cast<float>(nodata);
       }
     }},
    {"-epsg", "-epsg N", 1, "GeoTIFF coordinate system, an EPSG code",
     [](Options& o, Walk& w, const char* name, char* const* v) {
       remember(o.first_raster_option, name);
       double code;
       if (take_number(w, name, v[0], "a whole EPSG code from 1 to 32766",
                       [](double x) { return x == std::floor(x) && x >= 1 && x <= 32766; }, code)) {
         o.raster.epsg = static_cast<int>(code);
       }
     }},
    {"-class", "-class LIST", 1, "LAS: keep only these classes, e.g. 2 or 2,9",
     [](Options& o, Walk& w, const char* name, char* const* v) {
       remember(o.first_las_option, name);
       if (!o.las_filter.keep_only(v[0])) w.fail(std::string(name) + kClassList);
     }},
    {"-drop-class", "-drop-class LIST", 1, "LAS: drop these classes, e.g. 7,18",
     [](Options& o, Walk& w, const char* name, char* const* v) {
       remember(o.first_las_option, name);
       if (!o.las_filter.drop(v[0])) w.fail(std::string(name) + kClassList);
     }},
    {"-keep-withheld", "-keep-withheld", 0, "LAS: keep the points flagged withheld",
     [](Options& o, Walk&, const char* name, char* const*) {
       remember(o.first_las_option, name);
       o.las_filter.keep_withheld();
     }},
    {"-max-edge", "-max-edge L", 1, "leave out triangles with an edge longer than L",
     [](Options& o, Walk& w, const char* name, char* const* v) {
       // The length is parsed straight into max_edge; when the check fails, the ERROR line ends
       // the run before the value is used.
       take_number(w, name, v[0], "a positive length", [](double x) { return x > 0; }, o.max_edge);
     }},
    {"-finalize", "-finalize", 0, "finalize an unfinalized stream on the fly, in bounded memory",
     [](Options& o, Walk&, const char*, char* const*) { o.finalize = true; }},
    {"-buffer", "-buffer MB", 1, "with -finalize: memory for waiting points (default 768)",
     [](Options& o, Walk& w, const char* name, char* const* v) {
       o.buffer_given = true;
       double megabytes;
       if (take_number(w, name, v[0], "a positive number of megabytes",
                       [](double x) { return x > 0 && x <= 1e12; }, megabytes)) {
         // For example 0.5 MB gives 524288 bytes. Anything under one byte becomes 1, and the 1e12
         // MB limit keeps the product within uint64_t.
         const double bytes = megabytes * 1048576.0;
         o.buffer_bytes = bytes < 1.0 ? 1 : static_cast<uint64_t>(bytes);
       }
     }},
    {"-temp", "-temp DIR", 1, "directory of the temporary files (-finalize, OFF, VTK, PLY, rasters)",
     [](Options& o, Walk& w, const char* name, char* const* v) {
       o.temp_given = true;
       // An empty word is refused as well as a missing one.
       if (v[0] == nullptr || v[0][0] == '\0') return w.fail(std::string(name) + " needs a directory");
       o.temp_directory = v[0];
     }},
    {"-threads", "-threads N", 1, "threads of the run (default: the cores it may use)",
     [](Options& o, Walk& w, const char* name, char* const* v) {
       double threads;
       if (take_number(w, name, v[0], "a whole number of threads from 1 to 1024",
                       [](double x) { return x == std::floor(x) && x >= 1 && x <= 1024; },
                       threads)) {
         o.threads = static_cast<unsigned>(threads);
       }
     }},
    {"-osmc", "-osmc", 0, "accepted, no effect", [](Options&, Walk&, const char*, char* const*) {}},
    {"-v -verbose", "-v, -verbose", 0,
     "run time and counts at the end; progress line on a terminal",
     [](Options& o, Walk&, const char*, char* const*) {
       // Raises the message level as well as setting the flag, so library messages at VERBOSE are
       // shown too.
       set_message_log_level(VERBOSE);
       o.verbose = true;
     }},
    {"-h -help", "-h, -help", 0, "this help", [](Options&, Walk& w, const char*, char* const*) {
       w.help = true;
     }},
};

// Whether `arg` is one of the blank-separated `names`.
bool matches(const char* names, const char* arg) {
  for (const char* name = names; *name != '\0';) {
    const size_t length = strcspn(name, " ");
    // A spelling ending in '*' matches any word that starts with the part before the star and goes
    // on after it. So "-i*" takes "-ilas" but not "-i" itself, which only the plain "-i" row
    // matches.
    const bool any_suffix = name[length - 1] == '*';
    const size_t fixed = any_suffix ? length - 1 : length;
    if (strncmp(arg, name, fixed) == 0 && (any_suffix ? arg[fixed] != '\0' : arg[fixed] == '\0')) {
      return true;
    }
    name += length;
    // Skips the blanks between spellings, ready for the next one.
    name += strspn(name, " ");
  }
  return false;
}

const OptionRow* option_named(const char* arg) {
  for (const OptionRow& row : kOptions) {
    // The first matching row in table order wins.
    if (matches(row.names, arg)) return &row;
  }
  return nullptr;
}

bool is_help(const char* word) { return strcmp(word, "-h") == 0 || strcmp(word, "-help") == 0; }

void print_usage_line() {
  fprintf(stderr, "trilace usage error. contact '%s'\n", kSupportAddress);
}

[[noreturn]] void help() {
  fprintf(stderr, "trilace: streaming Delaunay triangulation of point streams\n");
  print_usage_line();
  for (const OptionRow& row : kOptions) {
    fprintf(stderr, "  %-25s %s\n", row.shown, row.help);
  }
  // Exits 0 without printing any ERROR line the walk may also have collected.
  exit(0);
}

}  // namespace

void usage(int status) {
  print_usage_line();
  exit(status);
}

unsigned usable_cores() {
  cpu_set_t cores;
  // If the affinity cannot be read, the run counts one core.
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  const int count = CPU_COUNT(&cores);
  // The count is clamped to 1..1024, the same range -threads accepts.
  return count < 1 ? 1 : count > 1024 ? 1024 : static_cast<unsigned>(count);
}

Options parse_command_line(int argc, char** argv) {
  Options options;
  // buffer_bytes has no initializer in Options, so the default budget is set here before any
  // -buffer replaces it.
  options.buffer_bytes = SPreadAsFinalized::kDefaultBudget;
  Walk walk;
  for (int i = 1; i < argc; i++) {
    const char* arg = argv[i];
    const OptionRow* row = option_named(arg);
    if (row == nullptr) {
      walk.fail(std::string("unknown argument '") + arg + "'");
      // The walk goes on after an unknown word, so that a later -h still gives help.
      continue;
    }
    // The words it takes, then a null; those beyond the end of the line are null.
    std::vector<char*> values;
    if (row->values == kWordsUpToNextOption) {
      // -i takes the next word whatever it is, so "-i -x" names the file "-x". Then it takes each
      // following word until one begins with '-'.
      if (i + 1 < argc) values.push_back(argv[++i]);
      while (i + 1 < argc && argv[i + 1][0] != '-') values.push_back(argv[++i]);
    } else {
      // Words past the end of argv become null and i stops at the last word. For example, a final
      // "-extent 1 2" yields 1, 2, null, null, and the row reports the missing values itself.
      for (int k = 0; k < row->values; k++) values.push_back(i + 1 < argc ? argv[++i] : nullptr);
    }
    values.push_back(nullptr);
    // Any word but an input's file name may ask for help.
    if (strcmp(arg, "-i") != 0) {
      for (int k = 0; k < row->values; k++) {
        // Any taken word equal to -h or -help turns on help, as in "-o -h". The -i row, with its
        // negative count, is skipped here as well.
        if (values[k] != nullptr && is_help(values[k])) walk.help = true;
      }
    }
    // take is called even after a mistake, so later rows still store their values, but Walk keeps
    // only the first mistake.
    row->take(options, walk, arg, values.data());
  }
  // Help is checked first so that it wins over any mistake, even one before it.
  if (walk.help) help();
  if (walk.usage_error) usage(1);
  if (!walk.error.empty()) {
    fprintf(stderr, "ERROR: %s\n", walk.error.c_str());
    // Only an unknown word adds the usage line, printed after its ERROR line.
    if (walk.error.rfind("unknown argument", 0) == 0) print_usage_line();
    exit(1);
  }
  return options;
}
