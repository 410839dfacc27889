#!/usr/bin/env bash
# Instructions per call of crypto_sign_keypair, crypto_sign, crypto_sign_open
# and the prepared-key calls (prepare the secret key, sign with it, prepare
# the public key, open with it), counted by callgrind with collection
# switched on inside one function at a time. The driver makes KEYS key pairs
# from the zero generator state (so every run counts the same keys), signs
# one message with each key and opens each signed message, both ways.
#
# usage: scripts/callgrind_api.sh [KEYS]     (default 4)
#   BUILD=dir  build tree to use (default build/release; it is built first)
#   OSTREL_CPU=scalar|avx2  the dispatch level to count (base/cpu.h; the
#              library reads it, so it lowers every routine's form at once,
#              the Keccak-f[1600] one included). Default: what the processor
#              has as valgrind presents it, which is avx2 at most (valgrind
#              has no AVX-512). The level counted is printed.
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

printf '%-26s %16s %8s\n' function instructions/call calls
for fn in crypto_sign_keypair crypto_sign crypto_sign_open \
    ostrel_prepare_secret_key ostrel_sign_prepared ostrel_prepare_public_key ostrel_open_prepared; do
    symbol=$fn
    [[ $fn == crypto_* ]] && symbol=ostrel1024_$fn
    valgrind --tool=callgrind --collect-atstart=no --toggle-collect="$symbol" \
        --callgrind-out-file="$out/$fn.cg" "$prog" "$keys" >"$out/$fn.stdout" 2>"$out/$fn.log"
    total=$(sed -n 's/^==[0-9]*== Collected : \([0-9]*\)$/\1/p' "$out/$fn.log")
    if [ -z "$total" ]; then
        echo "callgrind gave no total for $fn; see its log:" >&2
        cat "$out/$fn.log" >&2
        exit 1
    fi
    printf '%-26s %16d %8d\n' "$fn" $((total / keys)) "$keys"
done
sed -n 's/^level: \([a-z0-9]*\),.*/dispatch level: \1/p' "$out/crypto_sign.stdout"
