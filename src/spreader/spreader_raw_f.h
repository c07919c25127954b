// Reader of raw float triples: a headerless binary file of little-endian
// (x, y, z) floats, 12 bytes per point. The stream is SP_FLOAT.
#ifndef TRILACE_SPREADER_RAW_F_H
#define TRILACE_SPREADER_RAW_F_H

#include "spreader_raw.h"

extern template class SPreader_raw<float>;  // instantiated in spreader_raw_f.cpp

class SPreader_raw_f : public SPreader_raw<float> {};

#endif
