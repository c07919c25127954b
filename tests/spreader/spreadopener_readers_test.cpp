// The opener's routes to the text, .node and raw readers, by format name and
// by guessed file name, with the follow-up calls each route makes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <typeinfo>

#include "byteorder.h"
#include "spreader_node.h"
#include "spreader_raw_d.h"
#include "spreader_raw_f.h"
#include "spreader_txt.h"
#include "spreadopener.h"
#include "testutil.h"

namespace {

std::string raw_triple_f(float x, float y, float z) {
  unsigned char b[12];
  put_le_float(b, x);
  put_le_float(b + 4, y);
  put_le_float(b + 8, z);
  return std::string(reinterpret_cast<const char*>(b), sizeof(b));
}

std::string raw_triple_d(double x, double y, double z) {
  unsigned char b[24];
  put_le_double(b, x);
  put_le_double(b + 8, y);
  put_le_double(b + 16, z);
  return std::string(reinterpret_cast<const char*>(b), sizeof(b));
}

TEST(SPreadOpenerReaders, RoutesByNameAndByGuess) {
  const struct {
    const char* file;
    const char* format;  // none: guessed from the file name
    int forced_datatype;
    std::string content;
    const std::type_info& reader;
    SPdatatype datatype;
    double first_x;  // of point_d for double streams, point_f otherwise
    bool has_offset;
  } cases[] = {
      {"p.txt", nullptr, -1, "7 8 9\n1 2 3\n", typeid(SPreader_txt), SP_FLOAT, 0.0, true},
      {"p.dat", "txt", SP_DOUBLE, "7 8 9\n", typeid(SPreader_txt), SP_DOUBLE, 7.0, true},
      {"p.node", nullptr, -1, "1\n1 4 5 6\n", typeid(SPreader_node), SP_FLOAT, 4.0, false},
      {"p.dat", "node", SP_DOUBLE, "1\n1 4 5 6\n", typeid(SPreader_node), SP_DOUBLE, 4.0, false},
      {"p.raw_d", nullptr, -1, raw_triple_d(2.5, 0, 0), typeid(SPreader_raw_d), SP_DOUBLE, 2.5,
       false},
      {"p.raw", nullptr, -1, raw_triple_f(1.5f, 0, 0), typeid(SPreader_raw_f), SP_FLOAT, 1.5,
       false},
      {"p.dat", "raw_f", -1, raw_triple_f(3.5f, 0, 0), typeid(SPreader_raw_f), SP_FLOAT, 3.5,
       false},
  };
  for (const auto& c : cases) {
    const std::string label = std::string(c.file) + " " + (c.format ? c.format : "(guessed)");
    testutil::TempDir dir;
    const std::string path = dir.file(c.file);
    testutil::write_file(path, c.content);
    SPreadOpener opener;
    opener.set_file_name(path.c_str());
    if (c.format) opener.set_file_format(c.format);
    opener.forced_datatype = c.forced_datatype;
    testing::internal::CaptureStderr();
    std::unique_ptr<SPreader> reader = opener.open();
    testing::internal::GetCapturedStderr();
    ASSERT_NE(reader, nullptr) << label;
    EXPECT_EQ(typeid(*reader), c.reader) << label;
    EXPECT_EQ(reader->datatype, c.datatype) << label;
    // The forced node route takes its first vertex as the offset at open;
    // forcing comes after open, so a node offset appears only on a reopen.
    EXPECT_EQ(reader->offset_d != nullptr, c.has_offset) << label;
    ASSERT_EQ(reader->read_event(), 1) << label;
    const double x = c.datatype == SP_DOUBLE ? reader->point_d[0] : reader->point_f[0];
    EXPECT_EQ(x, c.first_x) << label;
    reader->close(true);
  }
}

}  // namespace
