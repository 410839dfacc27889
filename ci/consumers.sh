#!/usr/bin/env bash
# Builds the library as a packager would (no test libraries looked for, and
# CXXFLAGS of its own), installs it into a scratch prefix,
# checks that the installed KAT program writes the committed files, and
# builds the example programs against it: C through pkg-config, shared and
# fully static; C++ through find_package, shared and static; and C through
# add_subdirectory with the test and benchmark packages hidden. Each program
# signs, verifies and checks that an altered signed message is refused.
#
# pkg-config is installed with apt-get when missing.
# Usage: ci/consumers.sh [build-root]
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
root=${1:-$src/build/consumers}
jobs=${OSTREL_CI_JOBS:-8}
rm -rf "$root"
mkdir -p "$root"
prefix=$root/prefix

# CMake must not find (or need) the test-only packages for any of this.
hide=(-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DCMAKE_DISABLE_FIND_PACKAGE_benchmark=ON
  -DCMAKE_DISABLE_FIND_PACKAGE_OpenSSL=ON -DCMAKE_DISABLE_FIND_PACKAGE_GMP=ON)

step() { echo "== $*"; }

if ! command -v pkg-config >/dev/null; then
  echo "== installing pkg-config"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq -o DPkg::Lock::Timeout=300 --no-install-recommends pkg-config >/dev/null
fi
fail() {
  echo "consumer check FAILED: $*"
  exit 1
}

# A packager's own flags: the library's targets add their floating-point
# flags after them, and the installed KAT program must still write the
# committed files.
packager_flags="-O2 -g"
step "library and commands, test packages hidden, CXXFLAGS='$packager_flags'"
cmake -S "$src" -B "$root/ostrel" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOSTREL_WERROR=ON \
  -DCMAKE_CXX_FLAGS="$packager_flags" -DCMAKE_INSTALL_PREFIX=/usr/local "${hide[@]}" \
  >"$root/ostrel.configure.log" ||
  { cat "$root/ostrel.configure.log"; fail "configure"; }
cmake --build "$root/ostrel" -j "$jobs" >"$root/ostrel.build.log" || { cat "$root/ostrel.build.log"; fail "build"; }
# Installed somewhere else than configured: the package and the .pc file
# must find their files relative to where they land.
cmake --install "$root/ostrel" --prefix "$prefix" >"$root/install.log"

step "installed tree"
(cd "$prefix" && find . -type f -o -type l | sort) | tee "$root/installed.txt" | sed 's/^/   /'
for f in include/ostrel/api.h lib/libostrel.a lib/libostrel.so lib/libostrel.so.0.1 \
  lib/cmake/ostrel/ostrelConfig.cmake lib/cmake/ostrel/ostrelConfigVersion.cmake \
  lib/pkgconfig/ostrel.pc bin/ostrel_katgen share/doc/ostrel/LICENSE; do
  [[ -e $prefix/$f ]] || fail "$f not installed"
