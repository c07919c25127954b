// Writes the LAS fixtures that independent readers check: one file per
// version and point format, with a JSON list of the points the writer put
// in (true coordinates and class), and files with a coordinate system, with
// a JSON list of the EPSG code each must give. points.json names the
// point fixtures; node_points.json those that Node's LAS loader reads
// (versions up to 1.3, formats up to 3).
//
// Usage: las_fixtures DIR
#include <cstdio>
#include <string>
#include <vector>

#include "las_writer.h"
#include "testutil.h"

namespace {

namespace lw = las_writer;

// Builds 60 points for one minor version and point format. x, y and z are integers that
// lw::coordinate turns into true coordinates using the offsets set here. For k = 3: x = 23757 %
// 20011 = 3746, y = 314187 % 19997 = 14232, z = 93 - 500 = -407, and the class is 15. Classes stay
// below 32 for formats under 6, the narrower LAS class field, and below 64 otherwise.
lw::File fixture(unsigned minor, unsigned format) {
  lw::File file;
  file.minor = minor;
  file.format = format;
  file.offset[0] = 430000.0;
  file.offset[1] = 5400000.0;
  file.offset[2] = 200.0;
  file.extra_bytes = format % 2 == 0 ? 4 : 0;
  file.stray_bytes = format == 4 ? 0 : 2;
  for (int k = 0; k < 60; k++) {
    lw::Point p;
    p.x = (k * 7919) % 20011;
    p.y = (k * 104729) % 19997;
    p.z = (k * 31) % 1000 - 500;
    p.classification = static_cast<uint8_t>(format >= 6 ? (k * 5) % 64 : (k * 5) % 32);
    file.points.push_back(p);
  }
  return file;
}

// Writes one [x, y, z, class] item per point. %.17g gives each double enough digits to read back
// as the same value. A comma goes before every item once the string holds more than the opening
// bracket.
std::string points_json(const lw::File& file) {
  std::string json = "[";
  for (const lw::Point& p : file.points) {
    char item[160];
    snprintf(item, sizeof item, "%s[%.17g,%.17g,%.17g,%u]", json.size() > 1 ? "," : "",
             lw::coordinate(file, p, 0), lw::coordinate(file, p, 1), lw::coordinate(file, p, 2),
             static_cast<unsigned>(p.classification));
    json += item;
  }
  return json + "]\n";
}

// A projected system in WKT. It is used alone and inside the compound record, and both fixtures
// expect 32633.
const char* const kUtm33 =
    "PROJCS[\"WGS 84 / UTM zone 33N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\","
    "6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],"
    "PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,"
    "AUTHORITY[\"EPSG\",\"9122\"]],AUTHORITY[\"EPSG\",\"4326\"]],PROJECTION[\"Transverse_Mercator\"],"
    "PARAMETER[\"latitude_of_origin\",0],PARAMETER[\"central_meridian\",15],"
    "PARAMETER[\"scale_factor\",0.9996],PARAMETER[\"false_easting\",500000],"
    "PARAMETER[\"false_northing\",0],UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],"
    "AXIS[\"Easting\",EAST],AXIS[\"Northing\",NORTH],AUTHORITY[\"EPSG\",\"32633\"]]";

const char* const kWgs84 =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\",6378137,298.257223563,"
    "AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,"
    "AUTHORITY[\"EPSG\",\"8901\"]],UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9122\"]],"
    "AUTHORITY[\"EPSG\",\"4326\"]]";

const char* const kEgm96 =
    "VERT_CS[\"EGM96 height\",VERT_DATUM[\"EGM96 geoid\",2005,AUTHORITY[\"EPSG\",\"5171\"]],"
    "UNIT[\"metre\",1,AUTHORITY[\"EPSG\",\"9001\"]],AXIS[\"Gravity-related height\",UP],"
    "AUTHORITY[\"EPSG\",\"5773\"]]";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: las_fixtures DIR\n");
    return 1;
  }
  const std::string dir = argv[1];
  // Each pair is {minor version, point format}. For example, {4, 10} becomes v14_format10.las with
  // v14_format10.json.
  const unsigned versions[][2] = {{0, 0}, {1, 1}, {2, 2}, {2, 3}, {3, 3}, {3, 4},  {3, 5},
                                  {4, 1}, {4, 6}, {4, 7}, {4, 8}, {4, 9}, {4, 10}};
  std::string manifest = "[", node = "[";
  for (const auto& v : versions) {
    const lw::File file = fixture(v[0], v[1]);
    const std::string name = "v1" + std::to_string(v[0]) + "_format" + std::to_string(v[1]);
    testutil::write_file(dir + "/" + name + ".las", lw::bytes(file));
    testutil::write_file(dir + "/" + name + ".json", points_json(file));
    // The manifest grows as a JSON array of quoted names, the same way as the points list.
    manifest += (manifest.size() > 1 ? ",\"" : "\"") + name + "\"";
    // Pairs such as {3, 4} or {4, 1} go only into points.json.
    if (v[0] <= 3 && v[1] <= 3) {
      node += (node.size() > 1 ? ",\"" : "\"") + name + "\"";
    }
  }
  testutil::write_file(dir + "/points.json", manifest + "]\n");
  testutil::write_file(dir + "/node_points.json", node + "]\n");

  // The coordinate systems: name, record, the EPSG code a GeoTIFF gets.
  const struct {
    const char* name;
    lw::Record record;
    int epsg;
  } systems[] = {
      {"keys_projected", lw::geokeys(32633, 0, 5773), 32633},
      {"keys_geographic", lw::geokeys(0, 4326, 0), 4326},
      {"wkt_projected", lw::wkt(kUtm33), 32633},
      {"wkt_geographic", lw::wkt(kWgs84), 4326},
      {"wkt_compound", lw::wkt(std::string("COMPD_CS[\"UTM 33N + EGM96\",") + kUtm33 + "," + kEgm96 + "]"),
       32633},
  };
  std::string crs = "[";
  for (const auto& s : systems) {
    lw::File file = fixture(4, 6);
    file.vlrs.push_back(s.record);
    const std::string name = std::string("crs_") + s.name;
    testutil::write_file(dir + "/" + name + ".las", lw::bytes(file));
    // Each crs.json item is [name, code], for example ["crs_keys_projected",32633].
    crs += (crs.size() > 1 ? "," : "") + std::string("[\"") + name + "\"," + std::to_string(s.epsg) +
           "]";
  }
  testutil::write_file(dir + "/crs.json", crs + "]\n");
  return 0;
}
