#!/usr/bin/env python3
"""The coordinate system of a LAS file as GDAL reads it from trilace's
rasters: each fixture (GeoTIFF keys or WKT; projected, geographic or
compound) gives its GeoTIFF the file's EPSG code, an explicit -epsg wins,
and an ESRI ASCII grid gets a .prj beside it that GDAL reads; tiles of one
system given as several inputs carry it, tiles of two carry none.

Usage: las_crs_gdal_test.py TRILACE LAS_FIXTURES

The GDAL module is required: without it the test fails (the CI script
installs it)."""
import json
import os
import subprocess
import sys
import tempfile

from osgeo import gdal, osr

gdal.UseExceptions()


def horizontal_code(wkt):
    srs = osr.SpatialReference(wkt=wkt)
    for node in (None, "PROJCS", "GEOGCS"):
        code = srs.GetAuthorityCode(node)
        if code:
            return int(code)
    return 0


def run(trilace, args):
    result = subprocess.run([trilace] + args, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError("%s failed: %s" % (args, result.stderr))


def main():
    trilace, fixtures = sys.argv[1], sys.argv[2]
    failures = 0
    checks = 0
    with tempfile.TemporaryDirectory() as work:
        subprocess.run([fixtures, work], check=True)
        with open(os.path.join(work, "crs.json")) as manifest:
            systems = json.load(manifest)
        for name, epsg in systems:
            las = os.path.join(work, name + ".las")
            tif = os.path.join(work, name + ".tif")
            asc = os.path.join(work, name + ".asc")
            prj = os.path.join(work, name + ".prj")
            run(trilace, ["-i", las, "-o", tif])
            got = {"tif": horizontal_code(gdal.Open(tif).GetProjection())}
            run(trilace, ["-i", las, "-o", tif, "-epsg", "4269"])
            got["tif -epsg"] = horizontal_code(gdal.Open(tif).GetProjection())
            want = {"tif": epsg, "tif -epsg": 4269}
            run(trilace, ["-i", las, "-o", asc])
            if name.startswith("crs_wkt"):
                got["prj"] = os.path.exists(prj)
                got["asc"] = horizontal_code(gdal.Open(asc).GetProjection())
                want.update({"prj": True, "asc": epsg})
            else:
                got["prj"] = os.path.exists(prj)
                want["prj"] = False
            for key in want:
                checks += 1
                if got[key] != want[key]:
                    failures += 1
                    print("FAIL %s %s: %s, expected %s" % (name, key, got[key], want[key]))
        # Tiles as several inputs: one system is carried, two give none.
        first, code = systems[0]
        other = next(name for name, epsg in systems if epsg != code)
        tif = os.path.join(work, "tiles.tif")
        for names, want in (((first, first), code), ((first, other), 0)):
            run(trilace, ["-i"] + [os.path.join(work, n + ".las") for n in names] + ["-o", tif])
            got = horizontal_code(gdal.Open(tif).GetProjection())
            checks += 1
            if got != want:
                failures += 1
                print("FAIL tiles %s: %s, expected %s" % (" ".join(names), got, want))
    print("%d passed, %d failed" % (checks - failures, failures))
    return 1 if failures or checks == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
