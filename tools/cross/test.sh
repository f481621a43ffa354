#!/usr/bin/env bash
# Builds korval, the box builder and the test suite for another CPU with
# Debian's cross compiler and runs the whole ctest suite under qemu-user:
# the tests run through the emulator, and so do the korval and box builder
# processes they start.
#
#   tools/cross/test.sh ARCH      ARCH: arm64 (little endian, unsigned char)
#                                       s390x (big endian, unsigned char)
#
#   JOBS         parallel compile and test jobs (default: the cores)
#   CROSS_BUILD  build directory (default build-cross-ARCH in the repository)
#   KORVAL_WERROR  ON: every compiler warning is an error (CI)
#   CMAKE_FLAGS  more configure options
#
# GoogleTest is built for the target from Debian's sources
# (/usr/src/googletest) into the build directory, once.
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
arch="${1:-}"
case "$arch" in
  arm64 | s390x) ;;
  *) echo "usage: $0 arm64|s390x" >&2; exit 2 ;;
esac
toolchain="$root/tools/cross/$arch.cmake"
build="${CROSS_BUILD:-$root/build-cross-$arch}"
jobs="${JOBS:-$(nproc 2>/dev/null || echo 2)}"
read -r -a flags <<<"${CMAKE_FLAGS:-}"

# Tests left out of the cross run, each for a reason of its own (the
# packaging checks of the build tree, make_install, deb_package and
# make_demo, are not defined in a cross build: they run the host's make and
# CPack and hold nothing of the target):
#   Merge.AllocationFailureIsError203
#                           limits the address space of the process it
#                           starts (RLIMIT_AS), which here is the emulator:
#                           the limit holds qemu's own mappings, not
#                           korval's allocations.
#   Analyses/MemoryLimit.*, DescriptorLimit.*
#                           the same for the sweeps of RLIMIT_DATA and
#                           RLIMIT_AS, and for RLIMIT_NOFILE, under which
#                           qemu opens files of its own.
#   FileIdentity.OneDirectoryWhateverThePathAndTheChainAboveIt
#                           compares the directories above a path up to
#                           "/", which qemu-user resolves in the target's
#                           library root (-L), not in the host's.
#   TextAheadTest.EndOfTheRunStopsTheWorkers
#                           counts the process's threads in /proc, where
#                           qemu's own threads stand beside the workers.
#   StoreAccess.TheReportIsWrittenBeforeTheStore
#                           starts korval with execve of its own (to keep
#                           stdout in a file while the store is locked),
#                           not through the emulator the other tests use.
excluded='^(Merge\.AllocationFailureIsError203|Analyses/MemoryLimit\..*|DescriptorLimit\..*'
excluded+='|FileIdentity\.OneDirectoryWhateverThePathAndTheChainAboveIt'
excluded+='|TextAheadTest\.EndOfTheRunStopsTheWorkers|StoreAccess\.TheReportIsWrittenBeforeTheStore)$'
# On s390x only:
#   MappedView.AFileCut*, LiveWriterData.DataFileCut*
#                           cut a mapped file under a reader and need the
#                           bus fault's address; qemu-s390x hands the
#                           guest's handler a wrong si_addr (not within the
#                           mapping), so the fault cannot be told from any
#                           other and ends the process, as it must.
if [[ "$arch" == s390x ]]; then
  excluded="${excluded%)\$}|MappedView\.AFileCut.*|LiveWriterData\.DataFileCut.*)\$"
fi

bash "$root/tools/setup-deps.sh" cross

# Runs a step with its output in $build/NAME.log, shown when the step fails
# or warns.
quietly() {
  local name=$1
  shift
  if ! "$@" >"$build/$name.log" 2>&1; then
    cat "$build/$name.log"
    echo "cross-test $arch: $name failed (log: $build/$name.log)" >&2
    exit 1
  fi
  if grep -q 'warning:' "$build/$name.log"; then cat "$build/$name.log"; fi
}

# GoogleTest for the target, from Debian's sources, installed into the
# build directory.
gtest="$build/googletest"
build_googletest() {
  cmake -S /usr/src/googletest -B "$gtest/build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$gtest/install" -DCMAKE_INSTALL_LIBDIR=lib &&
    cmake --build "$gtest/build" -j "$jobs" && cmake --install "$gtest/build"
}

# Release: the suite runs under the emulator, where optimised code counts.
build_korval() {
  cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$gtest/install" -DKORVAL_WERROR="${KORVAL_WERROR:-OFF}" \
    "${flags[@]+"${flags[@]}"}" && cmake --build "$build" -j "$jobs"
}

mkdir -p "$build"
if [ ! -f "$gtest/install/lib/cmake/GTest/GTestConfig.cmake" ]; then
  echo "== $arch: GoogleTest from /usr/src/googletest"
  quietly googletest build_googletest
fi
echo "== $arch: building korval, the box builder and the tests in $build/"
quietly build build_korval

echo "== $arch: ctest under $(sed -n 's/^KORVAL_CROSS_EMULATOR:[A-Z]*=//p' "$build/CMakeCache.txt")"
cd "$build"
ctest --output-on-failure --no-tests=error -j "$jobs" -E "$excluded"
