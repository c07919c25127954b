#!/usr/bin/env bash
# Streaming benchmark: trilace on uniform random SPB streams of 1, 4 and 16
# million points (finalized in row order, a few dozen points per leaf), the
# 4-million-point stream without finalization for contrast, and CGAL's in-core
# Delaunay_triangulation_2 on the same points as the reference.
#
# usage: bench/run_streaming.sh
# environment (all optional):
#   RUNS=3          runs per figure (the median is reported)
#   RUNS_16M=1      runs for the 16-million-point stream, trilace and CGAL
#   BENCH_OUT=dir   scratch directory for the streams and meshes
#                   (default bench/out, deleted at the end)
#   BUILD_DIR=dir   Release build directory (default build-bench)
#   RESULTS=file    where the results table is kept (default BUILD_DIR/bench-results.md)
#   TIME_LIMIT=240  seconds after which one run is stopped; its figures are then
#                   lower bounds, marked with ">", and the remaining runs of it skipped
#
# Installs the Debian packages `time` and `libcgal-dev` when they are missing
# (needs root). Not a test: neither ctest nor .ci/run runs it.
set -euo pipefail

ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=${BUILD_DIR:-$ROOT/build-bench}
OUT=${BENCH_OUT:-$ROOT/bench/out}
RUNS=${RUNS:-3}
RUNS_16M=${RUNS_16M:-1}
RESULTS=${RESULTS:-$BUILD/bench-results.md}
TIME_LIMIT=${TIME_LIMIT:-240}
SEED=1

BENCH_TAG=bench
. "$ROOT/bench/common.sh"

# --- prerequisites -----------------------------------------------------------

[ -x /usr/bin/time ] || apt_install time
[ -f /usr/include/CGAL/Delaunay_triangulation_2.h ] || apt_install libcgal-dev
command -v python3 >/dev/null || die "python3 is needed to read the mesh header"

# --- build ---------------------------------------------------------------------

build_trilace_and_reference

# --- scratch files -------------------------------------------------------------

mkdir -p "$OUT"
SCRATCH=$(mktemp -d "$OUT/run.XXXXXX")
cleanup() { rm -rf "$SCRATCH"; rmdir "$OUT" 2>/dev/null || true; }
trap cleanup EXIT

# name points level [extra spgen options]
generate() {
  local name=$1 points=$2 level=$3
  shift 3
  log "generating $name: $points points, level $level $*"
  "$SPGEN" -uniform "$points" -seed "$SEED" -f spb-le -level "$level" -order row "$@" \
    -o "$SCRATCH/$name.spb"
}

# --- measuring -----------------------------------------------------------------

median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The vertex and triangle counts in the header of an SMB file.
smb_counts() {
  python3 - "$1" <<'EOF'
import struct, sys
with open(sys.argv[1], "rb") as f:
    data = f.read(4096)
pos = 3 + (24 if data[2] == 1 else 0) + 1
(comments,) = struct.unpack_from("<i", data, pos)
pos += 4
for _ in range(comments):
    (length,) = struct.unpack_from("<i", data, pos)
    pos += 4 + length
print(*struct.unpack_from("<ii", data, pos))
EOF
}

# Runs "$@" under GNU time, stopped after TIME_LIMIT seconds; sets ELAPSED
# (wall s), CPU (user + system s), RSS (KiB, the peak of the command: GNU
# time sees it through timeout), LOAD (1-minute load average just before)
# and TIMED_OUT (0 or 1). Output of the command goes to $SCRATCH/cmd.out and
# cmd.err. Dirty pages (the stream just generated, the mesh of the run
# before) are written out first, so that no run pays for another's output.
timed() {
  local status=0
  sync
  LOAD=$(cut -d' ' -f1 /proc/loadavg)
  /usr/bin/time -f '%e %M %U %S' -o "$SCRATCH/time.txt" timeout "$TIME_LIMIT" "$@" \
    >"$SCRATCH/cmd.out" 2>"$SCRATCH/cmd.err" || status=$?
  TIMED_OUT=0
  if [ "$status" = 124 ]; then
    TIMED_OUT=1
  elif [ "$status" != 0 ]; then
    die "$* failed with status $status: $(tail -3 "$SCRATCH/cmd.err")"
  fi
  local user sys
  read -r ELAPSED RSS user sys < <(tail -1 "$SCRATCH/time.txt")
  CPU=$(awk "BEGIN { printf \"%.2f\", $user + $sys }")
}

# Per key, the figures of every run so far as space-separated lists, and the
# medians once the runs are done.
declare -A T_WALLS T_CPUS T_RSSES C_TOTALS C_CPUS C_PROCS C_RSSES
declare -A T_WALL T_CPU T_RSS T_FACES T_VERTS T_OVER T_RUNS C_WALL C_CPU C_PROC C_RSS C_FACES

