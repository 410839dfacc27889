#!/usr/bin/env bash
# Instructions per call of crypto_sign_keypair, crypto_sign and
# crypto_sign_open, counted by callgrind with collection switched on inside
# one function at a time. The driver makes KEYS key pairs from the zero
# generator state (so every run counts the same keys), signs one message with
# each key and opens each signed message.
#
# usage: scripts/callgrind_api.sh [KEYS]     (default 4)
#   BUILD=dir  build tree to use (default build/release; it is built first)
#   KECCAK=avx2|scalar  the Keccak-f[1600] form to count (default: the one
#              this processor gets, see hash/keccak.cpp)
set -euo pipefail

keys=${1:-4}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$root/build/release}

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
    cmake --preset release -S "$root" >/dev/null
fi
cmake --build "$build" --target ostrel_api_calls >/dev/null
prog="$build/bench/callgrind/ostrel_api_calls"

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

printf '%-22s %16s %8s\n' function instructions/call calls
for fn in crypto_sign_keypair crypto_sign crypto_sign_open; do
    valgrind --tool=callgrind --collect-atstart=no --toggle-collect="ostrel1024_$fn" \
        --callgrind-out-file="$out/$fn.cg" "$prog" "$keys" "${KECCAK:-default}" >"$out/$fn.stdout" 2>"$out/$fn.log"
    total=$(sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$out/$fn.log")
    if [ -z "$total" ]; then
        echo "callgrind gave no total for $fn; see its log:" >&2
        cat "$out/$fn.log" >&2
        exit 1
    fi
    printf '%-22s %16d %8d\n' "$fn" $((total / keys)) "$keys"
done
