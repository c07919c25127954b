#include "spreader_raw_d.h"

// The one instantiation of the raw reader body for double triples.
template class SPreader_raw<double>;
