#include "spreader_raw_f.h"

// The one instantiation of the raw reader body for float triples.
template class SPreader_raw<float>;
