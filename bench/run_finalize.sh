#!/usr/bin/env bash
# -finalize benchmark: unfinalized point files (text, raw floats) finalized
# on the fly, against the same file without -finalize, against CGAL's
# in-core triangulation of the same points (read from binary), and against
# the same points as a stream finalized beforehand.
#
# usage: bench/run_finalize.sh
# environment (all optional):
#   RUNS=3          runs per figure (medians are reported); paired runs alternate
#   RUNS_100M=1     runs of the 100-million-point file with and without a small -buffer
#   SCALE=0         1: also the scale run, a billion points in random order as raw
#                   floats (12 GB, plus up to 24 GB of temporary files in -temp)
#   BENCH_OUT=dir   scratch directory (default bench/out, deleted at the end)
#   BUILD_DIR=dir   Release build directory (default build-bench)
#   RESULTS=file    where the results table is kept (default BUILD_DIR/finalize-results.md)
#
# Installs the Debian packages time, libcgal-dev and python3-numpy when they
# are missing (needs root). Not a test: neither ctest nor .ci/run runs it.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
OUT=${BENCH_OUT:-$ROOT/bench/out}
RUNS=${RUNS:-3}
RUNS_100M=${RUNS_100M:-1}
SCALE=${SCALE:-0}
RESULTS=${RESULTS:-$BUILD/finalize-results.md}
PY=/usr/bin/python3

BENCH_TAG=bench
. "$ROOT/bench/common.sh"
[ -x /usr/bin/time ] || apt_install time
[ -f /usr/include/CGAL/Delaunay_triangulation_2.h ] || apt_install libcgal-dev
$PY -c 'import numpy' 2>/dev/null || apt_install python3-numpy

build_trilace_and_reference

mkdir -p "$OUT"
S=$(mktemp -d "$OUT/finalize.XXXXXX")
trap 'rm -rf "$S"; rmdir "$OUT" 2>/dev/null || true' EXIT

# --- inputs ----------------------------------------------------------------------

make_points() { log "generating $5"; $PY "$ROOT/bench/make_points.py" "$@"; }
# The same points as a float SPB stream finalized in row order (spgen reads text).
to_spb() {
  local txt=$1 level=$2 out=$3
  log "finalizing $txt beforehand at level $level"
  "$SPGEN" -i "$txt" -f spb-le -level "$level" -order row -o "$out"
}
make_points uniform 4000000 random txt "$S/u4.txt"
make_points uniform 4000000 scan txt "$S/u4scan.txt"
make_points terrain 4000000 scan txt "$S/t4scan.txt"
to_spb "$S/u4.txt" 8 "$S/u4.spb"
make_points uniform 16000000 random raw "$S/u16.raw"
$PY -c "import numpy as np, sys; np.savetxt(sys.argv[2], np.fromfile(sys.argv[1], '<f4').reshape(-1, 3).astype(float), fmt='%.3f')" \
  "$S/u16.raw" "$S/u16.txt"
to_spb "$S/u16.txt" 9 "$S/u16.spb"
rm -f "$S/u16.txt"

# --- measuring -------------------------------------------------------------------

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
calc() { awk "BEGIN { printf \"$1\", $2 }"; }
declare -A WALLS CPUS RSSES STREAM

