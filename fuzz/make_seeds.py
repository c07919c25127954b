#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz harnesses into fuzz/seeds/<harness>/.

Small valid inputs of every shape each reader accepts, so that fuzzing
starts from the interesting paths rather than from nothing. SPA and SPB
streams come from the project's stream generator:

    python3 fuzz/make_seeds.py build-fuzz/tools/spgen
"""
import os
import struct
import subprocess
import sys

ROOT = os.path.dirname(os.path.abspath(__file__))
SEEDS = os.path.join(ROOT, "seeds")
DATA = os.path.join(ROOT, "..", "tests", "data")


def put(harness, name, data):
    os.makedirs(os.path.join(SEEDS, harness), exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(SEEDS, harness, name), "wb") as f:
        f.write(data)


def points(n, seed=7):
    """A deterministic scatter of n points with a few repeats."""
    out, state = [], seed
    for i in range(n):
        state = (state * 1103515245 + 12345) % 2**31
        x = (state % 1000) / 10.0
        state = (state * 1103515245 + 12345) % 2**31
        y = (state % 1000) / 10.0
        out.append((x, y, float(i % 7)))
        if i % 9 == 0:
            out.append(out[-1])
    return out


def streams(spgen):
    runs = [
        ("uniform_l2_z", ["-uniform", "40", "-level", "2"]),
        ("grid_l1_row", ["-grid", "25", "-level", "1", "-order", "row"]),
        ("clustered_l3_random", ["-clustered", "60", "-level", "3", "-order", "random"]),
        ("uniform_none", ["-uniform", "20", "-none"]),
        ("comment_cell", ["-uniform", "30", "-level", "2", "-comment", "3"]),
        ("grid_l3_random", ["-grid", "144", "-level", "3", "-order", "random"]),
        ("grid_l4_z", ["-grid", "256", "-level", "4", "-order", "z"]),
    ]
    for name, args in runs:
        for fmt, ext in (("spa", "spa"), ("spb-le", "spb"), ("spb-be", "spb")):
            data = subprocess.run([spgen] + args + ["-f", fmt], check=True,
                                  capture_output=True).stdout
            tag = name + ("_be" if fmt == "spb-be" else "")
            put(ext, tag, data)
            put("pipeline", tag + "." + ext, data)
    # Header forms the generator does not write.
    spa_double = ("# npoints 3\n# datatype SP_DOUBLE\n# finalizemethod SP_QUAD_TREE\n"
                  "# offset_d 1000 2000 0\n# bb_min_d 1000 2000 0\n# bb_max_d 1010 2010 1\n"
                  "# bb_min 0 0 0\n# bb_max 10 10 1\n# 0\n"
                  "v 1001 2001 0.5\nv 1009 2002 0.25\nx cell 1\nv 1006 2007 1\nx cell 0\n")
    put("spa", "double_offset", spa_double)
    put("pipeline", "double_offset.spa", spa_double)
    # Integer grids have points on the box's border behind long runs of
    # collinear hull edges: the engine once dropped such a point. The same
    # grids also go through the on-the-fly finalizer ('F').
    for name in ("grid_l3_random", "grid_l4_z"):
        with open(os.path.join(SEEDS, "pipeline", name + ".spb"), "rb") as f:
            put("pipeline", "finalize_" + name + ".spb", b"F" + f.read())
    with open(os.path.join(DATA, "degenerate", "border-grid-48.spb"), "rb") as f:
        put("pipeline", "border_grid_48.spb", f.read())


def txt():
    with open(os.path.join(DATA, "land-50m.txt"), "rb") as f:
        put("txt", "land_head", b"".join(f.readlines()[:150]))
    put("txt", "separators", "1 2 3\n4,5,6\n7\t8\t9\n")
    put("txt", "keywords", "# npoints 3\n# bb_min 0 0 0\n# bb_max 9 9 9\n1 2 3\nhello\n4 5 6\n7 8 9\n")
    put("txt", "numbers", "+1.5 -2e3 0x1p3\n.5 -.25 inf\n1e-320 3.4e38 nan\n12m 13m 14m\n")
    for i, (forced, parse, body) in enumerate([
            ("-", "xyz", "1 2 3\n4 5 6\n7 8 0\n"),
            ("0", "sxy", "a 10 20\nb 30 40\nc 50 5\n"),
            ("2", "xyzr:eq1", "1 2 3 1\n4 5 6 2\n7 8 9 1\n3 1 2 1\n"),
            ("1", "xyzar:ne2t", "1 2 3 0.5 1 7\n4 5 6 0.5 2 7\n7 8 9 0.5 3 7\n"),
            ("-", "xyq:e:x:eq7", "1 2 3\n4 5 6\n7 1 9\n")]):
        put("txt", "options_%d" % i, b"\0" + (forced + parse + "\n" + body).encode())


def node():
    pts = points(30)
    lines = ["%d 2 0 0" % len(pts)] + ["%d %g %g %g" % (i + 1, *p) for i, p in enumerate(pts)]
    put("node", "plain", "\n".join(lines) + "\n")
    put("node", "short", "4\n1 0 0\n2 1 0 5\n3 0 1\n# comment\n5 1 1\n")


def raw():
    pts = points(25)
    put("raw", "float", b"".join(struct.pack("<3f", *p) for p in pts))
    put("raw", "double", b"".join(struct.pack("<3d", *p) for p in pts) + b"\1\2\3")


def ply():
    pts = points(20)
    head = ("ply\nformat %s 1.0\ncomment seed\nobj_info none\n"
            "element face 2\nproperty list uchar int vertex_indices\nproperty string label\n"
            "element vertex %d\nproperty float x\nproperty double y\nproperty uchar red\n"
            "property int z\nend_header\n")
    ascii_body = "3 0 1 2 \"first face\"\n3 1 2 3 plain\n" + "".join(
        "%g %g 7 %d\n" % (x, y, int(z)) for x, y, z in pts)
    put("ply", "ascii", head % ("ascii", len(pts)) + ascii_body)
    for fmt, order in (("binary_little_endian", "<"), ("binary_big_endian", ">")):
        body = b""
        for face in ((0, 1, 2), (1, 2, 3)):
            body += struct.pack(order + "B3i", 3, *face) + struct.pack("<i", 2) + b"ab"
        for x, y, z in pts:
            body += struct.pack(order + "fdBi", x, y, 7, int(z))
        put("ply", fmt, (head % (fmt, len(pts))).encode() + body)
    with open(os.path.join(DATA, "bunny.ply"), "rb") as f:
        put("ply", "bunny_head", f.read(12000))


def shp():
    pts = points(24)

    def header(shape_type, length):
        xs, ys, zs = [p[0] for p in pts], [p[1] for p in pts], [p[2] for p in pts]
        return (struct.pack(">7i", 9994, 0, 0, 0, 0, 0, length // 2) +
                struct.pack("<2i", 1000, shape_type) +
                struct.pack("<8d", min(xs), min(ys), max(xs), max(ys), min(zs), max(zs), 0, 0))

    def content(shape_type, group):
        c = struct.pack("<i", shape_type)
        if shape_type in (1, 11, 21):
            x, y, z = group[0]
            c += struct.pack("<2d", x, y)
            if shape_type == 11:
                c += struct.pack("<2d", z, 0.0)
            elif shape_type == 21:
                c += struct.pack("<d", 0.0)
            return c
        xs, ys = [p[0] for p in group], [p[1] for p in group]
        c += struct.pack("<4di", min(xs), min(ys), max(xs), max(ys), len(group))
        c += b"".join(struct.pack("<2d", p[0], p[1]) for p in group)
        if shape_type == 18:
            zs = [p[2] for p in group]
            c += struct.pack("<2d", min(zs), max(zs)) + b"".join(struct.pack("<d", z) for z in zs)
        if shape_type in (18, 28):
            c += struct.pack("<2d", 0, 0) + b"".join(struct.pack("<d", 0) for _ in group)
        return c

    for shape_type in (1, 8, 11, 18, 21, 28):
        multi = shape_type in (8, 18, 28)
        groups = [pts[i:i + 5] for i in range(0, len(pts), 5)] if multi else [[p] for p in pts]
        records = b""
        for number, group in enumerate(groups, 1):
            c = content(shape_type, group)
            records += struct.pack(">2i", number, len(c) // 2) + c
        put("shp", "type%d" % shape_type, header(shape_type, 100 + len(records)) + records)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    streams(sys.argv[1])
    txt()
    node()
    raw()
    ply()
    shp()
