#!/usr/bin/env bash
# Stateless and prepared signing and verification beside Ed25519 on one
# pinned core, in alternating rounds so that both see the same machine. Each
# round runs api_bench (our calls and OpenSSL's Ed25519 through EVP, per-call
# median cycles) and then `openssl speed ed25519` (mean time per call). The
# ratios are printed per round, then their medians: "x Ed25519" is our
# signing time over Ed25519's, "/ Ed25519" how many times faster our
# verification is.
#
# usage: bench/api/compare_ed25519.sh [ROUNDS]     (default 5)
#   CORE=n     core to pin to (default 0)
#   BUILD=dir  build tree with bench/api/api_bench (default build/release;
#              it is built first)
#   SECONDS_PER_ROUND=s  openssl speed duration and api_bench minimum time
#              per benchmark, whole seconds (default 3)
set -euo pipefail

rounds=${1:-5}
core=${CORE:-0}
secs=${SECONDS_PER_ROUND:-3}
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${BUILD:-$root/build/release}
cmake --build "$build" --target api_bench >/dev/null 2>&1 ||
    [ -x "$build/bench/api/api_bench" ] || { echo "cannot build api_bench in $build" >&2; exit 1; }
pin=(taskset -c "$core")
names='crypto_sign|sign_prepared|crypto_sign_open|open_prepared|ed25519_sign|ed25519_verify'

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-5s | %-40s | %-29s | %s\n' round "median cycles: sign prepared ed25519" \
    "open prepared ed25519_verify" "openssl speed ed25519 (us): sign verify"
for r in $(seq "$rounds"); do
    # "name median_cycles mean_ns" per benchmark.
    "${pin[@]}" "$build/bench/api/api_bench" --benchmark_min_time="$secs" \
        --benchmark_filter="BM_($names)\$" 2>/dev/null |
        awk '/^BM_/ { for (i = 1; i <= NF; i++) if ($i ~ /^median_cycles=/) {
                 v = substr($i, 15); m = 1
                 if (v ~ /k$/) { m = 1e3; v = substr(v, 1, length(v) - 1) }
                 if (v ~ /M$/) { m = 1e6; v = substr(v, 1, length(v) - 1) }
                 print substr($1, 4), v * m, $2 } }' >"$tmp/ours"
    read -r sp_sign sp_verify < <("${pin[@]}" openssl speed -seconds "$secs" ed25519 2>/dev/null |
        awk '/Ed25519/ { print 1e6 / $(NF - 1), 1e6 / $NF }')
    c() { awk -v n="$1" '$1 == n { print $2 }' "$tmp/ours"; }
    ns() { awk -v n="$1" '$1 == n { print $3 / 1000 }' "$tmp/ours"; }
    printf '%-5s | %12.0f %10.0f %10.0f   | %8.0f %8.0f %10.0f | %8.1f %8.1f\n' "$r" \
        "$(c crypto_sign)" "$(c sign_prepared)" "$(c ed25519_sign)" "$(c crypto_sign_open)" \
        "$(c open_prepared)" "$(c ed25519_verify)" "$sp_sign" "$sp_verify"
    {
        echo "cycles_sign $(ratio "$(c crypto_sign)" "$(c ed25519_sign)")"
        echo "cycles_prepared $(ratio "$(c sign_prepared)" "$(c ed25519_sign)")"
        echo "cycles_open $(ratio "$(c ed25519_verify)" "$(c crypto_sign_open)")"
        echo "cycles_open_prepared $(ratio "$(c ed25519_verify)" "$(c open_prepared)")"
        echo "speed_sign $(ratio "$(ns crypto_sign)" "$sp_sign")"
        echo "speed_prepared $(ratio "$(ns sign_prepared)" "$sp_sign")"
        echo "speed_open $(ratio "$sp_verify" "$(ns crypto_sign_open)")"
        echo "speed_open_prepared $(ratio "$sp_verify" "$(ns open_prepared)")"
    } >>"$tmp/ratios"
done
m() { awk -v k="$1" '$1 == k { print $2 }' "$tmp/ratios" | median; }
echo "medians over $rounds rounds (core $core, OpenSSL $(openssl version | cut -d' ' -f2)):"
echo "                          median cycles (EVP)   mean time (openssl speed)"
printf '  crypto_sign            %8s x Ed25519   %8s x Ed25519\n' "$(m cycles_sign)" "$(m speed_sign)"
printf '  ostrel_sign_prepared   %8s x Ed25519   %8s x Ed25519\n' "$(m cycles_prepared)" \
    "$(m speed_prepared)"
printf '  crypto_sign_open       %8s / Ed25519   %8s / Ed25519\n' "$(m cycles_open)" "$(m speed_open)"
printf '  ostrel_open_prepared   %8s / Ed25519   %8s / Ed25519\n' "$(m cycles_open_prepared)" \
    "$(m speed_open_prepared)"
