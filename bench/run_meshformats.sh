#!/usr/bin/env bash
# Mesh formats benchmark: trilace writing the 4-million-point uniform
# finalized stream as SMB, OFF, VTK, binary PLY and ASCII PLY, the runs
# interleaved, with time and peak resident memory from /usr/bin/time -v;
# with BASELINE, the OFF and VTK runs of another trilace binary (an earlier
# build) too. Then 64 million points generated leaf by leaf by spgen and
# piped in, written as binary PLY and as SMB (SMB first), each to a file.
#
# usage: bench/run_meshformats.sh
# environment (all optional):
#   RUNS=3          runs per output on the 4M stream (medians reported)
#   RUNS_64M=1      runs per output on the 64M stream (0: none)
#   BASELINE=path   a trilace binary whose OFF and VTK runs are timed beside
#   BENCH_OUT=dir   scratch directory (default bench/out, deleted at the end);
#                   the 64M run needs about 4 GB there and in TMPDIR
#   BUILD_DIR=dir   Release build directory (default build-bench)
#   LOCK=file       lock held around every measured run, so that heavy jobs on
#                   a shared machine do not overlap (default /tmp/trilace-heavy.lock)
#
# Needs /usr/bin/time (Debian package `time`). Not a test: neither ctest nor
# .ci/run runs it.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
OUT=${BENCH_OUT:-$ROOT/bench/out}
RUNS=${RUNS:-3}
RUNS_64M=${RUNS_64M:-1}
BASELINE=${BASELINE:-}
LOCK=${LOCK:-/tmp/trilace-heavy.lock}

BENCH_TAG=meshformats
. "$ROOT/bench/common.sh"

[ -x /usr/bin/time ] || apt_install time
build_trilace

make_scratch meshformats

# One measured run of the shell command $2 (the output file is "$OUT_FILE");
# sets WALL, CPU (user + system s), RSS (trilace's peak KiB) and BYTES.
measure() {
  local ext=$1 command=$2
  rm -f "$SCRATCH/out.$ext"
  sync
  OUT_FILE="$SCRATCH/out.$ext" flock "$LOCK" bash -c "$command" 2>"$SCRATCH/err.txt" ||
    die "$command failed: $(tail -3 "$SCRATCH/err.txt")"
  WALL=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0
                      for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s }' "$SCRATCH/time.txt")
  CPU=$(awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { printf "%.2f", u + s }' \
        "$SCRATCH/time.txt")
  RSS=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$SCRATCH/time.txt")
  BYTES=$(stat -c %s "$SCRATCH/out.$ext")
  rm -f "$SCRATCH/out.$ext"
}

declare -A WALLS CPUS RSSES SIZES

# key ext command: one run, recorded under key.
record() {
  local key=$1
  measure "$2" "$3"
  WALLS[$key]+=" $WALL"
  CPUS[$key]+=" $CPU"
  RSSES[$key]+=" $RSS"
  SIZES[$key]=$BYTES
  log "$key: ${WALL}s wall, ${CPU}s cpu, peak ${RSS} KiB, output $BYTES bytes"
}

timed() { echo "/usr/bin/time -v -o '$SCRATCH/time.txt' $*"; }

row() {
  local key=$1 base=$2 wall cpu base_wall base_cpu
  wall=$(median_of "${WALLS[$key]}")
  cpu=$(median_of "${CPUS[$key]}")
  base_wall=$(median_of "${WALLS[$base]}")
  base_cpu=$(median_of "${CPUS[$base]}")
  printf '| %s | %s | %s | %s | %s | %s |\n' "$key" "$wall" "$cpu" \
    "$(awk "BEGIN { printf \"%.2f / %.2f\", $wall / $base_wall, $cpu / $base_cpu }")" \
    "$(median_of "${RSSES[$key]}")" "${SIZES[$key]}"
}

log "generating the 4M stream"
"$SPGEN" -uniform 4000000 -seed 1 -f spb-le -level 8 -order row -o "$SCRATCH/u4.spb"
KEYS=("4M smb" "4M off" "4M vtk" "4M ply" "4M ply ascii")
[ -n "$BASELINE" ] && KEYS+=("4M off baseline" "4M vtk baseline")
for ((r = 1; r <= RUNS; r++)); do
  for key in "${KEYS[@]}"; do
    binary=$TRILACE
    [[ $key == *baseline ]] && binary=$BASELINE
    read -r _ ext rest <<<"$key"
    options=""
    [[ $rest == ascii* ]] && options="-ascii"
    record "$key" "$ext" "$(timed "'$binary'" -i "'$SCRATCH/u4.spb'" $options -o '"$OUT_FILE"')"
  done
done
rm -f "$SCRATCH/u4.spb"

if [ "$RUNS_64M" -gt 0 ]; then
  # 4^10 leaves of 61 points: 63,963,136 points.
  generate="'$SPGEN' -perleaf 61 -level 10 -order row"
  for ((r = 1; r <= RUNS_64M; r++)); do
    for ext in smb ply; do
      record "64M $ext" "$ext" "$generate | $(timed "'$TRILACE'" -ispb -o '"$OUT_FILE"')"
    done
  done
fi

echo
echo "| run | wall s | cpu s | ratio to SMB (wall / cpu) | peak RSS KiB | output bytes |"
echo "|---|---:|---:|---:|---:|---:|"
for key in "${KEYS[@]}"; do row "$key" "4M smb"; done
if [ "$RUNS_64M" -gt 0 ]; then
  for key in "64M smb" "64M ply"; do row "$key" "64M smb"; done
fi
echo
echo "medians of $RUNS runs (4M) and $RUNS_64M (64M); load before: $(cut -d' ' -f1-3 /proc/loadavg)"
