#!/usr/bin/python3
"""Raw float triples as a LAS file, for the LAS benchmark, written fast with
numpy; the raw file is rewritten with the values the LAS file holds, so both
carry the same points.

usage: raw_to_las.py IN.raw OUT.las MINOR FORMAT
  MINOR   1.MINOR, 2 or 4
  FORMAT  point data record format, 1 (classification in byte 15) or 6
          (classification in byte 16); every point is class 2, not withheld
"""
import struct
import sys

import numpy as np

SIZES = {1: 28, 6: 30}
SCALE = 0.01


def main():
    raw, out, minor, fmt = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    xyz = np.fromfile(raw, "<f4").reshape(-1, 3).astype(np.float64)
    n = len(xyz)
    offset = np.floor(xyz.min(axis=0))
    ints = np.round((xyz - offset) / SCALE).astype("<i4")
    true = ints * SCALE + offset
    true.astype("<f4").tofile(raw)

    size = SIZES[fmt]
    records = np.zeros((n, size), dtype=np.uint8)
    records[:, 0:12] = ints.view(np.uint8).reshape(n, 12)
    if fmt == 1:
        records[:, 14] = 0x09
        records[:, 15] = 2
    else:
        records[:, 14] = 0x11
        records[:, 16] = 2

    header_size = 375 if minor >= 4 else 227
    head = bytearray(header_size)
    head[0:4] = b"LASF"
    if fmt >= 6:
        struct.pack_into("<H", head, 6, 0x10)
    head[24], head[25] = 1, minor
    struct.pack_into("<HIIBH", head, 94, header_size, header_size, 0, fmt, size)
    struct.pack_into("<I", head, 107, n if fmt < 6 else 0)
    struct.pack_into("<3d", head, 131, SCALE, SCALE, SCALE)
    struct.pack_into("<3d", head, 155, *offset)
    lo, hi = true.min(axis=0), true.max(axis=0)
    struct.pack_into("<6d", head, 179, hi[0], lo[0], hi[1], lo[1], hi[2], lo[2])
    if minor >= 4:
        struct.pack_into("<QIQ", head, 235, 0, 0, n)
    with open(out, "wb") as f:
        f.write(head)
        records.tofile(f)


if __name__ == "__main__":
    main()
