#!/usr/bin/env python3
"""The raster outputs opened by a real reader: GDAL reads the GeoTIFF and the
ESRI ASCII grid that trilace writes for a finalized stream of random points,
and every cell is compared with SciPy's linear interpolation over the same
points (random floats: no four points are cocircular, so the Delaunay
triangulation, and with it the interpolation, is unique).

Usage: raster_gdal_test.py TRILACE SPGEN

The GDAL and SciPy modules are required: without them the test fails (the
CI script installs them)."""
import math
import os
import subprocess
import sys
import tempfile

import numpy as np
from osgeo import gdal, osr
from scipy.interpolate import LinearNDInterpolator

gdal.UseExceptions()

STEP = 10.0
NODATA_TIF = -9999.0
NODATA_ASC = -32768.0
EPSG = 32633
RELATIVE = 1e-5


def make_points(path, count=3000, seed=23):
    rng = np.random.default_rng(seed)
    xy = rng.uniform([200.0, 5000.0], [1193.0, 5617.0], size=(count, 2)).astype(np.float32)
    z = (100 + 30 * np.sin(xy[:, 0] / 90.0) * np.cos(xy[:, 1] / 70.0)
         + rng.normal(0, 1, count)).astype(np.float32)
    with open(path, "w") as out:
        for (x, y), h in zip(xy, z):
            # Nine significant digits read back as the same float.
            out.write("%.9g %.9g %.9g\n" % (x, y, h))
    return xy.astype(np.float64), z.astype(np.float64)


def run(args):
    result = subprocess.run(args, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("FAILED: %s exited %d: %s" % (" ".join(args), result.returncode, result.stderr))


def check(condition, message):
    if not condition:
        sys.exit("FAILED: " + message)


def expected_grid(xy):
    x0 = math.floor(xy[:, 0].min() / STEP) * STEP
    y0 = math.floor(xy[:, 1].min() / STEP) * STEP
    ncols = int(round((math.ceil(xy[:, 0].max() / STEP) * STEP - x0) / STEP))
    nrows = int(round((math.ceil(xy[:, 1].max() / STEP) * STEP - y0) / STEP))
    return x0, y0, ncols, nrows


def read(path, xy, nodata):
    dataset = gdal.Open(path)
    x0, y0, ncols, nrows = expected_grid(xy)
    check((dataset.RasterXSize, dataset.RasterYSize) == (ncols, nrows),
          "%s: size %dx%d, expected %dx%d" % (path, dataset.RasterXSize, dataset.RasterYSize,
                                              ncols, nrows))
    check(dataset.RasterCount == 1, path + ": one band")
    transform = dataset.GetGeoTransform()
    check(transform == (x0, STEP, 0.0, y0 + nrows * STEP, 0.0, -STEP),
          "%s: geotransform %s" % (path, transform))
    band = dataset.GetRasterBand(1)
    check(band.GetNoDataValue() == nodata, "%s: nodata %s" % (path, band.GetNoDataValue()))
    check(band.DataType == gdal.GDT_Float32, path + ": float32 band")
    return dataset, band.ReadAsArray().astype(np.float64)


def compare(path, cells, xy, z, nodata):
    x0, y0, ncols, nrows = expected_grid(xy)
    columns = x0 + (np.arange(ncols) + 0.5) * STEP
    rows = y0 + nrows * STEP - (np.arange(nrows) + 0.5) * STEP  # north row first
    cx, cy = np.meshgrid(columns, rows)
    reference = LinearNDInterpolator(xy, z)(cx, cy)
    inside = np.isfinite(reference)
    check(inside.sum() > 0.8 * inside.size, path + ": most centres inside the hull")
    check(np.all(cells[~inside] == nodata), path + ": nodata outside the hull")
    check(np.all(cells[inside] != nodata), path + ": a value everywhere inside the hull")
    error = np.abs(cells[inside] - reference[inside]) / np.maximum(1.0, np.abs(reference[inside]))
    check(error.max() <= RELATIVE, "%s: largest relative difference %g" % (path, error.max()))
    print("%s: %dx%d cells, %d inside, largest relative difference %.3g"
          % (os.path.basename(path), ncols, nrows, inside.sum(), error.max()))


# A few codes of each kind, on both sides of the old 4000-4999 guess: 4087
# and 4026 are projected, 7844 and 3824 geographic.
GEOGRAPHIC_CODES = (4326, 4269, 4167, 7844, 3824)
PROJECTED_CODES = (32633, 3857, 2154, 4087, 4026)


def check_coordinate_systems(trilace, stream, scratch):
    """Each code is written as what the registry says it is, and GDAL reads
    it back without a warning."""
    messages = []
    gdal.PushErrorHandler(lambda level, number, text: messages.append(text))
    try:
        for code in GEOGRAPHIC_CODES + PROJECTED_CODES:
            tif = os.path.join(scratch, "epsg%d.tif" % code)
            run([trilace, "-i", stream, "-o", tif, "-step", "50", "-epsg", str(code)])
            srs = osr.SpatialReference(wkt=gdal.Open(tif).GetProjection())
            geographic = code in GEOGRAPHIC_CODES
            check(srs.GetAuthorityCode(None) == str(code),
                  "EPSG %d read back as %s" % (code, srs.GetAuthorityCode(None)))
            check(bool(srs.IsGeographic()) == geographic and bool(srs.IsProjected()) != geographic,
                  "EPSG %d written as %s" % (code, "projected" if geographic else "geographic"))
    finally:
        gdal.PopErrorHandler()
    check(not messages, "GDAL warned: %s" % messages)
    print("coordinate systems: %d geographic and %d projected codes read back as such"
          % (len(GEOGRAPHIC_CODES), len(PROJECTED_CODES)))


def main():
    trilace, spgen = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as scratch:
        text = os.path.join(scratch, "points.txt")
        stream = os.path.join(scratch, "points.spb")
        tif = os.path.join(scratch, "dem.tif")
        asc = os.path.join(scratch, "dem.asc")
        xy, z = make_points(text)
        run([spgen, "-i", text, "-f", "spb-le", "-level", "4", "-order", "row", "-o", stream])
        run([trilace, "-i", stream, "-o", tif, "-step", "10", "-epsg", str(EPSG)])
        run([trilace, "-i", stream, "-o", asc, "-step", "10", "-nodata", str(NODATA_ASC)])

        dataset, tif_cells = read(tif, xy, NODATA_TIF)
        check(dataset.GetMetadataItem("AREA_OR_POINT") == "Area", tif + ": pixel is area")
        srs = osr.SpatialReference(wkt=dataset.GetProjection())
        check(srs.GetAuthorityCode(None) == str(EPSG), tif + ": EPSG %s" % srs.GetAuthorityCode(None))
        compare(tif, tif_cells, xy, z, NODATA_TIF)

        _, asc_cells = read(asc, xy, NODATA_ASC)
        compare(asc, asc_cells, xy, z, NODATA_ASC)
        inside = asc_cells != NODATA_ASC
        check(np.array_equal(asc_cells[inside], tif_cells[inside]), "ASCII grid and GeoTIFF differ")
        check_coordinate_systems(trilace, stream, scratch)
    print("raster_gdal_test: all checks passed")


if __name__ == "__main__":
    main()
