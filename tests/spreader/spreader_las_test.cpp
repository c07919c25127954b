/*
 * Tests SPreader_las against LAS files described by las_writer and turned into bytes with
 * lw::bytes. Opened feeds those bytes either as a regular file, where the count is known at open,
 * or as an in-memory stream without one. read_all collects every point as exact point_d text and
 * closes the reader, and expected_points derives the same text from lw::coordinate for the points
 * a predicate keeps. The cases cover point formats and versions, LasFilter's class lists and
 * withheld flag, the frame taken from the header box, header errors thrown as Failure, counts that
 * exceed the data, coordinate system lookup, and the single-precision warning.
 */
#include "spreader_las.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "failure.h"
#include "las_writer.h"
#include "testutil.h"

namespace {

namespace lw = las_writer;

// Points on a small survey grid far from the origin, classes 0 to 40 in
// turn, every seventh withheld; x without an offset, so its integers need
// more than a float's 24 bits.
std::vector<lw::Point> survey(size_t count) {
  // x runs from 51201000 to 51201502 as integers. That is beyond 2^24 = 16777216, so a float
  // cannot hold every value.
  std::vector<lw::Point> points;
  for (size_t k = 0; k < count; k++) {
    lw::Point p;
    p.x = static_cast<int32_t>(51201000 + (k * 37) % 503);
    p.y = static_cast<int32_t>(-2000 + (k * 91) % 499);
    p.z = static_cast<int32_t>(k % 17) - 8;
    // k % 41 gives classes 0 to 40. Classes 32 to 40 need six bits, so formats below 6 store them
    // masked (see stored_class).
    p.classification = static_cast<uint8_t>(k % 41);
    // Withheld for k = 3, 10, 17 and so on, one point in seven.
    p.withheld = k % 7 == 3;
    points.push_back(p);
  }
  return points;
}

// Only the y and z offsets are set here, leaving x's integers large.
lw::File survey_file(unsigned minor, unsigned format, size_t count = 300) {
  lw::File file;
  file.minor = minor;
  file.format = format;
  file.offset[1] = 4123000.0;
  file.offset[2] = 100.0;
  file.points = survey(count);
  return file;
}

// A point to the last bit of each double.
std::string exact_text(const double* p) {
  char text[96];
  // Seventeen significant digits read back to the same double, so equal strings mean bit-equal
  // coordinates.
  snprintf(text, sizeof text, "%.17g %.17g %.17g", p[0], p[1], p[2]);
  return text;
}

// Every point the reader hands on, as "x y z" of point_d; closes it.
std::vector<std::string> read_all(SPreader_las& reader) {
  std::vector<std::string> lines;
  while (reader.read_event() == 1) lines.push_back(exact_text(reader.point_d));
  reader.close(true);
  return lines;
}

// What the reader must hand on: the points `keep` accepts, as the file
// gives them.
template <typename Keep>
std::vector<std::string> expected_points(const lw::File& file, Keep keep) {
  std::vector<std::string> lines;
  for (const lw::Point& p : file.points) {
    if (!keep(p)) continue;
    const double d[3] = {lw::coordinate(file, p, 0), lw::coordinate(file, p, 1),
                         lw::coordinate(file, p, 2)};
    lines.push_back(exact_text(d));
  }
  return lines;
}

// The class as the format stores it: five bits in formats 0 to 5.
unsigned stored_class(const lw::File& file, const lw::Point& p) {
  // For example, class 40 in format 1 is stored as 40 & 0x1F = 8, and the reader filters on that
  // value.
  return file.format >= 6 ? p.classification : p.classification & 0x1F;
}

// Reads `bytes` from a regular file (counted at open) or from a stream
// without a file descriptor (read once, as standard input would be).
struct Opened {
  testutil::TempDir dir;
  FILE* file = nullptr;
  SPreader_las reader;

  // The stream path reads straight from bytes' buffer, so the caller's string must outlive the
  // reading. Both paths open the reader immediately, so npoints is known when construction ends.
  Opened(const std::string& bytes, bool regular, const LasFilter& filter = LasFilter()) {
    if (regular) {
      testutil::write_file(dir.file("points.las"), bytes);
      file = fopen(dir.file("points.las").c_str(), "rb");
    } else {
      file = fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "rb");
    }
    reader.open(file, filter);
  }
};

