#!/usr/bin/env bash
# The margin test of the samplers' math (poly/fmath.h): builds the KAT
# program alone with every log, sine/cosine and exp result perturbed by a
# pseudo-random whole number of ulps in [-K, K] (the build option
# OSTREL_MATH_PERTURB_ULPS) and checks that its files still have the
# committed digests. The output is decided by integer thresholds far from
# the continuous values, so a K this large must change no byte.
# Usage: scripts/ci/math_margin.sh [K...]   (default: 1048576 = 2^20)
# Environment: BUILD_ROOT (default: a temporary directory), JOBS.
# Exits 1 naming the first K whose files differ.
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$PWD
ks=("$@")
[ ${#ks[@]} -eq 0 ] && ks=(1048576)
WORK=${BUILD_ROOT:-$(mktemp -d)}
[ -n "${BUILD_ROOT:-}" ] || trap 'rm -rf "$WORK"' EXIT
status=0
for k in "${ks[@]}"; do
  build="$WORK/margin-$k"
  cmake -S "$ROOT" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_TESTS=OFF \
    -DOSTREL_BENCH=OFF -DOSTREL_BUILD_SHARED=OFF -DOSTREL_MATH_PERTURB_ULPS="$k" >/dev/null
  cmake --build "$build" --target ostrel_katgen -j "${JOBS:-4}" >/dev/null
  run="$build/run"
  rm -rf "$run" && mkdir -p "$run"
  (cd "$run" && "$build/ostrel_katgen" >/dev/null)
  if (cd "$run" && sha256sum -c --quiet "$ROOT/tests/release/kat_digests.txt"); then
    echo "== math margin: K = $k: KAT files unchanged"
  else
    echo "== math margin: K = $k: KAT files CHANGED" >&2
    status=1
  fi
done
exit $status
