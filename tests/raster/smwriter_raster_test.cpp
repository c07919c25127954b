#include <gtest/gtest.h>

#include <string>

#include "byteorder.h"
#include "geotiff_layout.h"
#include "smwriter_asc.h"
#include "smwriter_tif.h"
#include "writer_fixture.h"

namespace {

using writertest::hex;
using writertest::ScratchFile;

// 3 x 2 cells of side 2 from (10, 20): centres x 11, 13, 15 and y 21, 23.
RasterGrid tiny_grid() { return RasterGrid{10, 20, 2, 3, 2}; }

// One triangle at height 5 whose only centre is (11, 21), the south-west
// cell; its corners are finalized by it. Coordinates relative to an offset.
void write_tiny_mesh(SMwriter_raster& writer) {
  const double offset[3] = {10, 20, 1};
  writer.set_offset(offset);
  const float corners[3][3] = {{0, 0, 4}, {2.5f, 0, 4}, {0, 2.5f, 4}};
  for (const float* corner : corners) writer.write_vertex(corner);
  EXPECT_EQ(writer.vertices_held(), 3u);
  const int64_t idx[3] = {0, 1, 2};
  const bool final[3] = {true, true, true};
  writer.write_triangle(idx, final);
  EXPECT_EQ(writer.vertices_held(), 0u);
  writer.close();
}

TEST(SMwriterTif, TinyGridFileByteByByte) {
  ScratchFile out("tiny.tif");
  SMwriter_tif writer(tiny_grid(), -9999.0f, 0, out.path());
  writer.open();
  write_tiny_mesh(writer);
  EXPECT_EQ(writer.nverts, 3);
  EXPECT_EQ(writer.nfaces, 1);
  const std::string expected =
      hex("4949 2a00 08000000"           // little-endian, 42, directory at 8
          "0f00"                         // 15 entries, 12 bytes each
          "0001 0400 01000000 03000000"  // ImageWidth LONG 3
          "0101 0400 01000000 02000000"  // ImageLength LONG 2
          "0201 0300 01000000 20000000"  // BitsPerSample SHORT 32
          "0301 0300 01000000 01000000"  // Compression SHORT none
          "0601 0300 01000000 01000000"  // Photometric SHORT black is zero
          "1101 0400 01000000 30010000"  // StripOffsets LONG, one strip at 304
          "1501 0300 01000000 01000000"  // SamplesPerPixel SHORT 1
          "1601 0400 01000000 02000000"  // RowsPerStrip LONG 2
          "1701 0400 01000000 18000000"  // StripByteCounts LONG 24
          "1c01 0300 01000000 01000000"  // PlanarConfiguration SHORT chunky
          "5301 0300 01000000 03000000"  // SampleFormat SHORT IEEE float
          "0e83 0c00 03000000 c8000000"  // ModelPixelScale DOUBLE x3 at 200
          "8284 0c00 06000000 e0000000"  // ModelTiepoint DOUBLE x6 at 224
          "af87 0300 08000000 10010000"  // GeoKeyDirectory SHORT x8 at 272
          "81a4 0200 06000000 20010000"  // GDAL_NODATA ASCII x6 at 288
          "00000000"                     // no next directory (ends at 194)
          "000000000000"                 // to 200
          "0000000000000040 0000000000000040 0000000000000000"  // scale 2, 2, 0
          "0000000000000000 0000000000000000 0000000000000000"  // raster (0, 0, 0) ...
          "0000000000002440 0000000000003840 0000000000000000"  // ... is (10, 24, 0)
          "0100 0100 0000 0100"                                 // key directory 1.1.0, one key:
          "0104 0000 0100 0100"                                 // GTRasterType = pixel is area
          "2d39393939 00"                                       // "-9999"
          "00000000000000000000"                                // to 304
          "003c1cc6 003c1cc6 003c1cc6"                          // northern row: nodata
          "0000a040 003c1cc6 003c1cc6");                        // southern row: 5 in the west
  EXPECT_EQ(out.bytes(), expected);
}

TEST(SMwriterTif, EpsgCodeAddsModelTypeAndCoordinateSystemKeys) {
  struct Case {
    int epsg;
    const char* keys;
  };
  const Case cases[] = {
      {32633,
       "0100 0100 0000 0300  0004 0000 0100 0100  0104 0000 0100 0100"
       "000c 0000 0100 797f"},  // projected: 3072 = 32633
      {4326,
       "0100 0100 0000 0300  0004 0000 0100 0200  0104 0000 0100 0100"
       "0008 0000 0100 e610"},  // geographic: 2048 = 4326
  };
  for (const Case& c : cases) {
    ScratchFile out("epsg.tif");
    SMwriter_tif writer(tiny_grid(), -9999.0f, c.epsg, out.path());
    writer.open();
    writer.close();
    EXPECT_NE(out.bytes().find(hex(c.keys)), std::string::npos) << c.epsg;
  }
}

TEST(GeoTiffLayout, BigTiffHeaderAndDirectory) {
  const GeoTiffLayout layout(tiny_grid(), -9999.0f, 0, true);
  std::string bytes(layout.data_offset(), '\0');
  layout.write_header(reinterpret_cast<unsigned char*>(bytes.data()));
  // 43, 8-byte offsets, directory at 16 with 15 entries of 20 bytes, ending
  // at 332; the scale at 336, the tiepoint at 360, the keys at 408 to 424
  // (the nodata text fits in its entry); the data at 432.
  EXPECT_EQ(bytes.substr(0, 24), hex("4949 2b00 0800 0000 1000000000000000 0f00000000000000"));
  EXPECT_EQ(layout.data_offset(), 432u);
  EXPECT_EQ(layout.file_size(), 432u + 24u);
  // StripOffsets, the sixth entry: LONG8, one value in place.
  EXPECT_EQ(bytes.substr(24 + 5 * 20, 20), hex("1101 1000 0100000000000000 b001000000000000"));
  // GDAL_NODATA, the last entry: its text fits in the entry.
  EXPECT_EQ(bytes.substr(24 + 14 * 20, 20), hex("81a4 0200 0600000000000000 2d39393939000000"));
}

TEST(GeoTiffLayout, StripsHoldWholeRowsOfAboutSixtyFourKilobytes) {
  RasterGrid grid = tiny_grid();
  grid.ncols = 5000;  // 20000-byte rows: 3 rows per strip
  grid.nrows = 10;
  const GeoTiffLayout layout(grid, 0.0f, 0, false);
  EXPECT_EQ(layout.rows_per_strip(), 3u);
  EXPECT_EQ(layout.strips(), 4u);
  std::string bytes(layout.data_offset(), '\0');
  auto* header = reinterpret_cast<unsigned char*>(bytes.data());
  layout.write_header(header);
  const unsigned char* offsets_entry = header + 10 + 5 * 12;
  const unsigned char* counts_entry = header + 10 + 8 * 12;
  const unsigned char* offsets = header + get_le32(offsets_entry + 8);
  const unsigned char* counts = header + get_le32(counts_entry + 8);
  for (uint32_t k = 0; k < 4; k++) {
    EXPECT_EQ(get_le32(offsets + 4 * k), layout.data_offset() + k * 60000);
    EXPECT_EQ(get_le32(counts + 4 * k), k < 3 ? 60000u : 20000u);
  }
  EXPECT_FALSE(GeoTiffLayout::needs_bigtiff(grid, 0.0f, 0));
  grid.ncols = 40000;
  grid.nrows = 30000;  // 4.8e9 bytes
  EXPECT_TRUE(GeoTiffLayout::needs_bigtiff(grid, 0.0f, 0));
}

TEST(SMwriterAsc, TinyGridFileByteByByte) {
  ScratchFile out("tiny.asc");
  SMwriter_asc writer(tiny_grid(), -9999.0f, out.path());
  writer.open();
  write_tiny_mesh(writer);
  EXPECT_EQ(out.bytes(),
            "ncols         3\n"
            "nrows         2\n"
            "xllcorner     10\n"
            "yllcorner     20\n"
            "cellsize      2\n"
            "NODATA_value  -9999\n"
            "-9999 -9999 -9999\n"
            "5 -9999 -9999\n");
}

TEST(SMwriterAsc, ValuesReadBackAsTheSameFloat) {
  ScratchFile out("values.asc");
  RasterGrid grid = tiny_grid();
  grid.x0 = 0.1;  // not a binary fraction
  grid.step = 0.3;
  grid.ncols = 1;
  grid.nrows = 1;
  SMwriter_asc writer(grid, 1.5e-7f, out.path());
  writer.open();
  // A level triangle around the cell's centre (0.25, 20.15).
  const float third = 1.0f / 3.0f;
  const float corners[3][3] = {{0, 20, third}, {9, 20, third}, {0, 29, third}};
  for (const float* corner : corners) writer.write_vertex(corner);
  const int64_t idx[3] = {0, 1, 2};
  writer.write_triangle(idx);
  writer.close();
  const std::string text = out.bytes();
  EXPECT_NE(text.find("xllcorner     0.1\n"), std::string::npos) << text;
  EXPECT_NE(text.find("cellsize      0.3\n"), std::string::npos) << text;
  EXPECT_NE(text.find("NODATA_value  1.5e-07\n"), std::string::npos) << text;
  const size_t last_line = text.rfind('\n', text.size() - 2) + 1;
  EXPECT_EQ(strtof(text.c_str() + last_line, nullptr), third) << text;
}

}  // namespace
