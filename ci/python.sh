#!/usr/bin/env bash
# Tests the Python binding (python/ostrel) with the system python3 against
# the release shared library three ways:
#   1. the build tree, named by OSTREL_LIBRARY;
#   2. the runtime install component alone in a scratch prefix (no link
#      name, no header), found through LD_LIBRARY_PATH by its SONAME;
#   3. the same prefix with the development component added, tested against
#      the installed header.
# In 2 and 3 the script also checks that the library loaded is the
# installed one. Configures and builds build/release (the libraries only)
# when needed; prints the time taken.
# Usage: ci/python.sh
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
start=$SECONDS
# The system interpreter unless PYTHON names another.
if [[ -x /usr/bin/python3 ]]; then py=${PYTHON:-/usr/bin/python3}; else py=${PYTHON:-python3}; fi
build=$src/build/release
export PYTHONDONTWRITEBYTECODE=1  # leave no __pycache__ in the tree

echo "== python: $($py --version 2>&1) ($(command -v "$py"))"
if [[ ! -f $build/CMakeCache.txt ]]; then
  cmake --preset release >"$src/build/python-configure.log" 2>&1 ||
    { cat "$src/build/python-configure.log"; exit 1; }
fi
cmake --build "$build" --target ostrel ostrel_shared >/dev/null

prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

log=$prefix/unittest.log
run_tests() {
  if (cd "$src/python" && "$py" -m unittest discover -s tests -v) >"$log" 2>&1; then
    tail -n 3 "$log" | sed '/^$/d; s/^/   /'
  else
    cat "$log"
    echo "python tests FAILED"
    exit 1
  fi
}

loaded_from() {
  (cd "$src/python" && "$py" -c '
import ostrel
ostrel.version()
print(next(l.split()[-1] for l in open("/proc/self/maps") if "libostrel" in l))')
}

echo "== build tree: OSTREL_LIBRARY=$build/libostrel.so"
OSTREL_LIBRARY=$build/libostrel.so OSTREL_HEADER=$src/api/api.h run_tests

cmake --install "$build" --prefix "$prefix" --component runtime >/dev/null
for phase in "runtime component" "runtime and development components"; do
  if [[ $phase == runtime\ and* ]]; then
    cmake --install "$build" --prefix "$prefix" --component development >/dev/null
    header=$prefix/include/ostrel/api.h
  else
    [[ ! -e $prefix/lib/libostrel.so && ! -e $prefix/include/ostrel/api.h ]] ||
      { echo "runtime component holds development files"; exit 1; }
    header=$src/api/api.h
  fi
  echo "== installed $phase: LD_LIBRARY_PATH=$prefix/lib"
  export LD_LIBRARY_PATH=$prefix/lib OSTREL_HEADER=$header
  unset OSTREL_LIBRARY
  file=$(loaded_from)
  [[ $file == "$prefix"/lib/libostrel.so* ]] ||
    { echo "loaded $file, not the installed library"; exit 1; }
  echo "   loaded $file"
  run_tests
done
unset LD_LIBRARY_PATH OSTREL_HEADER

echo "== ci/python.sh took $((SECONDS - start)) s"
