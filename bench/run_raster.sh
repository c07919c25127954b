#!/usr/bin/env bash
# Raster benchmark: trilace writing a GeoTIFF (and an ESRI ASCII grid) from
# the 4-million-point uniform finalized stream, against the same stream
# written as SMB, runs interleaved; then the 16-million-point stream into a
# 64-million-cell GeoTIFF against its SMB run.
#
# usage: bench/run_raster.sh
# environment (all optional):
#   RUNS=5          runs per output on the 4M stream (medians reported)
#   RUNS_16M=1      runs per output on the 16M stream
#   BENCH_OUT=dir   scratch directory (default bench/out, deleted at the end)
#   BUILD_DIR=dir   Release build directory (default build-bench)
#   LOCK=file       lock held around every measured run, so that heavy jobs on
#                   a shared machine do not overlap (default /tmp/trilace-heavy.lock)
#
# Needs /usr/bin/time (Debian package `time`). Not a test: neither ctest nor
# .ci/run runs it. Each run's peak resident memory is split, by sampling
# /proc/PID/status every 20 ms, into anonymous memory (heap and stacks) and
# file pages (the mapped raster, plus the program's own text).
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
OUT=${BENCH_OUT:-$ROOT/bench/out}
RUNS=${RUNS:-5}
RUNS_16M=${RUNS_16M:-1}
LOCK=${LOCK:-/tmp/trilace-heavy.lock}

BENCH_TAG=raster
. "$ROOT/bench/common.sh"

[ -x /usr/bin/time ] || apt_install time

log "building Release in $BUILD"
cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DTRILACE_BUILD_TESTS=OFF >/dev/null
cmake --build "$BUILD" -j2 --target trilace spgen >/dev/null
TRILACE=$BUILD/trilace
SPGEN=$BUILD/tools/spgen

make_scratch raster

# One measured run of trilace writing $SCRATCH/out.$1 with the options that
# follow; sets WALL, CPU (user + system s), RSS (peak KiB), ANON and FILE
# (sampled peaks of anonymous and file-backed resident KiB) and BYTES (the
# output's size).
run() {
  local ext=$1
  shift
  rm -f "$SCRATCH/out.$ext"
  sync
  flock "$LOCK" bash -c '
    /usr/bin/time -f "%e %U %S %M" -o "$1/time.txt" "${@:3}" >/dev/null 2>"$1/err.txt" &
    timer=$!
    sleep 0.05
    pid=$(pgrep -P "$timer" | head -1)
    anon=0 file=0
    while [ -n "$pid" ] && [ -r "/proc/$pid/status" ]; do
      read -r a f < <(awk "/^RssAnon/ { a = \$2 } /^RssFile/ { f = \$2 } END { print a + 0, f + 0 }" \
                        "/proc/$pid/status" 2>/dev/null || echo "0 0")
      [ "$a" -gt "$anon" ] && anon=$a
      [ "$f" -gt "$file" ] && file=$f
      sleep 0.02
    done
    wait "$timer" || exit 1
    echo "$anon $file" >"$1/peaks.txt"
  ' _ "$SCRATCH" "$ext" "$TRILACE" "$@" -o "$SCRATCH/out.$ext" ||
    die "trilace $* failed: $(tail -3 "$SCRATCH/err.txt")"
  local user sys
  read -r WALL user sys RSS <"$SCRATCH/time.txt"
  read -r ANON FILE <"$SCRATCH/peaks.txt"
  CPU=$(awk "BEGIN { printf \"%.2f\", $user + $sys }")
  BYTES=$(stat -c %s "$SCRATCH/out.$ext")
  rm -f "$SCRATCH/out.$ext"
}

declare -A WALLS CPUS RSSES ANONS FILES SIZES

# key ext options...: one run, recorded under key.
record() {
  local key=$1
  shift
  run "$@"
  WALLS[$key]+=" $WALL"
  CPUS[$key]+=" $CPU"
  RSSES[$key]+=" $RSS"
  ANONS[$key]+=" $ANON"
  FILES[$key]+=" $FILE"
  SIZES[$key]=$BYTES
  log "$key: ${WALL}s wall, ${CPU}s cpu, peak ${RSS} KiB (anonymous ${ANON}, file ${FILE}), output $BYTES bytes"
}

row() {
  local key=$1 base=$2 wall cpu base_wall base_cpu
  wall=$(median_of "${WALLS[$key]}")
  cpu=$(median_of "${CPUS[$key]}")
  base_wall=$(median_of "${WALLS[$base]}")
  base_cpu=$(median_of "${CPUS[$base]}")
  printf '| %s | %s | %s | %s | %s | %s | %s | %s |\n' "$key" "$wall" "$cpu" \
    "$(awk "BEGIN { printf \"%.2f / %.2f\", $wall / $base_wall, $cpu / $base_cpu }")" \
    "$(median_of "${RSSES[$key]}")" "$(median_of "${ANONS[$key]}")" \
    "$(median_of "${FILES[$key]}")" "${SIZES[$key]}"
}

log "generating the 4M stream"
"$SPGEN" -uniform 4000000 -seed 1 -f spb-le -level 8 -order row -o "$SCRATCH/u4.spb"
# [0, 1000)^2 with 4M points: step 0.5 gives 2000 x 2000 = 4M cells.
for ((r = 1; r <= RUNS; r++)); do
  record "4M smb" smb -i "$SCRATCH/u4.spb"
  record "4M tif" tif -i "$SCRATCH/u4.spb" -step 0.5
  record "4M asc" asc -i "$SCRATCH/u4.spb" -step 0.5
done
rm -f "$SCRATCH/u4.spb"

if [ "$RUNS_16M" -gt 0 ]; then
  log "generating the 16M stream"
  "$SPGEN" -uniform 16000000 -seed 1 -f spb-le -level 9 -order row -o "$SCRATCH/u16.spb"
  # Step 0.125: 8000 x 8000 = 64M cells, a 256 MB GeoTIFF.
  for ((r = 1; r <= RUNS_16M; r++)); do
    record "16M smb" smb -i "$SCRATCH/u16.spb"
    record "16M tif" tif -i "$SCRATCH/u16.spb" -step 0.125
  done
fi

echo
echo "| run | wall s | cpu s | ratio to SMB (wall / cpu) | peak RSS KiB | anonymous KiB | file KiB | output bytes |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|"
for key in "4M smb" "4M tif" "4M asc"; do row "$key" "4M smb"; done
if [ "$RUNS_16M" -gt 0 ]; then
  for key in "16M smb" "16M tif"; do row "$key" "16M smb"; done
fi
echo
echo "medians of $RUNS runs (4M) and $RUNS_16M (16M); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
