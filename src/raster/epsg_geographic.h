// Whether an EPSG code names a geographic two-dimensional coordinate
// system (latitude and longitude on a datum) rather than a projected one:
// a GeoTIFF must say which, in its model type and in the key that carries
// the code.
#ifndef TRILACE_EPSG_GEOGRAPHIC_H
#define TRILACE_EPSG_GEOGRAPHIC_H

bool is_geographic_2d_epsg(int code);

#endif