done
# Public headers only, all under include/ostrel/; none of the internal ones.
internal=$(find hash poly keygen sign kat tools api -name '*.h' ! -path api/api.h ! -path api/stream.h ! -path api/prepared.h -printf '%f\n' | sort -u)
while read -r h; do
  [[ $h == include/ostrel/* ]] || fail "header outside include/ostrel: $h"
  ! grep -qx "$(basename "$h")" <<<"$internal" || fail "internal header installed: $h"
done < <(cd "$prefix" && find include -type f)
soname=$(readelf -d "$prefix/lib/libostrel.so" | sed -n 's/.*SONAME.*\[\(.*\)\]/\1/p')
[[ $soname == libostrel.so.0.1 ]] || fail "SONAME is '$soname'"

step "installed KAT program writes the committed files"
mkdir -p "$root/kat-run"
(cd "$root/kat-run" && "$prefix/bin/ostrel_katgen" >/dev/null)
while read -r want file; do
  got=$(sha256sum "$root/kat-run/$file" | cut -d' ' -f1)
  [[ $got == "$want" ]] || fail "$file: $got, committed $want"
  echo "   $file ok"
done <"$src/tests/release/kat_digests.txt"

# The runtime component alone: the shared object and the documents.
cmake --install "$root/ostrel" --prefix "$root/runtime" --component runtime >/dev/null
runtime=$(cd "$root/runtime" && find . ! -type d | sort | tr '\n' ' ')
[[ $runtime == "./lib/libostrel.so.0.1 ./lib/libostrel.so.0.1.0 ./share/doc/ostrel/CHANGELOG.md ./share/doc/ostrel/LICENSE ./share/doc/ostrel/README.md " ]] ||
  fail "runtime component: $runtime"

export PKG_CONFIG_PATH=$prefix/lib/pkgconfig
step "C through pkg-config, shared ($(pkg-config --modversion ostrel))"
cc -std=c99 -pedantic -Wall -Wextra -Werror examples/c/sign_verify.c $(pkg-config --cflags --libs ostrel) \
  -o "$root/c-shared"
ldd "$root/c-shared" | grep "libostrel.so.0.1 => $prefix/lib/" >/dev/null ||
  LD_LIBRARY_PATH=$prefix/lib ldd "$root/c-shared" | grep "libostrel.so.0.1 => $prefix/lib/" >/dev/null ||
  fail "c-shared does not load the installed shared library"
LD_LIBRARY_PATH=$prefix/lib "$root/c-shared" | tail -1

step "C through pkg-config --static, fully static"
cc -std=c99 -pedantic -Wall -Wextra -Werror -static examples/c/sign_verify.c \
  $(pkg-config --static --cflags --libs ostrel) -o "$root/c-static"
! readelf -l "$root/c-static" | grep INTERP >/dev/null || fail "c-static is not static"
"$root/c-static" | tail -1

for variant in shared static; do
  step "C++ through find_package ($variant)"
  use_static=OFF
  [[ $variant == static ]] && use_static=ON
  cmake -S examples/cmake-package -B "$root/cxx-$variant" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DOSTREL_USE_STATIC_LIBS=$use_static -DCMAKE_COMPILE_WARNING_AS_ERROR=ON >"$root/cxx-$variant.log" ||
    { cat "$root/cxx-$variant.log"; fail "configure cxx-$variant"; }
  cmake --build "$root/cxx-$variant" >>"$root/cxx-$variant.log" || { cat "$root/cxx-$variant.log"; fail "build"; }
  if [[ $variant == shared ]]; then
    # The imported target carries the library's full path; the loader still
    # needs it at run time (CMake's build-tree rpath provides it here).
    readelf -d "$root/cxx-$variant/sign_verify" | grep "NEEDED.*libostrel.so.0.1" >/dev/null ||
      fail "cxx-shared is not linked to the shared library"
  else
    ! readelf -d "$root/cxx-$variant/sign_verify" | grep "libostrel" >/dev/null || fail "cxx-static needs libostrel.so"
  fi
  "$root/cxx-$variant/sign_verify" | tail -1
done

step "C through add_subdirectory, no build type, test packages hidden"
cmake -S examples/add-subdirectory -B "$root/subdir" -G Ninja -DOSTREL_SOURCE_DIR="$src" \
  -DCMAKE_EXPORT_COMPILE_COMMANDS=ON "${hide[@]}" >"$root/subdir.log" ||
  { cat "$root/subdir.log"; fail "configure subdir"; }
cmake --build "$root/subdir" -j "$jobs" >>"$root/subdir.log" || { cat "$root/subdir.log"; fail "build subdir"; }
"$root/subdir/sign_verify" | tail -1
# Only the library and the program: no tests, benchmarks, commands, ctest entries.
executables=$(find "$root/subdir" -type f -perm -u+x ! -name '*.so*' ! -path '*/CMakeFiles/*' -printf '%f\n' | sort | tr '\n' ' ')
[[ $executables == "sign_verify " ]] || fail "add_subdirectory built executables: $executables"
tests=$(cd "$root/subdir" && ctest -N | sed -n 's/^Total Tests: //p')
[[ ${tests:-0} == 0 ]] || fail "add_subdirectory registered $tests ctest entries"
# The library is optimised although the parent set no build type, and its
# floating-point flags stay on its own targets.
# (compile_commands.json: each entry's "command" line comes just before its "file" line.)
command_of() {
  awk -v f="/$1\"" 'index($0, "\"file\": ") && index($0, f) { print prev; exit } { prev = $0 }' \
    "$root/subdir/compile_commands.json"
}
fft=$(command_of poly/fft.cpp)
main=$(command_of c/sign_verify.c)
[[ $fft == *-O3* && $fft == *-ffp-contract=off* ]] || fail "library compiled as: $fft"
[[ -n $main && $main != *-O3* && $main != *-ffp-contract=off* ]] || fail "consumer compiled as: $main"
echo "   library objects: -O3 -ffp-contract=off; the consumer's own: neither"
if cmake --build "$root/subdir" --target internal_header_probe >"$root/probe.log" 2>&1; then
  fail "a consumer could include the library's internal headers"
fi
grep -q "poly/types.h" "$root/probe.log" || { cat "$root/probe.log"; fail "probe failed for another reason"; }
echo "   internal headers out of reach"

echo "consumer check passed"
