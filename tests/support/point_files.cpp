/*
 * Turns one point list into the bytes of each input format. The text forms print every float
 * through number. RAW packs float triples with a streamgen ByteEncoder, and PLY wraps the text
 * lines in an ASCII header. The shapefile goes through shapefile_encoder with one record per
 * point, and SPA and SPB streams come from streamgen. The functions share no state.
 */
#include "point_files.h"

#include <cstdio>

#include "shapefile_encoder.h"

namespace point_files {

std::string number(float value) {
  char text[40];
  // Widening to double and printing 17 significant digits gives text that parses back as a double
  // to exactly the float's value; for example, 0.1f prints as 0.10000000149011612.
  snprintf(text, sizeof text, "%.17g", static_cast<double>(value));
  return text;
}

std::string as_text(const std::vector<Point>& points) {
  std::string text;
  for (const Point& p : points) text += number(p.x) + " " + number(p.y) + " " + number(p.z) + "\n";
  return text;
}

std::string as_node(const std::vector<Point>& points) {
  // Nodes are numbered from 1 (i + 1), and each line carries x, y and then z.
  std::string text = std::to_string(points.size()) + " 2 0\n";
  for (size_t i = 0; i < points.size(); i++) {
    text += std::to_string(i + 1) + " " + number(points[i].x) + " " + number(points[i].y) + " " +
            number(points[i].z) + "\n";
  }
  return text;
}

std::string as_raw(const std::vector<Point>& points) {
  streamgen::ByteEncoder bytes(false);
  for (const Point& p : points) {
    bytes.put_float(p.x);
    bytes.put_float(p.y);
    bytes.put_float(p.z);
  }
  return bytes.bytes();
}

std::string as_ply(const std::vector<Point>& points) {
  return "ply\nformat ascii 1.0\nelement vertex " + std::to_string(points.size()) +
         "\nproperty float x\nproperty float y\nproperty float z\nend_header\n" + as_text(points);
}

std::string as_shp(const std::vector<Point>& points) {
  std::vector<shapefile_encoder::Shape> shapes;
  // Each point becomes its own type-11 record holding that one point with m = 0, and the file's
  // type is 11 as well.
  for (const Point& p : points) shapes.push_back({11, {{p.x, p.y, p.z, 0}}});
  return shapefile_encoder::file(11, shapes);
}

std::string as_stream(const std::vector<Point>& points, streamgen::Format format, bool finalize) {
  streamgen::Options options;
  options.format = format;
  options.level = 5;
  options.finalize = finalize;
  // The order is random but seeded with a fixed 8, while level 5 is the finalization level used
  // when finalize is set.
  options.order = streamgen::Order::RANDOM;
  options.seed = 8;
  return streamgen::encode_stream(points, options);
}

}  // namespace point_files