// extra_bytes lengthen each point record and header_padding lengthens the header. stray_bytes are
// placed before the points.
struct LayoutCase {
  const char* name;
  unsigned minor;
  unsigned format;
  uint16_t extra_bytes;
  uint16_t header_padding;
  uint32_t stray_bytes;
};

void PrintTo(const LayoutCase& c, std::ostream* os) { *os << c.name; }

class LasLayout : public testing::TestWithParam<LayoutCase> {};

// Every format in some version, both counts, longer headers and records,
// stray bytes before the points: the same points come out, from a regular
// file and from a stream alike, withheld ones dropped.
TEST_P(LasLayout, HandsOnEveryPointAsTheFileGivesIt) {
  const LayoutCase& c = GetParam();
  lw::File file = survey_file(c.minor, c.format);
  file.extra_bytes = c.extra_bytes;
  file.header_padding = c.header_padding;
  file.stray_bytes = c.stray_bytes;
  // Every layout also carries a GeoKeys record for 32633, so each case checks the coordinate
  // system as well.
  file.vlrs.push_back(lw::geokeys(32633, 0, 0));
  const std::string bytes = lw::bytes(file);
  const auto expected = expected_points(file, [](const lw::Point& p) { return !p.withheld; });
  for (const bool regular : {true, false}) {
    testing::internal::CaptureStderr();
    Opened opened(bytes, regular);
    // A regular file announces the count after withheld points are removed; a stream announces -1.
    EXPECT_EQ(opened.reader.npoints, regular ? static_cast<int64_t>(expected.size()) : -1);
    EXPECT_EQ(read_all(opened.reader), expected) << (regular ? "file" : "stream");
    const std::string err = testing::internal::GetCapturedStderr();
    // Only minor version 5 warns; every other version reads silently.
    EXPECT_EQ(err, c.minor == 5 ? "WARNING: LAS version 1.5 is read as 1.4\n" : "");
    EXPECT_EQ(opened.reader.crs().horizontal_epsg, 32633);
  }
}

