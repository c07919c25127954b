// How a point reader's header and events reach the streaming engine: the
// steps the tool takes between reading and triangulating, in one place so
// that every caller feeds the engine the same way.
#ifndef TRILACE_SPFEED_H
#define TRILACE_SPFEED_H

#include "spreader.h"
#include "trilace.h"

// True when the reader holds a bounding box of its own datatype (float or
// double); other datatypes count as having one, since they are refused.
bool has_box_of_datatype(const SPreader& reader);

// Hands the reader's single-precision box to the engine. The first comment
// of a stream, when there is one, names the quadtree cell that the box
// occupies in a larger tree (0, the root, when it holds no number).
void feed_boundingbox(const SPreader& reader, Trilace& trilace);

// Hands the reader's current point to the engine. A double-precision stream
// that also carries a single-precision box is fed in that frame: each
// coordinate relative to the offset (when the stream has one), rounded to
// float; the reader itself fills only point_d.
void feed_point(const SPreader& reader, Trilace& trilace);

#endif
