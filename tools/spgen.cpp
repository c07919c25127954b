// spgen: writes a finalized SPA or SPB point stream for testing trilace.
// Points come from a text file of "x y z" lines or from a generator; with
// -perleaf the stream is generated leaf by leaf in constant memory, so it may
// be of any size.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "streamgen.h"

namespace {

const char* const kUsage =
    "usage: spgen (-i points.txt | -uniform N | -grid N | -clustered N | -perleaf K) [-seed S]\n"
    "             [-f spa|spb-le|spb-be] [-level L] [-order row|z|random] [-none]\n"
    "             [-comment WORD] [-bb min_x min_y min_z max_x max_y max_z] [-o output]\n"
    "  points.txt holds one \"x y z\" per line; blank lines and lines starting with # are skipped.\n"
    "  Defaults: -f spa -level 3 -order z -seed 1, the points' bounding box, standard output.\n"
    "  -perleaf K: K uniform points in every leaf of the level, written leaf by leaf in constant\n"
    "  memory (SPB, default spb-le; order row or z; default box 0 0 0 1000 1000 100).\n";

[[noreturn]] void usage_error(const char* what, const char* value) {
  if (value) {
    fprintf(stderr, "ERROR: %s '%s'\n%s", what, value, kUsage);
  } else {
    fprintf(stderr, "ERROR: %s\n%s", what, kUsage);
  }
  exit(1);
}

long parse_int(const char* text, long low, long high) {
  if (!text) usage_error("missing number", nullptr);
  char* end = nullptr;
  errno = 0;
  const long value = strtol(text, &end, 10);
  if (*end != '\0' || end == text || errno != 0 || value < low || value > high) {
    usage_error("bad number", text);
  }
  return value;
}

float parse_float(const char* text) {
  char* end = nullptr;
  const float value = strtof(text, &end);
  if (end == text || *end != '\0') usage_error("bad coordinate", text);
  return value;
}

bool read_points(const char* path, std::vector<streamgen::Point>& points) {
  FILE* file = fopen(path, "r");
  if (!file) {
    fprintf(stderr, "ERROR: cannot open '%s'\n", path);
    return false;
  }
  char line[512];
  bool ok = true;
  for (int number = 1; ok && fgets(line, sizeof line, file); number++) {
    const char* first = line + strspn(line, " \t\r\n");
    if (*first == '\0' || *first == '#') continue;
    streamgen::Point p;
    ok = sscanf(first, "%f %f %f", &p.x, &p.y, &p.z) == 3;
    if (ok) {
      points.push_back(p);
    } else {
      fprintf(stderr, "ERROR: line %d of '%s' is not \"x y z\"\n", number, path);
    }
  }
  fclose(file);
  return ok;
}

bool write_all(const char* path, const std::string& bytes) {
  FILE* file = path ? fopen(path, "wb") : stdout;
  if (!file) {
    fprintf(stderr, "ERROR: cannot create '%s'\n", path);
    return false;
  }
  bool ok = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  ok = (path ? fclose(file) : fflush(file)) == 0 && ok;
  if (!ok) fprintf(stderr, "ERROR: cannot write '%s'\n", path ? path : "standard output");
  return ok;
}

bool write_leaf_stream(const char* path, const streamgen::Options& options, long per_leaf,
                       bool format_given) {
  streamgen::LeafStream stream;
  stream.options = options;
  stream.per_leaf = per_leaf;
  if (options.has_box) stream.box = options.box;
  if (!format_given) stream.options.format = streamgen::Format::SPB_LE;
  if (stream.options.format == streamgen::Format::SPA) usage_error("-perleaf writes SPB", nullptr);
  if (options.order == streamgen::Order::RANDOM) {
    usage_error("-perleaf needs order row or z", nullptr);
  }
  if (!options.finalize) usage_error("-perleaf writes a finalized stream", nullptr);
  FILE* file = path ? fopen(path, "wb") : stdout;
  if (!file) {
    fprintf(stderr, "ERROR: cannot create '%s'\n", path);
    return false;
  }
  bool ok = streamgen::write_leaf_stream(file, stream);
  ok = (path ? fclose(file) : fflush(file)) == 0 && ok;
  if (!ok) fprintf(stderr, "ERROR: cannot write '%s'\n", path ? path : "standard output");
  return ok;
}

}  // namespace

int main(int argc, char* argv[]) {
  streamgen::Options options;
  const char* input = nullptr;
  const char* output = nullptr;
  bool generate = false;
  streamgen::Distribution distribution = streamgen::Distribution::UNIFORM;
  long count = 0;
  long per_leaf = 0;
  bool format_given = false;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    const char* value = (i + 1 < argc) ? argv[i + 1] : nullptr;
    if (arg == "-i" && value) {
      input = argv[++i];
    } else if ((arg == "-uniform" || arg == "-grid" || arg == "-clustered") && value) {
      generate = true;
      distribution = arg == "-grid"    ? streamgen::Distribution::GRID
                     : arg == "-clustered" ? streamgen::Distribution::CLUSTERED
                                           : streamgen::Distribution::UNIFORM;
      count = parse_int(argv[++i], 0, 100000000);
    } else if (arg == "-perleaf") {
      per_leaf = parse_int(value, 1, 2147483647L);
      i++;
    } else if (arg == "-seed") {
      options.seed = static_cast<uint32_t>(parse_int(value, 0, 4294967295L));
      i++;
    } else if (arg == "-f" && value) {
      format_given = true;
      const std::string format = argv[++i];
      if (format == "spa") {
        options.format = streamgen::Format::SPA;
      } else if (format == "spb-le") {
        options.format = streamgen::Format::SPB_LE;
      } else if (format == "spb-be") {
        options.format = streamgen::Format::SPB_BE;
      } else {
        usage_error("unknown format", value);
      }
    } else if (arg == "-level") {
      options.level = static_cast<int>(parse_int(value, 0, streamgen::kMaxLevel));
      i++;
    } else if (arg == "-order" && value) {
      const std::string order = argv[++i];
      if (order == "row") {
        options.order = streamgen::Order::ROW;
      } else if (order == "z") {
        options.order = streamgen::Order::Z;
      } else if (order == "random") {
        options.order = streamgen::Order::RANDOM;
      } else {
        usage_error("unknown order", value);
      }
    } else if (arg == "-none") {
      options.finalize = false;
    } else if (arg == "-comment" && value) {
      options.has_comment = true;
      options.comment = argv[++i];
    } else if (arg == "-bb" && i + 6 < argc) {
      options.has_box = true;
      for (float& v : options.box.min) v = parse_float(argv[++i]);
      for (float& v : options.box.max) v = parse_float(argv[++i]);
    } else if (arg == "-o" && value) {
      output = argv[++i];
    } else {
      usage_error("bad argument", argv[i]);
    }
  }
  if (generate + (input != nullptr) + (per_leaf > 0) != 1) {
    usage_error("give exactly one point source", nullptr);
  }
  if (per_leaf > 0) return write_leaf_stream(output, options, per_leaf, format_given) ? 0 : 1;

  std::vector<streamgen::Point> points;
  if (generate) {
    points = streamgen::generate_points(distribution, static_cast<int>(count), options.seed);
  } else if (!read_points(input, points)) {
    return 1;
  }
  return write_all(output, streamgen::encode_stream(points, options)) ? 0 : 1;
}
