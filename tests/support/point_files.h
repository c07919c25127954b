// A point set as the bytes of each unfinalized file format the tool reads,
// for suites that run the same points through every reader. Text formats
// carry every float exactly (17 significant digits), so readers that parse
// doubles get the float itself.
#ifndef TRILACE_TEST_POINT_FILES_H
#define TRILACE_TEST_POINT_FILES_H

#include <string>
#include <vector>

#include "streamgen.h"

namespace point_files {

using streamgen::Point;

// The shortest "%.17g" text of the float's exact value.
std::string number(float value);

std::string as_text(const std::vector<Point>& points);  // "x y z" lines
std::string as_node(const std::vector<Point>& points);  // NODE, 2 dimensions, no attributes
std::string as_raw(const std::vector<Point>& points);   // little-endian float triples
std::string as_ply(const std::vector<Point>& points);   // ASCII PLY, float x y z
std::string as_shp(const std::vector<Point>& points);   // a shapefile of PointZ shapes
// An SPA or SPB stream in random order, finalized at level 5 or not.
std::string as_stream(const std::vector<Point>& points, streamgen::Format format, bool finalize);

}  // namespace point_files

#endif
