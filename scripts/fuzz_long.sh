#!/usr/bin/env bash
# A long run of one fuzz target: builds the targets with ASan+UBSan and
# libFuzzer, leaving the fixed-work numeric sources without coverage
# instrumentation (fuzz/long_run.ignorelist), then runs WORKERS processes
# from a copy of the checked-in corpus until together they have made RUNS
# executions, and prints the totals from the workers' logs.
# Usage: scripts/fuzz_long.sh TARGET [WORKERS [RUNS [DIR]]]
#   TARGET  open | sign | kat | files | stream
#   WORKERS parallel processes (default 4); RUNS total executions (default
#   10^7); DIR the run directory (default fuzz-long-TARGET under the build).
# Environment: MAX_SECONDS caps each worker's time (default 6 hours);
# CPUS, a taskset list, pins the workers (default: not pinned).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
target=${1:?target}
workers=${2:-4}
runs=${3:-10000000}
build=$ROOT/build/fuzz-long
dir=${4:-$build/fuzz-long-$target}
per_worker=$(((runs + workers - 1) / workers))

cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_CXX_COMPILER=clang++ -DOSTREL_FUZZ=ON -DOSTREL_TESTS=OFF -DOSTREL_BENCH=OFF \
  "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -g -fsanitize-coverage-ignorelist=$ROOT/fuzz/long_run.ignorelist" \
  "-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=address,undefined" >/dev/null
cmake --build "$build" --target "ostrel_fuzz_$target" >/dev/null

mkdir -p "$dir/corpus"
cp -rn "$ROOT/fuzz/corpus/$target/." "$dir/corpus/"
cd "$dir"
pin=()
[ -n "${CPUS:-}" ] && pin=(taskset -c "$CPUS")
start=$(date +%s)
status=0
"${pin[@]}" "$build/fuzz/ostrel_fuzz_$target" corpus -jobs="$workers" -workers="$workers" \
  -runs="$per_worker" -max_total_time="${MAX_SECONDS:-21600}" -timeout=10 \
  -rss_limit_mb=2048 >driver.log 2>&1 || status=$?
elapsed=$(($(date +%s) - start))

# Per worker its final count, or the last status line of one that stopped early.
total=0
for log in fuzz-*.log; do
  n=$(sed -n 's/^Done \([0-9]*\) runs.*/\1/p' "$log" | tail -1)
  [ -n "$n" ] || n=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$log" | tail -1)
  total=$((total + ${n:-0}))
done
count() { find . -maxdepth 1 -name "$1" | wc -l; }
crashes=$(($(count 'crash-*') + $(count 'leak-*')))
timeouts=$(count 'timeout-*')
ooms=$(count 'oom-*')
properties=$(cat fuzz-*.log | grep -c 'PROPERTY VIOLATED' || true)
printf '%s: %s executions by %s workers in %s s; crashes %s, timeouts %s, out of memory %s, property failures %s; libFuzzer status %s\n' \
  "$target" "$total" "$workers" "$elapsed" "$crashes" "$timeouts" "$ooms" "$properties" "$status"
[ "$status" -eq 0 ] && [ "$crashes" -eq 0 ] && [ "$timeouts" -eq 0 ] && [ "$ooms" -eq 0 ]
