#!/usr/bin/env bash
# Scale run: 1.1 billion uniform points, generated leaf by leaf by
# `spgen -perleaf` (4^11 leaves of 268 points, row order), piped into
# `trilace -ispb -osmb -o FILE -v`. Checks the verbose counts and the SMB
# header (the triangle count, past 2^31, must be -1 with its warning),
# reports the wall time and trilace's peak memory, and fails when the peak
# reaches 100 MB.
#
# usage: bench/run_scale.sh
# environment (all optional):
#   LEVEL=11 PER_LEAF=268   the stream: 4^LEVEL leaves of PER_LEAF points
#   SCALE_OUT=dir           directory of the mesh (about 40 GB; default
#                           bench/out); the mesh is deleted at the end
#   BUILD_DIR=dir           Release build directory (default build-bench)
#   MEMORY_LIMIT_KB=102400  peak resident memory allowed to trilace
#
# Needs /usr/bin/time (Debian package `time`) and python3. Not a test:
# neither ctest nor .ci/run runs it. It keeps both cores busy for about ten
# minutes; on a shared machine run it under the machine's lock for heavy runs.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
OUT=${SCALE_OUT:-$ROOT/bench/out}
LEVEL=${LEVEL:-11}
PER_LEAF=${PER_LEAF:-268}
MEMORY_LIMIT_KB=${MEMORY_LIMIT_KB:-102400}

BENCH_TAG=scale
. "$ROOT/bench/common.sh"

[ -x /usr/bin/time ] || apt_install time
command -v python3 >/dev/null || die "python3 is needed to read the mesh header"

POINTS=$(( (1 << (2 * LEVEL)) * PER_LEAF ))
# Records of 12 bytes, a 4-byte type word per 32: about 2 vertices' and 4
# triangles' worth of bytes per point.
NEED_KB=$(( POINTS * 3 * 12375 / 1000 / 1024 ))

log "building Release in $BUILD"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTRILACE_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j2 --target trilace spgen >/dev/null

mkdir -p "$OUT"
SCRATCH=$(mktemp -d "$OUT/scale.XXXXXX")
cleanup() { rm -rf "$SCRATCH"; rmdir "$OUT" 2>/dev/null || true; }
trap cleanup EXIT
FREE_KB=$(df -Pk "$SCRATCH" | awk 'NR == 2 { print $4 }')
log "$POINTS points; the mesh needs about $((NEED_KB / 1048576)) GiB, $((FREE_KB / 1048576)) GiB free"
[ "$FREE_KB" -gt $((NEED_KB + 2 * 1048576)) ] || die "not enough room in $OUT (set SCALE_OUT)"

MESH=$SCRATCH/scale.smb
sync
log "spgen -perleaf $PER_LEAF -level $LEVEL -order row | trilace -ispb -osmb -o $MESH -v"
START=$(date +%s.%N)
set +e
"$BUILD/tools/spgen" -perleaf "$PER_LEAF" -level "$LEVEL" -order row -seed 1 2>"$SCRATCH/spgen.err" |
  /usr/bin/time -f '%e %M %U %S' -o "$SCRATCH/time.txt" \
    "$BUILD/trilace" -ispb -osmb -o "$MESH" -v 2>"$SCRATCH/trilace.err"
STATUS=("${PIPESTATUS[@]}")
set -e
END=$(date +%s.%N)
cat "$SCRATCH/trilace.err" >&2
[ "${STATUS[0]}" = 0 ] || die "spgen failed: $(cat "$SCRATCH/spgen.err")"
[ "${STATUS[1]}" = 0 ] || die "trilace failed with status ${STATUS[1]}"

read -r T_WALL T_RSS T_USER T_SYS <"$SCRATCH/time.txt"
WALL=$(awk -v s="$START" -v e="$END" 'BEGIN { printf "%.1f", e - s }')
MESH_BYTES=$(stat -c %s "$MESH")

# The verbose counts: every point read; every one a vertex unless it repeats
# an earlier position (reported as duplicate_points); for V vertices with h
# of them on the convex hull, 2V - 2 - h triangles.
python3 - "$SCRATCH/trilace.err" "$MESH" "$POINTS" <<'EOF'
import re, struct, sys
err, mesh, points = open(sys.argv[1]).read(), sys.argv[2], int(sys.argv[3])
def fail(why):
    sys.exit("check failed: " + why)
m = re.search(r"read (\d+) points\. produced TIN with (\d+) vertices and (\d+) triangles", err)
if not m:
    fail("no count line")
read, verts, tris = map(int, m.groups())
dup = re.search(r"duplicate_points (\d+)", err)
duplicates = int(dup.group(1)) if dup else 0
if read != points:
    fail(f"read {read} points, expected {points}")
if verts + duplicates != points:
    fail(f"{verts} vertices and {duplicates} duplicates for {points} points")
hull = 2 * verts - 2 - tris
if not 3 <= hull <= 4 * 65536:
    fail(f"{tris} triangles for {verts} vertices: {hull} hull vertices")
# Header: a zero byte, byte order, offset flag, a zero byte, the comment
# count (no comments, no offset here), then the vertex and triangle counts.
with open(mesh, "rb") as f:
    head = f.read(16)
comments, nverts, nfaces = struct.unpack("<iii", head[4:16])
want_faces = tris if tris <= 2**31 - 1 else -1
if comments != 0 or nverts != verts or nfaces != want_faces:
    fail(f"header counts {nverts} {nfaces}, expected {verts} {want_faces}")
warning = (f"WARNING: {tris} triangles do not fit the 32-bit count of the SMB header; "
           "written as -1 (not known)")
if want_faces == -1 and err.count(warning) != 1:
    fail("the header warning is not there once")
print(f"counts: {read} points, {verts} vertices, {duplicates} duplicates, {tris} triangles "
      f"({hull} on the hull); header {nverts} {nfaces}")
EOF

log "wall ${WALL}s (trilace ${T_WALL}s, user ${T_USER}s, sys ${T_SYS}s), peak ${T_RSS} KiB, mesh $MESH_BYTES bytes"
[ "$T_RSS" -lt "$MEMORY_LIMIT_KB" ] || die "peak memory ${T_RSS} KiB is not below ${MEMORY_LIMIT_KB} KiB"
log "all checks passed"
