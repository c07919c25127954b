#!/usr/bin/python3
"""Point files for the -finalize benchmark, written fast with numpy.

usage: make_points.py KIND N ORDER FORMAT OUT [SEED]
  KIND    uniform (x, y in [0, 100000), z in [0, 100)) or terrain (a jittered
          grid of N points with smooth heights)
  ORDER   random, or scan (rows of increasing y, x increasing within a row)
  FORMAT  txt ("x y z" lines, three decimals) or raw (little-endian float
          triples); the text values are what the raw floats hold, so both
          carry the same points
"""
import sys

import numpy as np


def points(kind, n, rng):
    if kind == "uniform":
        xyz = np.empty((n, 3), dtype=np.float64)
        xyz[:, 0] = rng.uniform(0, 100000, n)
        xyz[:, 1] = rng.uniform(0, 100000, n)
        xyz[:, 2] = rng.uniform(0, 100, n)
        return xyz
    side = int(np.ceil(np.sqrt(n)))
    i = np.arange(n)
    x = (i % side) + rng.uniform(-0.3, 0.3, n)
    y = (i // side) + rng.uniform(-0.3, 0.3, n)
    z = 50 * np.sin(x / 150.0) * np.cos(y / 110.0) + 0.01 * x
    return np.stack([x, y, z], axis=1)


def write(xyz, fmt, out):
    if fmt == "raw":
        xyz.astype("<f4").tofile(out)
    else:
        np.savetxt(out, xyz.astype(np.float64), fmt="%.3f")


def main():
    kind, n, order, fmt, out = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]
    rng = np.random.default_rng(int(sys.argv[6]) if len(sys.argv) > 6 else 1)
    if kind == "uniform" and order == "random":
        # Independent points are in random order already: written in chunks,
        # so that a billion of them need no more memory than ten million.
        with open(out, "wb") as f:
            for start in range(0, n, 10000000):
                count = min(10000000, n - start)
                write(np.round(points(kind, count, rng), 3).astype(np.float32), fmt, f)
        return
    # Rounded to three decimals, then to float: the text and the raw floats
    # give the same points.
    xyz = np.round(points(kind, n, rng), 3).astype(np.float32)
    if order == "scan":
        xyz = xyz[np.lexsort((xyz[:, 0], xyz[:, 1]))]
    else:
        rng.shuffle(xyz)
    write(xyz, fmt, out)


main()
