#!/usr/bin/env bash
# LAS benchmark: 4M uniform random points as LAS 1.2 format 1 against the
# same points as raw floats, both with -finalize into SMB on /dev/null (time
# and peak memory), and 4M points of a terrain in scan order as LAS 1.4
# format 6 (peak memory).
#
# usage: bench/run_las.sh
# environment (all optional):
#   RUNS=3          runs per figure (medians are reported); the paired runs alternate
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
PY=/usr/bin/python3

BENCH_TAG=bench-las
. "$ROOT/bench/common.sh"
[ -x /usr/bin/time ] || apt_install time
$PY -c 'import numpy' 2>/dev/null || apt_install python3-numpy

build_trilace

make_scratch las
S=$SCRATCH

log "generating the inputs"
$PY "$ROOT/bench/make_points.py" uniform 4000000 random raw "$S/u4.raw"
$PY "$ROOT/bench/raw_to_las.py" "$S/u4.raw" "$S/u4.las" 2 1
$PY "$ROOT/bench/make_points.py" terrain 4000000 scan raw "$S/t4.raw"
$PY "$ROOT/bench/raw_to_las.py" "$S/t4.raw" "$S/t4.las" 4 6

declare -A WALL RSS
# key command...: one run under GNU time; wall seconds and peak RSS (KiB)
# are appended to the key's lists.
measure() {
  local key=$1
  shift
  sync
  /usr/bin/time -f '%e %M' -o "$S/time.txt" "$@" >/dev/null 2>"$S/err.txt" ||
    die "$key failed: $(tail -3 "$S/err.txt")"
  read -r wall rss < <(tail -1 "$S/time.txt")
  WALL[$key]="${WALL[$key]:-} $wall"
  RSS[$key]="${RSS[$key]:-} $rss"
}

for run in $(seq "$RUNS"); do
  log "run $run of $RUNS"
  measure raw "$TRILACE" -i "$S/u4.raw" -finalize -osmb -o /dev/null
  measure las "$TRILACE" -i "$S/u4.las" -finalize -osmb -o /dev/null
  measure terrain "$TRILACE" -i "$S/t4.las" -finalize -osmb -o /dev/null
done

med() { median_of "$1"; }
echo "| run | input | time s | peak RSS MiB |"
echo "|---|---|---:|---:|"
for key in raw las terrain; do
  case $key in
    raw) what="4M uniform random, raw floats" ;;
    las) what="4M uniform random, LAS 1.2 format 1" ;;
    terrain) what="4M terrain in scan order, LAS 1.4 format 6" ;;
  esac
  printf '| %s | %s | %s | %s |\n' "$key" "$what" "$(med "${WALL[$key]}")" \
    "$(awk -v kib="$(med "${RSS[$key]}")" 'BEGIN { printf "%.1f", kib / 1024 }')"
done
