#!/usr/bin/env bash
# Cross-architecture check of the KAT files. For aarch64, s390x (big-endian)
# and ppc64le: cross-build the library, the KAT program and the commands with
# warnings as errors (none of them has the x86 vector paths), link the KAT
# program statically, run it under qemu user-mode emulation and compare the
# SHA-256 digests of both files with the committed ones, then derive the
# compact vectors from those records there and compare them with the
# committed tests/wire/compact_vectors.txt. Each architecture's
# objects are also searched for fused multiply-add instructions, with a
# contracted control object the search must catch. Finally the library
# sources are compiled with clang for aarch64, so clang too sees them without
# the x86 paths.
#
# Missing Debian packages (qemu-user-static, g++-<arch>-linux-gnu) are
# installed with apt-get. Usage: ci/cross-arch.sh [build-root]
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
root=${1:-$src/build/cross}
digests=$src/tests/release/kat_digests.txt
jobs=${OSTREL_CI_JOBS:-5}

# arch  qemu-suffix  processor-name-for-the-FMA-search
arches=("aarch64 aarch64 aarch64" "s390x s390x s390x" "powerpc64le ppc64le ppc64le")

missing=()
command -v qemu-aarch64-static >/dev/null || missing+=(qemu-user-static)
for entry in "${arches[@]}"; do
  read -r arch _ _ <<<"$entry"
  command -v "$arch-linux-gnu-g++" >/dev/null || missing+=("g++-$arch-linux-gnu")
done
if ((${#missing[@]})); then
  echo "== installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq -o DPkg::Lock::Timeout=300 --no-install-recommends "${missing[@]}" >/dev/null
fi

fail=0
mkdir -p "$root"
for entry in "${arches[@]}"; do
  read -r arch qemu proc <<<"$entry"
  dir=$root/$arch
  start=$SECONDS
  echo "== $arch: build"
  cmake -S "$src" -B "$dir" -G Ninja --toolchain "$src/cmake/toolchains/$arch-linux-gnu.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DOSTREL_WERROR=ON -DOSTREL_TESTS=OFF -DOSTREL_BENCH=OFF \
    -DOSTREL_BUILD_SHARED=OFF -DOSTREL_INSTALL=OFF -DCMAKE_EXE_LINKER_FLAGS=-static >"$dir.configure.log" 2>&1 ||
    { cat "$dir.configure.log"; exit 1; }
  cmake --build "$dir" -j "$jobs" --target ostrel_katgen ostrel_compact_vectors >"$dir.build.log" 2>&1 ||
    { cat "$dir.build.log"; exit 1; }

  echo "== $arch: KAT program under qemu-$qemu-static"
  run=$dir/kat-run
  rm -rf "$run" && mkdir -p "$run"
  (cd "$run" && "qemu-$qemu-static" "$dir/ostrel_katgen" >stdout.txt)
  while read -r want file; do
    got=$(sha256sum "$run/$file" | cut -d' ' -f1)
    if [[ $got == "$want" ]]; then
      echo "   $file $got ok"
    else
      echo "   $file $got DIFFERS (committed $want)"
      fail=1
    fi
  done <"$digests"

  echo "== $arch: compact vectors from the KAT records under qemu-$qemu-static"
  if "qemu-$qemu-static" "$dir/tools/ostrel_compact_vectors" "$run/PQCsignKAT_32769.rsp" >"$run/compact_vectors.txt" &&
    cmp -s "$run/compact_vectors.txt" "$src/tests/wire/compact_vectors.txt"; then
    echo "   compact_vectors.txt ok"
  else
    echo "   compact_vectors.txt DIFFERS from tests/wire/compact_vectors.txt"
    fail=1
  fi

  echo "== $arch: no fused multiply-add in the objects"
  find "$dir/CMakeFiles" -path '*/ostrel_*.dir/*' -name '*.o' | sort >"$dir/objects.txt"
  "$arch-linux-gnu-gcc" -O2 -ffp-contract=fast -c "$src/tests/portability/fma_control.c" -o "$dir/fma_control.o"
  cmake -DOBJDUMP="$arch-linux-gnu-objdump" -DPROCESSOR="$proc" -DOBJECTS_FILE="$dir/objects.txt" \
    -DCONTROL="$dir/fma_control.o" -P "$src/cmake/check_no_fma.cmake" || fail=1
  echo "   $arch done in $((SECONDS - start)) s"
done

if command -v clang++ >/dev/null; then
  echo "== clang for aarch64 (no x86 paths): library and KAT sources, warnings as errors"
  find base poly hash keygen sign wire api kat -name '*.cpp' ! -name '*_main.cpp' ! -name '*_avx2.cpp' ! -name '*_avx512.cpp' -print0 |
    xargs -0 -P "$jobs" -n 4 clang++ --target=aarch64-linux-gnu -std=c++20 -O2 -I. -fsyntax-only \
      -ffp-contract=off -fno-fast-math -Wall -Wextra -Wshadow -Wvla -Wundef -Werror ||
    fail=1
fi

if ((fail)); then
  echo "cross-architecture check FAILED"
  exit 1
fi
echo "cross-architecture check passed: aarch64, s390x, ppc64le write the committed KAT files"
