#!/usr/bin/env bash
# The repository's speed commands beside OpenSSL's signature algorithms, all
# pinned to one core so that the figures are comparable.
#
# usage: scripts/speed_compare.sh
#   CORE=n     core to pin to (default 0)
#   BUILD=dir  build tree to use (default build/release; it is built first)
#   SECONDS_PER_ALG=s  openssl speed duration per algorithm (default 3)
set -euo pipefail

core=${CORE:-0}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/release}
secs=${SECONDS_PER_ALG:-3}
pin=(taskset -c "$core")

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
    cmake --preset release -S "$root" >/dev/null
fi
cmake --build "$build" --target ostrel_speed ostrel_speed_keygen >/dev/null
cmake --build "$build" --target api_bench >/dev/null 2>&1 || true

echo "== Ostrel-1024 (core $core) =="
echo "-- ostrel_speed_keygen (mean of 100 keys from the zero state)"
"${pin[@]}" "$build/tools/ostrel_speed_keygen"
echo "-- ostrel_speed (mean of 10000 signatures with the sample key)"
"${pin[@]}" "$build/tools/ostrel_speed"

# Medians over whole keys and single operations, where the benchmarks exist.
if [ -x "$build/bench/keygen/keygen_full_bench" ]; then
    echo "-- keygen_full_bench (100 keys, median cycles)"
    "${pin[@]}" "$build/bench/keygen/keygen_full_bench" --benchmark_filter=BM_keygen_full 2>/dev/null |
        grep '^BM_'
fi
if [ -x "$build/bench/api/api_bench" ]; then
    echo "-- api_bench (crypto_sign and crypto_sign_open, per-call median and 10th percentile)"
    "${pin[@]}" "$build/bench/api/api_bench" 2>/dev/null | grep '^BM_'
fi
if [ -x "$build/bench/sign/sign_bench" ]; then
    echo "-- sign_bench (signature and verification)"
    "${pin[@]}" "$build/bench/sign/sign_bench" --benchmark_filter='sign|verify' 2>/dev/null |
        grep '^BM_' || true
fi

echo
echo "== OpenSSL $(openssl version | cut -d' ' -f2) (core $core, ${secs} s per algorithm) =="
"${pin[@]}" openssl speed -seconds "$secs" ed25519 ecdsap256 rsa3072 2>/dev/null |
    sed -n '/sign *verify/,$p'
