// The coordinate system a LAS file declares, from its GeoTIFF keys record
// (the projected or geographic EPSG code and the vertical one) or its WKT
// record (the EPSG authority of the root, and for a compound system those of
// its horizontal and vertical parts). A code of 0 is one the file does not
// give: user-defined systems (32767) and a WKT without an EPSG authority.
#ifndef TRILACE_LAS_CRS_H
#define TRILACE_LAS_CRS_H

#include <cstddef>
#include <cstdint>
#include <string>

struct LasCrs {
  bool declared = false;  // a GeoTIFF keys or WKT record was found
  int horizontal_epsg = 0;
  int vertical_epsg = 0;
  std::string wkt;

  // Takes what a record says when it is one of the coordinate system's
  // (user ID "LASF_Projection", record 34735 or 2112); ignores any other.
  void take_record(const char* user_id, uint16_t record_id, const unsigned char* data,
                   size_t size);
  // Whether `user_id` and `record_id` name a record take_record reads.
  static bool is_crs_record(const char* user_id, uint16_t record_id);
};

// The EPSG codes of a WKT text (version 1 or 2): the root's authority, or
// for a compound system the codes of its first (horizontal) and its
// vertical part. 0 where there is none.
void epsg_of_wkt(const std::string& wkt, int& horizontal, int& vertical);

#endif
