#!/usr/bin/env bash
# Hardening checks, run by .ci/run after the test suites (about 7 minutes):
#   1. fuzz:     the six libFuzzer targets (clang, ASan+UBSan) for FUZZ_SECONDS
#                each from their checked-in corpora, plus one negative control
#                per property (each must make its target abort);
#   2. valgrind: memcheck over the API tests and one full KAT run (whose files
#                must still have the committed digests); zero errors;
#   3. taint:    the secret-taint driver under memcheck: zero reports from the
#                covered code, and a report from each leaking control.
# Usage: scripts/ci/hardening.sh [fuzz|valgrind|taint]...  (default: all)
# Environment: FUZZ_SECONDS (default 60), JOBS (build parallelism).
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
FUZZ_SECONDS=${FUZZ_SECONDS:-60}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
steps=("$@")
[ ${#steps[@]} -eq 0 ] && steps=(fuzz valgrind taint)

say() { printf '== hardening: %s\n' "$*"; }
fail() { printf '== hardening: FAILED: %s\n' "$*" >&2; exit 1; }

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# Debian packages, refreshing the package lists only when a plain install fails.
install_packages() {
  as_root apt-get install -y "$@" >/dev/null 2>&1 && return
  as_root apt-get update >/dev/null
  as_root apt-get install -y "$@" >/dev/null
}

need_valgrind() {
  command -v valgrind >/dev/null 2>&1 && [ -f /usr/include/valgrind/memcheck.h ] && return
  say "installing valgrind"
  install_packages valgrind
}

need_fuzzer_runtime() {
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    > "$WORK/probe.cpp"
  if clang++ -fsanitize=fuzzer,address,undefined "$WORK/probe.cpp" -o "$WORK/probe" 2>/dev/null; then
    return
  fi
  say "installing the clang runtime (libFuzzer, sanitizers)"
  install_packages libclang-rt-14-dev
}

run_fuzz() {
  need_fuzzer_runtime
  local build=build/fuzz
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
    -DOSTREL_SANITIZE=ON -DOSTREL_FUZZ=ON -DOSTREL_TESTS=OFF -DOSTREL_BENCH=OFF \
    "-DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link -g" "-DCMAKE_C_FLAGS=-fsanitize=fuzzer-no-link -g" \
    >/dev/null
  cmake --build "$build" --target ostrel_fuzz_open ostrel_fuzz_sign ostrel_fuzz_kat ostrel_fuzz_files \
    ostrel_fuzz_stream ostrel_fuzz_compact >/dev/null

  # Negative controls: each property must be able to fail.
  local c ctl tgt seed
  for c in "accept open s1_plus_one" "reject open s1_noise" "damage sign genuine" \
    "kat_pass kat rsp_count" "kat_readback kat req_placeholder" "files_accept files pk_payload" \
    "files_reencode files raw_pk" "files_reencode files raw_pk_armored" \
    "stream_drop stream chunks" "verify_drop stream chunks" \
    "compact_reencode compact zero_field" "compact_reencode compact genuine_sig"; do
    read -r ctl tgt seed <<<"$c"
    if OSTREL_FUZZ_CONTROL=$ctl "$build/fuzz/ostrel_fuzz_$tgt" "fuzz/corpus/$tgt/$seed" \
      >"$WORK/control.log" 2>&1 || ! grep -q "PROPERTY VIOLATED" "$WORK/control.log"; then
      cat "$WORK/control.log"
      fail "control '$ctl' of ostrel_fuzz_$tgt was not caught"
    fi
    say "control '$ctl' of ostrel_fuzz_$tgt caught: $(grep -m1 'PROPERTY VIOLATED' "$WORK/control.log")"
  done

  local t
  for t in open sign kat files stream compact; do
    mkdir -p "$WORK/corpus_$t"
    say "fuzzing ostrel_fuzz_$t for ${FUZZ_SECONDS}s"
    if ! "$build/fuzz/ostrel_fuzz_$t" -max_total_time="$FUZZ_SECONDS" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$WORK/" "$WORK/corpus_$t" "fuzz/corpus/$t" \
      >"$WORK/fuzz_$t.log" 2>&1; then
      tail -n 60 "$WORK/fuzz_$t.log"
      ls "$WORK"/crash-* "$WORK"/timeout-* "$WORK"/oom-* 2>/dev/null || true
      fail "ostrel_fuzz_$t"
    fi
    say "ostrel_fuzz_$t: $(grep -E '^stat::number_of_executed_units' "$WORK/fuzz_$t.log")," \
      "$(grep -E '^stat::new_units_added' "$WORK/fuzz_$t.log")"
  done
}

run_valgrind() {
  need_valgrind
  local build=build/release
  cmake --preset release >/dev/null
  cmake --build --preset release >/dev/null
  local vg=(valgrind -q --error-exitcode=1 --leak-check=full --errors-for-leak-kinds=definite)
  local t
  for t in tests/api/api_test tests/api/api_seed_test tests/capi/capi_roundtrip; do
    [ -x "$build/$t" ] || fail "$build/$t is missing"
    say "memcheck $t"
    "${vg[@]}" "$build/$t" >"$WORK/vg.log" 2>&1 || { tail -n 60 "$WORK/vg.log"; fail "memcheck $t"; }
  done
  say "memcheck ostrel_katgen (full run)"
  mkdir -p "$WORK/kat"
  (cd "$WORK/kat" && "${vg[@]}" "$ROOT/$build/ostrel_katgen" >stdout.txt 2>vg.log) \
    || { tail -n 60 "$WORK/kat/vg.log"; fail "memcheck ostrel_katgen"; }
  (cd "$WORK/kat" && sha256sum -c "$ROOT/tests/release/kat_digests.txt" >/dev/null) \
    || fail "KAT files written under valgrind differ from the committed digests"
}

run_taint() {
  need_valgrind
  local build=build/taint
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS=-g \
    -DOSTREL_TAINT=ON -DOSTREL_TESTS=OFF -DOSTREL_BENCH=OFF >/dev/null
  cmake --build "$build" --target ostrel_taint_driver >/dev/null
  local drv="$build/ct/ostrel_taint_driver"
  say "taint check of the covered primitives"
  valgrind --error-exitcode=1 --track-origins=yes "$drv" check >"$WORK/taint.log" 2>&1 \
    || { grep -A 14 -E "uninitialised|Invalid" "$WORK/taint.log" | head -n 120; fail "taint check"; }
  say "taint negative controls"
  if valgrind --error-exitcode=1 "$drv" control >"$WORK/control.log" 2>&1; then
    fail "the leaking controls were not reported"
  fi
  local f
  for f in leak_by_branch leak_by_index leak_by_compare; do
    grep -q "$f" "$WORK/control.log" || { cat "$WORK/control.log"; fail "control $f not reported"; }
  done
  say "all three controls reported"
  # For information only: signing is not constant-time by design.
  valgrind "$drv" sign >"$WORK/sign.log" 2>&1 || true
  say "whole signature (not constant-time by design):" \
    "$(grep -o 'ERROR SUMMARY: [0-9]* errors from [0-9]* contexts' "$WORK/sign.log"), in" \
    "$(grep -A1 uninitialised "$WORK/sign.log" | grep ' at ' | grep -oE '\([A-Za-z_0-9]+\.(cpp|c):' \
      | tr -d '(:' | sort -u | tr '\n' ' ')"
}

for s in "${steps[@]}"; do
  start=$(date +%s)
  case "$s" in
    fuzz) run_fuzz ;;
    valgrind) run_valgrind ;;
    taint) run_taint ;;
    *) fail "unknown step $s" ;;
  esac
  say "$s passed in $(( $(date +%s) - start ))s"
done