median_of() { printf '%s\n' $1 | median; }

# key file run: one run of trilace. A run stopped at the time limit stands
# for the figure on its own (its time and peak are lower bounds), and the
# key gets no further runs.
trilace_run() {
  local key=$1 file=$2 r=$3
  timed "$TRILACE" -ispb -i "$file" -osmb -o "$SCRATCH/out.smb"
  if grep -q 'ERROR' "$SCRATCH/cmd.err"; then die "trilace on $key: $(grep ERROR "$SCRATCH/cmd.err" | head -3)"; fi
  log "trilace $key run $r: ${ELAPSED}s wall, ${CPU}s cpu, ${RSS} KiB, load before $LOAD$([ $TIMED_OUT = 1 ] && echo ", stopped at the time limit")"
  if [ "$TIMED_OUT" = 1 ]; then
    T_OVER[$key]='>'
    T_WALLS[$key]=$ELAPSED
    T_CPUS[$key]=$CPU
    T_RSSES[$key]=$RSS
    T_VERTS[$key]=-
    T_FACES[$key]=-
  else
    T_WALLS[$key]+=" $ELAPSED"
    T_CPUS[$key]+=" $CPU"
    T_RSSES[$key]+=" $RSS"
    read -r T_VERTS[$key] T_FACES[$key] < <(smb_counts "$SCRATCH/out.smb")
  fi
  rm -f "$SCRATCH/out.smb"
}

# The value after the word $1 in the reference program's output line.
field() { awk -v name="$1" '{ for (i = 1; i < NF; i++) if ($i == name) print $(i + 1) }' "$SCRATCH/cmd.out"; }

# key file run: one run of the reference program.
cgal_run() {
  local key=$1 file=$2 r=$3
  timed "$CGAL" "$file"
  [ "$TIMED_OUT" = 0 ] || die "CGAL on $key exceeded the time limit of ${TIME_LIMIT}s"
  local total cpu
  total=$(field total_s)
  cpu=$(field cpu_s)
  C_FACES[$key]=$(field faces)
  C_TOTALS[$key]+=" $total"
  C_CPUS[$key]+=" $cpu"
  C_PROCS[$key]+=" $ELAPSED"
  C_RSSES[$key]+=" $RSS"
  log "cgal $key run $r: read+triangulate ${total}s wall, ${cpu}s cpu (process ${ELAPSED}s), ${RSS} KiB, load before $LOAD"
}

# key file runs [cgal]: the runs of trilace and, with "cgal", of the
# reference, alternating, so that on a shared machine both meet the same
# conditions; then the medians.
bench() {
  local key=$1 file=$2 runs=$3 with_cgal=${4:-}
  T_OVER[$key]=
  for ((r = 1; r <= runs; r++)); do
    [ -n "${T_OVER[$key]}" ] || trilace_run "$key" "$file" "$r"
    [ -z "$with_cgal" ] || cgal_run "$key" "$file" "$r"
  done
  local walls=(${T_WALLS[$key]})
  T_RUNS[$key]=${#walls[@]}
  T_WALL[$key]=$(median_of "${T_WALLS[$key]}")
  T_CPU[$key]=$(median_of "${T_CPUS[$key]}")
  T_RSS[$key]=$(median_of "${T_RSSES[$key]}")
  if [ -n "$with_cgal" ]; then
    C_WALL[$key]=$(median_of "${C_TOTALS[$key]}")
    C_CPU[$key]=$(median_of "${C_CPUS[$key]}")
    C_PROC[$key]=$(median_of "${C_PROCS[$key]}")
    C_RSS[$key]=$(median_of "${C_RSSES[$key]}")
  fi
}

# --- the runs ------------------------------------------------------------------

START=$(date +%s)
LOAD_BEFORE=$(cut -d' ' -f1-3 /proc/loadavg)

generate u1m 1000000 7
bench 1m "$SCRATCH/u1m.spb" "$RUNS" cgal
rm -f "$SCRATCH/u1m.spb"

generate u4m 4000000 8
bench 4m "$SCRATCH/u4m.spb" "$RUNS" cgal
rm -f "$SCRATCH/u4m.spb"

generate u4m_none 4000000 8 -none
bench 4m_none "$SCRATCH/u4m_none.spb" "$RUNS"
rm -f "$SCRATCH/u4m_none.spb"

generate u16m 16000000 9
bench 16m "$SCRATCH/u16m.spb" "$RUNS_16M" cgal
rm -f "$SCRATCH/u16m.spb"

LOAD_AFTER=$(cut -d' ' -f1-3 /proc/loadavg)
DURATION=$(($(date +%s) - START))

# --- report --------------------------------------------------------------------

points_of() { case $1 in 1m) echo 1000000 ;; 4m | 4m_none) echo 4000000 ;; 16m) echo 16000000 ;; esac; }
runs_of() { case $1 in 16m) echo "$RUNS_16M" ;; *) echo "$RUNS" ;; esac; }
calc() { awk "BEGIN { printf \"$1\n\", $2 }"; }

