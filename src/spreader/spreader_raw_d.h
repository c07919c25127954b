// Reader of raw double triples: a headerless binary file of little-endian
// (x, y, z) doubles, 24 bytes per point. The stream is SP_DOUBLE.
#ifndef TRILACE_SPREADER_RAW_D_H
#define TRILACE_SPREADER_RAW_D_H

#include "spreader_raw.h"

extern template class SPreader_raw<double>;  // instantiated in spreader_raw_d.cpp

class SPreader_raw_d : public SPreader_raw<double> {};

#endif