// The cases include a V14Format8 with 40000 stray bytes and a 1.5 file that is read as 1.4.
INSTANTIATE_TEST_SUITE_P(
    Formats, LasLayout,
    testing::Values(LayoutCase{"V10Format0", 0, 0, 0, 0, 0}, LayoutCase{"V11Format1", 1, 1, 0, 0, 2},
                    LayoutCase{"V12Format2", 2, 2, 3, 0, 0}, LayoutCase{"V12Format3", 2, 3, 0, 0, 0},
                    LayoutCase{"V13Format4", 3, 4, 0, 0, 0}, LayoutCase{"V13Format5", 3, 5, 0, 16, 0},
                    LayoutCase{"V14Format0BothCounts", 4, 0, 0, 0, 0},
                    LayoutCase{"V14Format6", 4, 6, 0, 0, 0}, LayoutCase{"V14Format7", 4, 7, 5, 0, 0},
                    LayoutCase{"V14Format8", 4, 8, 0, 0, 40000},
                    LayoutCase{"V14Format9", 4, 9, 0, 0, 0}, LayoutCase{"V14Format10", 4, 10, 0, 7, 0},
                    LayoutCase{"V15ReadAs14", 5, 6, 0, 18, 0},
                    LayoutCase{"V12LongHeader", 2, 1, 0, 200, 0}),
    [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

// The filters in both layouts: -class keeps the listed classes, -drop-class
// drops its own, withheld points go unless kept; the counts say why.
TEST(LasFilter, KeepsWhatEachFilterSaysInBothLayouts) {
  const struct {
    const char* keep;  // -class, or null
    const char* drop;  // -drop-class, or null
    bool keep_withheld;
  } cases[] = {{nullptr, nullptr, false}, {"2", nullptr, false},  {"2,9,40", nullptr, true},
               {nullptr, "7,18", false},  {nullptr, nullptr, true}, {"2,7", "7", false}};
  // Format 1 stores a five-bit class and format 6 a full byte, so the same list can match
  // different points in the two.
  for (const unsigned format : {1u, 6u}) {
    const lw::File file = survey_file(4, format, 500);
    for (const auto& c : cases) {
      LasFilter filter;
      if (c.keep) {
        ASSERT_TRUE(filter.keep_only(c.keep));
      }
      if (c.drop) {
        ASSERT_TRUE(filter.drop(c.drop));
      }
      if (c.keep_withheld) filter.keep_withheld();
      // Commas are wrapped around both the list and the class so only whole entries match. For
      // example, class 4 does not match ",2,9,40,".
      const auto listed = [&](const char* list, unsigned cls) {
        return list != nullptr && ("," + std::string(list) + ",").find("," + std::to_string(cls) + ",") !=
                                      std::string::npos;
      };
      uint64_t withheld = 0, not_listed = 0, dropped = 0;
      // Mirrors the reader's order of reasons: withheld first, then the drop list, then the keep
      // list. Each rejected point is counted under its first reason only; in {"2,7", "7"}, class 7
      // counts as dropped, not as not listed.
      const auto keep = [&](const lw::Point& p) {
        const unsigned cls = stored_class(file, p);
        if (p.withheld && !c.keep_withheld) return ++withheld, false;
        if (listed(c.drop, cls)) return ++dropped, false;
        if (c.keep && !listed(c.keep, cls)) return ++not_listed, false;
        return true;
      };
      const auto expected = expected_points(file, keep);
      Opened opened(lw::bytes(file), true, filter);
      const std::string what = std::string("format ") + std::to_string(format) + " -class " +
                               (c.keep ? c.keep : "-") + " -drop-class " + (c.drop ? c.drop : "-");
      // npoints at open already reflects the filter, because the regular file's points are counted
      // then.
      EXPECT_EQ(opened.reader.npoints, static_cast<int64_t>(expected.size())) << what;
      EXPECT_EQ(read_all(opened.reader), expected) << what;
      EXPECT_EQ(opened.reader.dropped(LasFilter::kWithheld), withheld) << what;
      EXPECT_EQ(opened.reader.dropped(LasFilter::kNotListed), not_listed) << what;
      EXPECT_EQ(opened.reader.dropped(LasFilter::kDropped), dropped) << what;
    }
  }
}

// Empty entries, stray separators, signs, spaces, fractions and values above 255 are all refused
// by both lists. The bounds 0 and 255 are accepted, and the last checks show that 254 is not
// listed.
TEST(LasFilter, RefusesMalformedLists) {
  for (const char* list : {"", ",", "2,", ",2", "2,,9", "256", "-1", "2 9", "x", "1.5", "99999999999"}) {
    LasFilter filter;
    EXPECT_FALSE(filter.keep_only(list)) << list;
    EXPECT_FALSE(filter.drop(list)) << list;
  }
  EXPECT_FALSE(LasFilter().keep_only(nullptr));
  LasFilter filter;
  EXPECT_TRUE(filter.keep_only("0,255"));
  EXPECT_EQ(filter.verdict(255, false), LasFilter::kKept);
  EXPECT_EQ(filter.verdict(254, false), LasFilter::kNotListed);
}

// The frame: the header box's centre is the offset and the float box lies
// around it; a point outside that box is handed on and counted.
TEST(SPreaderLas, FramesByTheHeaderBoxAndCountsPointsOutsideIt) {
  // The header box is 1 by 10 by 0.1 units, far smaller than the survey's spread, so many points
  // fall outside it.
  lw::File file = survey_file(2, 1, 50);
  const double lo[3] = {512013.0, 4122980.0, 99.9}, hi[3] = {512014.0, 4122990.0, 100.0};
  lw::set_box(file, lo, hi);
  testing::internal::CaptureStderr();
  Opened opened(lw::bytes(file), true);
  for (int i = 0; i < 3; i++) EXPECT_EQ(opened.reader.offset_d[i], 0.5 * (lo[i] + hi[i]));
  uint64_t outside = 0;
  const auto expected = expected_points(file, [&](const lw::Point& p) {
    for (int i = 0; i < 3; i++) {
      const double v = lw::coordinate(file, p, i);
      // A point outside on any axis is counted once (the return ends the axis loop) and is still
      // expected, since it is handed on.
      if (!p.withheld && (v < lo[i] || v > hi[i])) return ++outside, true;
    }
    return !p.withheld;
  });
  EXPECT_EQ(read_all(opened.reader), expected);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("WARNING: " + std::to_string(opened.reader.outside_box()) +
                     " points lie outside the LAS header's bounding box"),
            std::string::npos)
      << err;
  EXPECT_EQ(opened.reader.outside_box(), outside);
  EXPECT_GT(outside, 0u);
}

// Returns the Failure message, or an empty string if open and close succeed. After a failure, the
// test closes the file itself and sets p_count to -1, the value a closed reader shows.
std::string open_error(const std::string& bytes) {
  testutil::TempDir dir;
  testutil::write_file(dir.file("bad.las"), bytes);
  FILE* file = fopen(dir.file("bad.las").c_str(), "rb");
  SPreader_las reader;
  std::string message;
  try {
    reader.open(file);
    reader.close(true);
  } catch (const Failure& failure) {
    message = failure.what();
    fclose(file);
    reader.p_count = -1;
  }
  return message;
}

void put_byte(std::string& bytes, size_t at, unsigned char value) { bytes[at] = static_cast<char>(value); }
// Writes the double's bits least significant byte first, as little-endian LAS fields are stored.
void put_double_at(std::string& bytes, size_t at, double value) {
  for (int k = 0; k < 8; k++) {
    uint64_t bits;
    memcpy(&bits, &value, 8);
    bytes[at + k] = static_cast<char>(bits >> (8 * k));
  }
}

// Files that cannot be read: one ERROR line each, before any point.
TEST(SPreaderLas, RefusesUnreadableHeaders) {
  // The good file is a 227-byte 1.2 header with no VLRs, plus 10 records of 28 bytes, giving 507
  // bytes.
  const std::string good = lw::bytes(survey_file(2, 1, 10));
  const struct {
    const char* name;
    void (*spoil)(std::string&);
    const char* error;
  } cases[] = {
      {"signature", [](std::string& b) { b[0] = 'X'; }, "ERROR: not a LAS file: it does not start with 'LASF'"},
      {"cut", [](std::string& b) { b.resize(200); }, "ERROR: the LAS header is cut short after 200 bytes"},
      {"version", [](std::string& b) { put_byte(b, 24, 2); }, "ERROR: LAS version 2.2 is not read (1.0 to 1.4 are)"},
      {"compressed", [](std::string& b) { put_byte(b, 104, 0x81); },
       "ERROR: compressed LAS (LAZ) is not read: decompress the file to LAS first"},
      {"format", [](std::string& b) { put_byte(b, 104, 11); }, "ERROR: unknown LAS point data record format 11"},
      {"record", [](std::string& b) { put_byte(b, 105, 27); },
       "ERROR: the LAS point record length 27 is shorter than the 28 bytes of point format 1"},
      {"header size", [](std::string& b) { put_byte(b, 94, 226); },
       "ERROR: the LAS header size 226 is smaller than the 227 bytes of version 1.2"},
      {"1.4 header size", [](std::string& b) { put_byte(b, 25, 4); },
       "ERROR: the LAS header size 227 is smaller than the 375 bytes of version 1.4"},
      {"zero scale", [](std::string& b) { put_double_at(b, 139, 0.0); },
       "ERROR: the LAS scale factor 0 of y is not a finite number other than 0"},
      {"nan scale", [](std::string& b) { put_double_at(b, 147, std::nan("")); },
       "ERROR: the LAS scale factor nan of z is not a finite number other than 0"},
      {"offset beyond", [](std::string& b) { put_byte(b, 98, 1); },
       "ERROR: the LAS points start at byte 65763, beyond the file's 507 bytes"},
  };
  // Each case spoils its own copy, so every error comes from exactly one change.
  for (const auto& c : cases) {
    std::string bytes = good;
    c.spoil(bytes);
    EXPECT_EQ(open_error(bytes), c.error) << c.name;
  }
}

// A count larger than the file holds is capped with a warning; a stream
// that ends early says so with both counts.
TEST(SPreaderLas, ReadsWhatIsThereWhenTheCountLies) {
  // The header claims 1000 points, but only 40 records follow.
  lw::File file = survey_file(2, 1, 40);
  file.count = 1000;
  const std::string bytes = lw::bytes(file);
  const auto expected = expected_points(file, [](const lw::Point& p) { return !p.withheld; });
  testing::internal::CaptureStderr();
  {
    Opened opened(bytes, true);
    EXPECT_EQ(read_all(opened.reader), expected);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: the LAS header counts 1000 points but the file holds only 40\n");
  testing::internal::CaptureStderr();
  {
    Opened opened(bytes, false);
    EXPECT_EQ(read_all(opened.reader), expected);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "WARNING: the LAS header counts 1000 points but the input ends after 40\n");
}

// The coordinate system from either record, in a VLR or after the points.
TEST(LasCrs, FindsTheEpsgCodesOfKeysAndWkt) {
  // The outermost AUTHORITY, 32633, is the code expected; the inner ones belong to the datum,
  // ellipsoid, unit and geographic system.
  const std::string utm33 =
      "PROJCS[\"WGS 84 / UTM zone 33N\",GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS 84\","
      "6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],AUTHORITY[\"EPSG\",\"6326\"]],"
      "AUTHORITY[\"EPSG\",\"4326\"]],PROJECTION[\"Transverse_Mercator\"],UNIT[\"metre\",1,"
      "AUTHORITY[\"EPSG\",\"9001\"]],AUTHORITY[\"EPSG\",\"32633\"]]";
  const struct {
    const char* name;
    lw::Record record;
    bool extended;
    int horizontal, vertical;
  } cases[] = {
      {"keys projected", lw::geokeys(32633, 4326, 5703), false, 32633, 5703},
      {"keys geographic", lw::geokeys(0, 4269, 0), false, 4269, 0},
      {"keys user-defined", lw::geokeys(32767, 0, 0), false, 0, 0},
      {"wkt projected", lw::wkt(utm33), false, 32633, 0},
      {"wkt in an evlr", lw::wkt(utm33), true, 32633, 0},
      {"wkt compound",
       lw::wkt("COMPD_CS[\"x\"," + utm33 +
               ",VERT_CS[\"EGM96 height\",VERT_DATUM[\"EGM96\",2005,AUTHORITY[\"EPSG\",\"5171\"]],"
               "AUTHORITY[\"EPSG\",\"5773\"]],AUTHORITY[\"EPSG\",\"9705\"]]"),
       false, 32633, 5773},
      {"wkt2 geographic",
       lw::wkt("GEOGCRS[\"WGS 84\",DATUM[\"World Geodetic System 1984\",ELLIPSOID[\"WGS 84\","
               "6378137,298.257223563]],CS[ellipsoidal,2],ID[\"EPSG\",4326]]"),
       false, 4326, 0},
      {"wkt without code", lw::wkt("LOCAL_CS[\"site grid\",UNIT[\"metre\",1]]"), false, 0, 0},
  };
  for (const auto& c : cases) {
    lw::File file = survey_file(4, 6, 5);
    (c.extended ? file.evlrs : file.vlrs).push_back(c.record);
    for (const bool regular : {true, false}) {
      Opened opened(lw::bytes(file), regular);
      // Reads to the end first so that an extended record after the points has been reached, also
      // on the stream that is read only once.
      read_all(opened.reader);
      EXPECT_TRUE(opened.reader.crs().declared) << c.name;
      EXPECT_EQ(opened.reader.crs().horizontal_epsg, c.horizontal) << c.name;
      EXPECT_EQ(opened.reader.crs().vertical_epsg, c.vertical) << c.name;
    }
  }
}

}  // namespace

namespace {

// A frame too coarse for the file's scale is worth one warning: 200 km at
// a tenth of a millimetre does not fit in single precision, 2 km does.
TEST(SPreaderLas, WarnsWhenSinglePrecisionIsCoarserThanTheScale) {
  // Float spacing between 65536 and 131072 is 2^-7 = 0.0078125, coarser than the 0.0001 scale at
  // 100000 from the centre. At 1000 from the centre the spacing is 2^-14, about 0.000061, which is
  // finer.
  for (const double extent : {200000.0, 2000.0}) {
    lw::File file = survey_file(2, 1, 10);
    for (int i = 0; i < 3; i++) file.scale[i] = 0.0001;
      const double lo[3] = {500000.0, 4000000.0, 0.0};
    const double hi[3] = {500000.0 + extent, 4000000.0 + extent, 10.0};
    lw::set_box(file, lo, hi);
    testing::internal::CaptureStderr();
    {
      Opened opened(lw::bytes(file), true);
      read_all(opened.reader);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string warning =
        "WARNING: the LAS points span 200000 by 200000 at a scale of 0.0001; single precision "
        "keeps them only to 0.0078125 at the edges, so points that close may merge\n";
    // The wide extent must produce the exact warning. The narrow one must not mention single
    // precision at all.
    EXPECT_EQ(err.find(extent > 100000 ? warning : "single precision") != std::string::npos,
              extent > 100000)
        << err;
  }
}

}  // namespace
