#!/bin/sh
# Builds the polynomial digest test with g++ (Release and sanitizers) and
# clang++ (Release) and checks that all three print the same digest.
# Usage: tests/poly/compare_builds.sh [build-root]   (default: build/poly-cmp)
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
root=${1:-$src/build/poly-cmp}
run() {
    dir=$root/$1; shift
    cmake -S "$src" -B "$dir" -G Ninja "$@" >/dev/null
    cmake --build "$dir" --target poly_digest_test >/dev/null
    (cd "$dir" && ./tests/poly/poly_digest_test --gtest_brief=1 >/dev/null 2>&1 || true)
    cat "$dir/poly_digest.txt" 2>/dev/null || cat "$dir/tests/poly/poly_digest.txt"
}
a=$(run gcc-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DOSTREL_BENCH=OFF)
b=$(run gcc-asan -DCMAKE_BUILD_TYPE=Debug -DOSTREL_SANITIZE=ON -DCMAKE_CXX_COMPILER=g++ -DCMAKE_C_COMPILER=gcc -DOSTREL_BENCH=OFF)
c=$(run clang-release -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang -DOSTREL_BENCH=OFF)
echo "g++ Release: $a"
echo "g++ asan:    $b"
echo "clang++:     $c"
[ "$a" = "$b" ] && [ "$a" = "$c" ] && echo "identical" || { echo "MISMATCH"; exit 1; }
