#!/usr/bin/env bash
# Tiles benchmark: 4M uniform points as one raw-float file against the same
# points cut into 4 x 4 tiles read as 16 inputs with -finalize (tiles in a
# random order, then in scan order of the tiles), and the cost of -max-edge
# on the GeoTIFF run.
#
# usage: bench/run_tiles.sh
# environment (all optional):
#   RUNS=3          runs per figure (medians are reported)
#   POINTS=4000000  points of the whole set
#   BENCH_OUT=dir   scratch directory (default bench/out, deleted at the end)
#   BUILD_DIR=dir   Release build directory (default build-bench)
#
# Installs the Debian packages time and python3-numpy when they are missing
# (needs root). Not a test: neither ctest nor .ci/run runs it.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
OUT=${BENCH_OUT:-$ROOT/bench/out}
RUNS=${RUNS:-3}
POINTS=${POINTS:-4000000}
PY=/usr/bin/python3

BENCH_TAG=tiles
. "$ROOT/bench/common.sh"
[ -x /usr/bin/time ] || apt_install time
$PY -c 'import numpy' 2>/dev/null || apt_install python3-numpy

build_trilace

make_scratch tiles
S=$SCRATCH

log "generating $POINTS uniform points and their 16 tiles"
$PY "$ROOT/bench/make_points.py" uniform "$POINTS" random raw "$S/all.raw"
$PY - "$S" <<'PY'
import sys
import numpy as np
s = sys.argv[1]
xyz = np.fromfile(s + "/all.raw", dtype="<f4").reshape(-1, 3)
side = 100000 / 4
col = np.minimum((xyz[:, 0] // side).astype(int), 3)
row = np.minimum((xyz[:, 1] // side).astype(int), 3)
for r in range(4):
    for c in range(4):
        xyz[(row == r) & (col == c)].tofile("%s/tile_%d_%d.raw" % (s, r, c))
PY
SCAN=$(for r in 0 1 2 3; do for c in 0 1 2 3; do printf '%s ' "$S/tile_${r}_${c}.raw"; done; done)
SHUFFLED=$(printf '%s\n' $SCAN | shuf --random-source=<(yes) | tr '\n' ' ')

# figure NAME args...: RUNS runs under GNU time; median wall seconds and peak RSS.
figure() {
  local name=$1 walls="" rsss=""
  shift
  for _ in $(seq "$RUNS"); do
    sync
    /usr/bin/time -f '%e %M' -o "$S/time.txt" "$TRILACE" "$@" >/dev/null 2>"$S/err.txt" ||
      die "$name failed: $(tail -3 "$S/err.txt")"
    read -r wall rss <"$S/time.txt"
    walls+="$wall "
    rsss+="$rss "
  done
  printf '| %s | %s | %s |\n' "$name" "$(printf '%s\n' $walls | median)" \
    "$(( $(printf '%s\n' $rsss | median) / 1024 ))"
}

echo "| run | time s | peak RSS MiB |"
echo "|---|---|---|"
figure "one file, -finalize" -i "$S/all.raw" -finalize -o "$S/one.smb"
# shellcheck disable=SC2086
figure "16 tiles, shuffled, -finalize" -i $SHUFFLED -finalize -o "$S/tiles.smb"
# shellcheck disable=SC2086
figure "16 tiles, scan order, -finalize" -i $SCAN -finalize -o "$S/scan.smb"
figure "GeoTIFF" -i "$S/all.raw" -finalize -o "$S/dem.tif"
figure "GeoTIFF, -max-edge 500" -i "$S/all.raw" -finalize -max-edge 500 -o "$S/cut.tif"
