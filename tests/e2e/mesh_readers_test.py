#!/usr/bin/env python3
"""The mesh outputs opened by real readers: meshio reads OFF, VTK and PLY
(binary and ASCII), VTK's own readers read the VTK and PLY files (VTK has
no OFF reader), and Open3D reads PLY, and OFF without an offset (its OFF
reader holds coordinates in float, as VTK's PLY reader does: there the
true coordinates must come out rounded to float). meshio's ASCII PLY
reader cannot read an element without rows, so it skips the empty mesh. Each output is written to a
file, to standard output and into a pipe, for a finalized float stream (no
offset), survey coordinates as text (an offset) and collinear points (no
triangle); every reader must find the counts, the coordinates and the
triangles of the SMB output of the same input: coordinates bit for bit
(the SMB floats, or with an offset the float plus the offset in double),
triangles with the same orientation.

Usage: mesh_readers_test.py TRILACE SPGEN

meshio, VTK and Open3D are required: without them the test fails (the CI
script installs them)."""
import os
import struct
import subprocess
import sys
import tempfile

import meshio
import numpy as np
import open3d
import vtk
from vtk.util.numpy_support import vtk_to_numpy

open3d.utility.set_verbosity_level(open3d.utility.VerbosityLevel.Error)

FORMATS = [("OFF", ["-ooff"], "off"), ("VTK", ["-ovtk"], "vtk"),
           ("PLY binary", ["-oply"], "ply"), ("PLY ASCII", ["-oply", "-ascii"], "ply")]


def check(condition, message):
    if not condition:
        sys.exit("FAILED: " + message)


def run(args, **kwargs):
    result = subprocess.run(args, capture_output=True, **kwargs)
    check(result.returncode == 0, "%s exited %d: %s"
          % (" ".join(args), result.returncode, result.stderr.decode()))
    return result.stdout


