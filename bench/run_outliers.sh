#!/usr/bin/env bash
# Stray points far from the data: a site of 300,000 points (UTM-sized
# coordinates) with and without one "0 0 0" line after them, and a million
# points in a unit square with and without one point at (1e5, 1e5), each
# with and without -finalize. A stray point stretches the box so that the
# data falls into a few cells at the quadtree's depth limit.
#
# usage: bench/run_outliers.sh
# environment (all optional):
#   RUNS=3          runs per figure (medians are reported); pairs alternate
#   SLOW=1          0: skip the million-point run without -finalize and with
#                   the stray point (minutes before the location buckets
#                   followed the data)
#   BENCH_OUT=dir   scratch directory (default bench/out, deleted at the end)
#   BUILD_DIR=dir   Release build directory (default build-bench)
#   RESULTS=file    where the results table is kept (default BUILD_DIR/outlier-results.md)
#
# Installs the Debian packages time and python3-numpy when they are missing
# (needs root). Not a test: neither ctest nor .ci/run runs it.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
OUT=${BENCH_OUT:-$ROOT/bench/out}
RUNS=${RUNS:-3}
SLOW=${SLOW:-1}
RESULTS=${RESULTS:-$BUILD/outlier-results.md}
PY=/usr/bin/python3

BENCH_TAG=outliers
. "$ROOT/bench/common.sh"
[ -x /usr/bin/time ] || apt_install time
$PY -c 'import numpy' 2>/dev/null || apt_install python3-numpy

build_trilace

mkdir -p "$OUT"
S=$(mktemp -d "$OUT/outliers.XXXXXX")
trap 'rm -rf "$S"; rmdir "$OUT" 2>/dev/null || true' EXIT

log "generating the point files"
$PY - "$S" <<'PYEOF'
import sys
import numpy as np
s = sys.argv[1]
rng = np.random.default_rng(1)
site = rng.uniform(0, 150, (300000, 3))
site[:, :2] += [500000, 5000000]
np.savetxt(s + "/site.txt", site, fmt="%.3f")
unit = rng.uniform(0, 1, (1000000, 3))
np.savetxt(s + "/unit.txt", unit, fmt="%.6f")
PYEOF
(cat "$S/site.txt"; echo "0 0 0") >"$S/site_ol.txt"
(cat "$S/unit.txt"; echo "100000 100000 0") >"$S/unit_ol.txt"

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
declare -A WALLS RSSES

run() {
  local key=$1
  shift
  /usr/bin/time -f '%e %M' -o "$S/time.txt" "$@" -osmb -o /dev/null >/dev/null 2>"$S/err.txt" ||
    die "$key: $* failed: $(tail -3 "$S/err.txt")"
  local wall rss
  read -r wall rss < <(tail -1 "$S/time.txt")
  WALLS[$key]+=" $wall"
  RSSES[$key]+=" $rss"
  log "$key: ${wall}s wall, ${rss} KiB"
}
med() { printf '%s\n' $1 | median; }

for ((r = 1; r <= RUNS; r++)); do
  for name in site site_ol unit unit_ol; do
    run "${name}_fin" "$TRILACE" -i "$S/$name.txt" -finalize
  done
  for name in site site_ol unit; do run "$name" "$TRILACE" -i "$S/$name.txt"; done
done
keys="site_fin site_ol_fin unit_fin unit_ol_fin site site_ol unit"
if [ "$SLOW" = 1 ]; then
  run unit_ol "$TRILACE" -i "$S/unit_ol.txt"
  keys+=" unit_ol"
fi

w() { med "${WALLS[$1]}"; }
{
  echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); commit $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown);" \
    "$(nproc) cores; load average at the end $(cut -d' ' -f1-3 /proc/loadavg)."
  echo
  echo "| run | time s | peak RSS MiB |"
  echo "|---|---:|---:|"
  for key in $keys; do
    echo "| $key | $(w $key) | $(calc '%.1f' "$(med "${RSSES[$key]}") / 1024") |"
  done
  echo
  echo "Whole processes under GNU time, medians (unit_ol without -finalize: one run). site: 300,000"
  echo "uniform points in 150 m x 150 m at UTM-sized coordinates, text; _ol: one '0 0 0' line after"
  echo "them. unit: 1M uniform points in the unit square; _ol: one point at (1e5, 1e5) after them."
  echo "_fin: -finalize."
  echo
  echo "Targets: site_ol_fin at most 1.5 x site_fin: $(calc '%.2f' "$(w site_ol_fin) / $(w site_fin)");" \
    "unit_ol_fin at most 1.5 x unit_fin: $(calc '%.2f' "$(w unit_ol_fin) / $(w unit_fin)")."
} | tee "$RESULTS"
log "results kept in $RESULTS"
