/*
 * Passes a reader's box and current point to a Trilace. The box always goes in single precision,
 * with a cell number taken from the first comment when there is one.
 */
#include "spfeed.h"

#include <cstdlib>

bool has_box_of_datatype(const SPreader& reader) {
  if (reader.datatype == SP_FLOAT) return reader.bb_min_f && reader.bb_max_f;
  if (reader.datatype == SP_DOUBLE) return reader.bb_min_d && reader.bb_max_d;
  return true;
}

void feed_boundingbox(const SPreader& reader, Trilace& trilace) {
  if (reader.ncomments > 0) {
    const int cell = static_cast<int>(strtol(reader.comments[0].c_str(), nullptr, 10));
    trilace.set_boundingbox(reader.bb_min_f.get(), reader.bb_max_f.get(), cell);
  } else {
    trilace.set_boundingbox(reader.bb_min_f.get(), reader.bb_max_f.get());
  }
}

void feed_point(const SPreader& reader, Trilace& trilace) {
  // Float streams, and any datatype other than double, hand over the reader's point_f unchanged.
  if (reader.datatype != SP_DOUBLE) {
    trilace.write_point(reader.point_f);
    return;
  }
  float point[3];
  single_precision_point(reader, point);
  trilace.write_point(point);
}