def read_smb(path):
    """Vertices (float32), triangles (zero-based) and offset of an SMB file."""
    data = open(path, "rb").read()
    check(data[0] == 0 and data[1] == 0, "%s: not a little-endian SMB file" % path)
    at = 2
    offset = None
    if data[at] == 1:
        offset = np.array(struct.unpack_from("<3d", data, at + 1))
        at += 24
    at += 2
    (comments,) = struct.unpack_from("<i", data, at)
    at += 4
    for _ in range(comments):
        (length,) = struct.unpack_from("<i", data, at)
        at += 4 + length
    at += 8
    if data[at] == 1:
        at += 24
    at += 1
    vertices, triangles = [], []
    while at < len(data):
        (bits,) = struct.unpack_from("<I", data, at)
        at += 4
        records = min(32, (len(data) - at) // 12)
        for r in range(records):
            if bits >> r & 1:
                vertices.append(struct.unpack_from("<3f", data, at))
            else:
                refs = struct.unpack_from("<3i", data, at)
                triangles.append([ref - 1 if ref > 0 else len(vertices) + ref for ref in refs])
            at += 12
    return (np.array(vertices, dtype=np.float32).reshape(-1, 3),
            np.array(triangles, dtype=np.int64).reshape(-1, 3), offset)


def oriented(triangles):
    """Each triangle rotated to start at its smallest corner, as a set."""
    result = set()
    for t in np.asarray(triangles).reshape(-1, 3).tolist():
        k = t.index(min(t))
        result.add(tuple(t[k:] + t[:k]))
    return result


def compare(where, points, triangles, smb):
    vertices, expected_triangles, offset = smb
    points = np.asarray(points).reshape(-1, 3)
    check(points.shape == vertices.shape, "%s: %s points, SMB %s"
          % (where, points.shape, vertices.shape))
    if offset is None:
        same = np.array_equal(points.astype(np.float32).view(np.uint32), vertices.view(np.uint32))
    elif points.dtype == np.float32:
        # VTK's PLY reader keeps points in float: the true coordinates rounded.
        same = np.array_equal(points, (vertices.astype(np.float64) + offset).astype(np.float32))
    else:
        same = np.array_equal(points, vertices.astype(np.float64) + offset)
    check(same, "%s: coordinates differ from SMB's" % where)
    check(len(triangles) == len(expected_triangles), "%s: %d triangles, SMB %d"
          % (where, len(triangles), len(expected_triangles)))
    check(oriented(triangles) == oriented(expected_triangles),
          "%s: the triangles differ from SMB's" % where)


def meshio_mesh(path, kind):
    mesh = meshio.read(path, file_format={"off": "off", "vtk": "vtk", "ply": "ply"}[kind])
    cells = [c.data for c in mesh.cells if c.type == "triangle"]
    check(all(c.type == "triangle" for c in mesh.cells), "meshio: cells other than triangles")
    return mesh.points, np.concatenate(cells) if cells else np.zeros((0, 3), dtype=np.int64)


def vtk_mesh(path, kind):
    reader = vtk.vtkUnstructuredGridReader() if kind == "vtk" else vtk.vtkPLYReader()
    reader.SetFileName(path)
    reader.Update()
    grid = reader.GetOutput()
    points = (vtk_to_numpy(grid.GetPoints().GetData()) if grid.GetNumberOfPoints() > 0
              else np.zeros((0, 3)))
    cells = grid.GetCells() if kind == "vtk" else grid.GetPolys()
    connectivity = vtk_to_numpy(cells.GetConnectivityArray()) if grid.GetNumberOfCells() else []
    check(cells.GetNumberOfCells() == 0 or cells.IsHomogeneous() == 3,
          "VTK: cells other than triangles")
    return points, np.asarray(connectivity).reshape(-1, 3)


def open3d_mesh(path, kind):
    mesh = open3d.io.read_triangle_mesh(path)
    return np.asarray(mesh.vertices), np.asarray(mesh.triangles)


def beyond_reader(reader_name, format_name, has_offset, smb):
    """What a reader cannot read: Open3D's OFF reader holds coordinates in
    float, and meshio's ASCII PLY reader fails on an element of no rows."""
    if reader_name == "Open3D" and format_name == "OFF":
        return has_offset
    return reader_name == "meshio" and format_name == "PLY ASCII" and len(smb[0]) == 0


READERS = {"off": [("meshio", meshio_mesh), ("Open3D", open3d_mesh)],
           "vtk": [("meshio", meshio_mesh), ("VTK", vtk_mesh)],
           "ply": [("meshio", meshio_mesh), ("VTK", vtk_mesh), ("Open3D", open3d_mesh)]}


def make_inputs(spgen, scratch):
    stream = os.path.join(scratch, "points.spb")
    run([spgen, "-uniform", "3000", "-seed", "5", "-f", "spb-le", "-level", "4", "-order", "row",
         "-o", stream])
    rng = np.random.default_rng(7)
    survey = os.path.join(scratch, "survey.txt")
    with open(survey, "w") as out:
        for x, y, z in rng.uniform([650000, 5200000, 100], [651000, 5201000, 200], (3000, 3)):
            out.write("%.3f %.3f %.2f\n" % (x, y, z))
    line = os.path.join(scratch, "line.txt")
    with open(line, "w") as out:
        for i in range(40):
            out.write("%d %d 1\n" % (1000 + i, 2000 + 2 * i))
    return [("float stream", stream, False), ("survey text", survey, True),
            ("collinear", line, True)]


def write_output(trilace, source, flags, destination, path):
    if destination == "file":
        run([trilace, "-i", source] + flags + ["-o", path])
    elif destination == "standard output":
        with open(path, "wb") as out:
            result = subprocess.run([trilace, "-i", source] + flags, stdout=out,
                                    stderr=subprocess.PIPE)
            check(result.returncode == 0, "%s: %s" % (source, result.stderr.decode()))
    else:
        with open(path, "wb") as out:
            out.write(run([trilace, "-i", source] + flags))


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    trilace, spgen = sys.argv[1:]
    opened = 0
    with tempfile.TemporaryDirectory() as scratch:
        for name, source, has_offset in make_inputs(spgen, scratch):
            smb_path = os.path.join(scratch, "mesh.smb")
            run([trilace, "-i", source, "-o", smb_path])
            smb = read_smb(smb_path)
            check((smb[2] is not None) == has_offset, "%s: offset %s" % (name, smb[2]))
            for format_name, flags, kind in FORMATS:
                for destination in ("file", "standard output", "pipe"):
                    path = os.path.join(scratch, "mesh." + kind)
                    write_output(trilace, source, flags, destination, path)
                    for reader_name, read in READERS[kind]:
                        if beyond_reader(reader_name, format_name, has_offset, smb):
                            continue
                        where = "%s, %s, %s, %s" % (name, format_name, destination, reader_name)
                        compare(where, *read(path, kind), smb)
                        opened += 1
            print("%s: %d vertices, %d triangles, every reader agrees with SMB"
                  % (name, len(smb[0]), len(smb[1])))
    print("mesh_readers_test: all checks passed (%d files opened)" % opened)


if __name__ == "__main__":
    main()
