#!/usr/bin/env bash
# Runs one fuzz harness for a given number of seconds with the project's
# settings: one process, 1 GB memory limit, 10 s per input, inputs up to
# 64 KiB. New inputs go to build-fuzz/fuzz-corpus/<harness> (outside the
# tree); the seeds and the regression corpus are read as well. A finding
# leaves its input as build-fuzz/fuzz-artifacts/<harness>/crash-* (or
# timeout-*, oom-*, leak-*). The last line reports executions and seconds,
# for the table in README.md. Arguments after the build directory go to
# libFuzzer as they are, for example fork mode, which survives findings:
#
#   fuzz/run.sh <harness> <seconds> [build directory [libFuzzer flag...]]
#   fuzz/run.sh pipeline 1800 build-fuzz -fork=1 -ignore_timeouts=1 -ignore_crashes=1
set -euo pipefail
harness=${1:?harness: spa spb txt node raw ply shp pipeline}
seconds=${2:?seconds}
build=$(realpath "${3:-build-fuzz}")
extra=("${@:4}")
root=$(cd "$(dirname "$0")/.." && pwd)

# Directory names of the regression corpus by harness (raw holds both).
case $harness in
  raw) regressions=("$root/tests/corpus/raw_f" "$root/tests/corpus/raw_d") ;;
  pipeline) regressions=("$root/tests/corpus/spa" "$root/tests/corpus/spb") ;;
  *) regressions=("$root/tests/corpus/$harness") ;;
esac
corpus=$build/fuzz-corpus/$harness
artifacts=$build/fuzz-artifacts/$harness
mkdir -p "$corpus" "$artifacts"
dirs=("$corpus" "$root/fuzz/seeds/$harness")
for d in "${regressions[@]}"; do [ -d "$d" ] && dirs+=("$d"); done

log=$artifacts/run-$(date +%Y%m%d-%H%M%S).log
start=$(date +%s)
set +e
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} \
  "$build/fuzz/fuzz_$harness" -max_total_time="$seconds" -rss_limit_mb=1024 -timeout=10 \
  -max_len=65536 -close_fd_mask=3 -print_final_stats=1 -artifact_prefix="$artifacts/" \
  "${extra[@]}" "${dirs[@]}" >"$log" 2>&1
status=$?
set -e
end=$(date +%s)
execs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' || true)
# A fork-mode parent stopped by a signal prints zeros there: take its last
# progress line instead.
[ "${execs:-0}" != 0 ] || execs=$(grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#')
echo "harness $harness: status $status, $((end - start)) s, ${execs:-0} executions, log $log"
exit $status