{
  echo "Date: $(date -u '+%Y-%m-%d %H:%M UTC'); machine: $(nproc) cores, $(free -g | awk '/Mem:/ { print $2 }') GiB;" \
    "load average before $LOAD_BEFORE, after $LOAD_AFTER; benchmark took ${DURATION}s."
  echo "Commit: $(git -C "$ROOT" rev-parse --short HEAD 2>/dev/null || echo unknown)."
  echo
  echo "| run | points | runs | time s | points/s | CPU s | peak RSS MiB | triangles |"
  echo "|---|---:|---:|---:|---:|---:|---:|---:|"
  for key in 1m 4m 16m 4m_none; do
    n=$(points_of $key)
    label="trilace $key row-finalized"
    [ $key = 4m_none ] && label="trilace 4m SP_NONE"
    o=${T_OVER[$key]}
    echo "| $label | $n | ${T_RUNS[$key]} | $o${T_WALL[$key]} | $(calc '%.0f' "$n / ${T_WALL[$key]}" | sed "s/^/${o:+<}/") |" \
      "$o${T_CPU[$key]} | $o$(calc '%.1f' "${T_RSS[$key]} / 1024") | ${T_FACES[$key]} |"
  done
  for key in 1m 4m 16m; do
    n=$(points_of $key)
    echo "| CGAL $key in core | $n | $(runs_of $key) | ${C_WALL[$key]} | $(calc '%.0f' "$n / ${C_WALL[$key]}") |" \
      "${C_CPU[$key]} | $(calc '%.1f' "${C_RSS[$key]} / 1024") | ${C_FACES[$key]} |"
  done
  echo
  echo "trilace: whole process (read SPB, triangulate, write SMB), wall clock and user + system"
  echo "CPU. CGAL: reading the points plus insert(begin, end), wall clock and CPU measured inside"
  echo "the program; it writes nothing. Medians of the runs; the runs of trilace and CGAL"
  echo "alternate, each after a sync."
  echo
  echo "| size | time trilace/CGAL | CPU trilace/CGAL | peak RSS trilace/CGAL | CGAL process s |"
  echo "|---|---:|---:|---:|---:|"
  for key in 1m 4m 16m; do
    o=${T_OVER[$key]}
    echo "| $key | $o$(calc '%.2f' "${T_WALL[$key]} / ${C_WALL[$key]}") |" \
      "$o$(calc '%.2f' "${T_CPU[$key]} / ${C_CPU[$key]}") |" \
      "$o$(calc '%.3f' "${T_RSS[$key]} / ${C_RSS[$key]}") | ${C_PROC[$key]} |"
  done
  echo
  verdict() { awk "BEGIN { exit !($1) }" && echo met || echo MISSED; }
  echo "Targets:"
  echo "- 16M peak RSS <= 2.5 x 4M: $(calc '%.2f' "${T_RSS[16m]} / ${T_RSS[4m]}")x," \
    "$(verdict "${T_RSS[16m]} <= 2.5 * ${T_RSS[4m]}")"
  echo "- 4M finalized peak RSS <= 1/10 of 4M SP_NONE: $(calc '%.3f' "${T_RSS[4m]} / ${T_RSS[4m_none]}")," \
    "$(verdict "${T_RSS[4m]} * 10 <= ${T_RSS[4m_none]}")"
  echo "- 4M >= 1,000,000 points/s end to end: $(calc '%.0f' "4000000 / ${T_WALL[4m]}")," \
    "$(verdict "4000000 / ${T_WALL[4m]} >= 1000000")"
  for key in 1m 4m 16m; do
    echo "- $key faster than CGAL: $(verdict "${T_WALL[$key]} < ${C_WALL[$key]}");" \
      "memory a small fraction (<= 0.2) of CGAL's: $(verdict "${T_RSS[$key]} <= 0.2 * ${C_RSS[$key]}")"
  done
  echo "- triangle counts equal to CGAL's: $(for key in 1m 4m 16m; do
    [ "${T_FACES[$key]}" = "${C_FACES[$key]}" ] && printf '%s ok; ' $key || printf '%s DIFFER; ' $key
  done)"
  for key in 1m 4m 16m 4m_none; do
    if [ -n "${T_OVER[$key]}" ]; then
      echo "- trilace $key was stopped after ${TIME_LIMIT}s: its figures (marked >) are lower bounds."
    fi
  done
} | tee "$RESULTS"
log "results kept in $RESULTS"