# key command...: one run under GNU time after a sync; the figures are
# appended to the key's lists. trilace's -v lines give the wall time of the
# streaming pass: the run's, less the reading and the counting passes.
run() {
  local key=$1
  shift
  sync
  /usr/bin/time -f '%e %M %U %S' -o "$S/time.txt" "$@" >"$S/out.txt" 2>"$S/err.txt" ||
    die "$key: $* failed: $(tail -3 "$S/err.txt")"
  local wall rss user sys
  read -r wall rss user sys < <(tail -1 "$S/time.txt")
  WALLS[$key]+=" $wall"
  CPUS[$key]+=" $(calc '%.2f' "$user + $sys")"
  RSSES[$key]+=" $rss"
  local streaming
  streaming=$(awk '/needed/ { run = $3 } /seconds reading the input/ { before = $2 + $7 }
                   END { if (run != "") printf "%.2f", run - before }' "$S/err.txt")
  [ -z "$streaming" ] || STREAM[$key]+=" $streaming"
  log "$key: ${wall}s wall, $(calc '%.2f' "$user + $sys")s cpu, ${rss} KiB"
  rm -f "$S/mesh.smb"
}
med() { printf '%s\n' $1 | median; }

fin() { echo "$TRILACE" -i "$1" -osmb -o "$S/mesh.smb" -finalize -v; }
for ((r = 1; r <= RUNS; r++)); do
  run u4_fin $(fin "$S/u4.txt")
  run u4_cgal "$CGAL" "$S/u4.spb"
done
run u4_plain "$TRILACE" -i "$S/u4.txt" -osmb -o "$S/mesh.smb"
for ((r = 1; r <= RUNS; r++)); do
  run u4scan_fin $(fin "$S/u4scan.txt")
  run t4scan_fin $(fin "$S/t4scan.txt")
done
for ((r = 1; r <= RUNS; r++)); do
  run u16_fin $(fin "$S/u16.raw")
  run u16_spb "$TRILACE" -i "$S/u16.spb" -osmb -o "$S/mesh.smb"
done
rm -f "$S/u16.raw" "$S/u16.spb"

# Waiting points beyond a 64 MB budget go to the temporary file.
make_points uniform 100000000 random raw "$S/u100.raw"
for ((r = 1; r <= RUNS_100M; r++)); do
  run u100_buf64 $(fin "$S/u100.raw") -temp "$S" -buffer 64
  run u100_unlimited $(fin "$S/u100.raw") -temp "$S" -buffer 100000
done
grep 'temporary file' "$S/err.txt" >&2 || true
rm -f "$S/u100.raw"

if [ "$SCALE" = 1 ]; then
  make_points uniform 1000000000 random raw "$S/u1g.raw"
  run u1g_fin sh -c "exec \"\$0\" -i \"\$1\" -finalize -temp \"\$2\" -osmb -v > /dev/null" \
    "$TRILACE" "$S/u1g.raw" "$S"
  SCALE_SPILL=$(grep 'temporary file' "$S/err.txt" || echo "nothing went to the temporary file")
  rm -f "$S/u1g.raw"
fi

# --- report ----------------------------------------------------------------------

points() { case $1 in u16*) echo 16000000 ;; u100*) echo 100000000 ;; u1g*) echo 1000000000 ;; *) echo 4000000 ;; esac; }
mib() { calc '%.1f' "$(med "${RSSES[$1]}") / 1024"; }
verdict() { awk "BEGIN { exit !($1) }" && echo met || echo MISSED; }
{
  echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); commit $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown);" \
    "$(nproc) cores; load average at the end $(cut -d' ' -f1-3 /proc/loadavg)."
  echo
  echo "| run | points | time s | CPU s | streaming pass s | peak RSS MiB | bytes/point |"
  echo "|---|---:|---:|---:|---:|---:|---:|"
  keys="u4_fin u4_plain u4_cgal u4scan_fin t4scan_fin u16_fin u16_spb u100_buf64 u100_unlimited"
  [ "$SCALE" = 1 ] && keys+=" u1g_fin"
  for key in $keys; do
    n=$(points $key)
    rss=$(med "${RSSES[$key]}")
    echo "| $key | $n | $(med "${WALLS[$key]}") | $(med "${CPUS[$key]}") | $(med "${STREAM[$key]:-0}") |" \
      "$(mib $key) | $(calc '%.1f' "$rss * 1024 / $n") |"
  done
  echo
  echo "Whole processes under GNU time, medians. u4: 4M uniform points in random order as text;"
  echo "u4scan: the same in scan order; t4scan: 4M terrain points in scan order; u16: 16M uniform"
  echo "points in random order as raw floats. _fin: -finalize; _plain: without it; _cgal: CGAL's"
  echo "in-core triangulation reading the same points from SPB; _spb: the same points finalized"
  echo "beforehand (level 9, row order). u100: 100M uniform points in random order as raw floats,"
  echo "-buffer 64 against an unlimited budget. The streaming pass is trilace's own -v figure; the"
  echo "rest of the CPU is the one read of the input and the two counting passes."
  echo
  w() { med "${WALLS[$1]}"; }
  r() { med "${RSSES[$1]}"; }
  echo "Targets:"
  echo "- u4 -finalize at least 8 times faster than without: $(calc '%.1f' "$(w u4_plain) / $(w u4_fin)")x, $(verdict "$(w u4_plain) >= 8 * $(w u4_fin)")"
  echo "- u4 -finalize at most 1.3 x CGAL: $(calc '%.2f' "$(w u4_fin) / $(w u4_cgal)"), $(verdict "$(w u4_fin) <= 1.3 * $(w u4_cgal)")"
  echo "- u4 peak <= 20 B/point + 16 MiB: $(mib u4_fin) MiB, $(verdict "$(r u4_fin) * 1024 <= 20 * 4000000 + 16 * 1048576")"
  echo "- u4scan and t4scan peak <= 32 MiB: $(mib u4scan_fin), $(mib t4scan_fin) MiB, $(verdict "$(r u4scan_fin) <= 32768 && $(r t4scan_fin) <= 32768")"
  echo "- u16 -finalize at most 1.3 x finalized beforehand: $(calc '%.2f' "$(w u16_fin) / $(w u16_spb)"), $(verdict "$(w u16_fin) <= 1.3 * $(w u16_spb)")"
  echo "- u16 peak <= 20 B/point + 16 MiB: $(mib u16_fin) MiB, $(verdict "$(r u16_fin) * 1024 <= 20 * 16000000 + 16 * 1048576")"
  echo "- u100 -buffer 64 peak <= 128 MiB: $(mib u100_buf64) MiB, $(verdict "$(r u100_buf64) <= 131072")"
  echo "- u100 -buffer 64 at most 1.5 x unlimited: $(calc '%.2f' "$(w u100_buf64) / $(w u100_unlimited)"), $(verdict "$(w u100_buf64) <= 1.5 * $(w u100_unlimited)")"
  if [ "$SCALE" = 1 ]; then
    echo "- scale run, 1e9 points: $(w u1g_fin) s (target under 1800), $(mib u1g_fin) MiB (target under 1 GB, 954 MiB); $SCALE_SPILL"
  fi
} | tee "$RESULTS"
log "results kept in $RESULTS"
