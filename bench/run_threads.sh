#!/usr/bin/env bash
# -threads benchmark: the same runs with -threads 1 and -threads 2, in turn,
# on a finalized SPB stream, on a text file with -finalize and on raw floats
# (4M and 16M) with -finalize; every run's mesh is compared with that of
# -threads 1. Besides wall, CPU and peak memory it reports the context
# switches, where the hand-offs between the threads show.
#
# usage: bench/run_threads.sh
# environment (all optional):
#   RUNS=3          runs per figure (medians are reported); the two thread counts alternate
#   OUTPUT=smb      mesh format written (smb, sma, off, vtk)
#   BENCH_OUT=dir   scratch directory (default bench/out, deleted at the end)
#   BUILD_DIR=dir   Release build directory (default build-bench)
#   RESULTS=file    where the results table is kept (default BUILD_DIR/threads-results.md)
#
# Installs the Debian packages time and python3-numpy when they are missing
# (needs root). Not a test: neither ctest nor .ci/run runs it.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
OUT=${BENCH_OUT:-$ROOT/bench/out}
RUNS=${RUNS:-3}
OUTPUT=${OUTPUT:-smb}
RESULTS=${RESULTS:-$BUILD/threads-results.md}
PY=/usr/bin/python3

BENCH_TAG=threads
. "$ROOT/bench/common.sh"
[ -x /usr/bin/time ] || apt_install time
$PY -c 'import numpy' 2>/dev/null || apt_install python3-numpy

build_trilace

make_scratch threads
S=$SCRATCH

# --- inputs ----------------------------------------------------------------------

make_points() { log "generating $5"; $PY "$ROOT/bench/make_points.py" "$@"; }
make_points uniform 4000000 random txt "$S/u4.txt"
log "finalizing u4.txt beforehand at level 8"
"$SPGEN" -i "$S/u4.txt" -f spb-le -level 8 -order row -o "$S/u4.spb"
make_points uniform 4000000 random raw "$S/u4.raw"
make_points uniform 16000000 random raw "$S/u16.raw"

# --- measuring -------------------------------------------------------------------

calc() { awk "BEGIN { printf \"$1\", $2 }"; }
declare -A WALLS CPUS RSSES SWITCHES

# key threads args...: one run under GNU time after a sync; the figures are
# appended to the key's lists, and the mesh must be that of -threads 1.
run() {
  local key=$1 threads=$2
  shift 2
  sync
  /usr/bin/time -f '%e %M %U %S %c %w' -o "$S/time.txt" \
    "$TRILACE" "$@" -o$OUTPUT -o "$S/mesh.$threads" -threads "$threads" 2>"$S/err.txt" ||
    die "$key: $* failed: $(tail -3 "$S/err.txt")"
  local wall rss user sys involuntary voluntary
  read -r wall rss user sys involuntary voluntary < <(tail -1 "$S/time.txt")
  WALLS[$key]+=" $wall"
  SWITCHES[$key]+=" $((involuntary + voluntary))"
  CPUS[$key]+=" $(calc '%.2f' "$user + $sys")"
  RSSES[$key]+=" $rss"
  log "$key: ${wall}s wall, $(calc '%.2f' "$user + $sys")s cpu, ${rss} KiB"
  if [ "$threads" != 1 ]; then
    cmp -s "$S/mesh.1" "$S/mesh.$threads" || die "$key: the mesh differs from that of -threads 1"
    rm -f "$S/mesh.$threads"
  fi
}
med() { median_of "$1"; }

pair() {
  local key=$1
  shift
  for ((r = 1; r <= RUNS; r++)); do
    run "${key}_t1" 1 "$@"
    run "${key}_t2" 2 "$@"
  done
  rm -f "$S/mesh.1"
}
pair u4_spb -i "$S/u4.spb"
pair u4_txt -i "$S/u4.txt" -finalize
pair u4_raw -i "$S/u4.raw" -finalize
pair u16_raw -i "$S/u16.raw" -finalize

# --- report ----------------------------------------------------------------------

points() { case $1 in u16*) echo 16000000 ;; *) echo 4000000 ;; esac; }
w() { med "${WALLS[$1]}"; }
{
  echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); commit $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown);" \
    "$(nproc) cores; load average at the end $(cut -d' ' -f1-3 /proc/loadavg); output $OUTPUT."
  echo
  echo "| run | points | -threads 1 s | -threads 2 s | ratio | CPU s (1 / 2) | peak RSS MiB (1 / 2) | context switches (1 / 2) |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|"
  for key in u4_spb u4_txt u4_raw u16_raw; do
    echo "| $key | $(points $key) | $(w ${key}_t1) | $(w ${key}_t2) |" \
      "$(calc '%.2f' "$(w ${key}_t2) / $(w ${key}_t1)") |" \
      "$(med "${CPUS[${key}_t1]}") / $(med "${CPUS[${key}_t2]}") |" \
      "$(calc '%.1f' "$(med "${RSSES[${key}_t1]}") / 1024") / $(calc '%.1f' "$(med "${RSSES[${key}_t2]}") / 1024") |" \
      "$(med "${SWITCHES[${key}_t1]}") / $(med "${SWITCHES[${key}_t2]}") |"
  done
  echo
  echo "Whole processes under GNU time, medians of $RUNS runs made in turn. u4_spb: 4M uniform"
  echo "points finalized beforehand (level 8, row order); u4_txt: the same points in random order"
  echo "as text, -finalize; u4_raw and u16_raw: 4M and 16M uniform points in random order as raw"
  echo "floats, -finalize."
  echo "Every -threads 2 mesh was compared byte for byte with the -threads 1 mesh."
} | tee "$RESULTS"
log "results kept in $RESULTS"
