#!/usr/bin/env bash
# Builds the fuzz configuration (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every fuzzer for a bounded time on a
# scratch copy of its seed corpus. Fails when any fuzzer reports a finding;
# the inputs that caused findings are kept in $FUZZ_ARTIFACTS.
#
#   FUZZ_SECONDS   time per fuzzer (default 60)
#   FUZZ_BUILD     build directory (default build-fuzz in the repository)
#   FUZZ_ARTIFACTS where failing inputs are kept (default $FUZZ_BUILD/fuzz-artifacts)
#   FUZZ_ONLY      run only these harnesses (blank-separated names)
#   KORVAL_WERROR  ON: every compiler warning is an error (CI)
set -euo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
build="${FUZZ_BUILD:-$root/build-fuzz}"
seconds="${FUZZ_SECONDS:-60}"
artifacts="${FUZZ_ARTIFACTS:-$build/fuzz-artifacts}"
jobs="$(nproc 2>/dev/null || echo 2)"

harnesses=()
for src in "$root"/tests/fuzz/*_fuzz.cpp; do
  harnesses+=("$(basename "$src" .cpp)")
done
if [ -n "${FUZZ_ONLY:-}" ]; then
  read -r -a harnesses <<<"$FUZZ_ONLY"
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DKORVAL_FUZZ=ON -DKORVAL_TESTS=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKORVAL_WERROR="${KORVAL_WERROR:-OFF}" >/dev/null
cmake --build "$build" -j "$jobs" --target korval "${harnesses[@]}"

work="$(mktemp -d "${TMPDIR:-/tmp}/korval-fuzz-run.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/tmp" "$artifacts"

failed=()
for name in "${harnesses[@]}"; do
  corpus="$work/corpus/${name%_fuzz}"
  mkdir -p "$corpus" "$work/artifacts/$name"
  seeds="$root/tests/fuzz/corpus/${name%_fuzz}"
  [ -d "$seeds" ] && cp -r "$seeds"/. "$corpus"/
  # Per harness: the box run starts a process per input and needs room for
  # whole box files; the others run in-process and keep the console quiet.
  case "$name" in
    box_run_fuzz) extra=(-max_len=65536 -timeout=60 -rss_limit_mb=4096) ;;
    netlog_fuzz) extra=(-max_len=20000 -timeout=20 -close_fd_mask=3) ;;
    msgbase_fuzz) extra=(-max_len=65536 -timeout=20 -close_fd_mask=3) ;;
    merge_fuzz) extra=(-max_len=65536 -timeout=20 -close_fd_mask=3) ;;
    *) extra=(-timeout=20 -close_fd_mask=3) ;;
  esac
  echo "== $name: $seconds s"
  if TMPDIR="$work/tmp" "$build/$name" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/$name/" "${extra[@]}" "$corpus"; then
    echo "== $name: no finding"
  else
    failed+=("$name")
    cp -r "$work/artifacts/$name"/. "$artifacts"/ 2>/dev/null || true
    echo "== $name: FINDING (inputs kept in $artifacts)"
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzers with findings: ${failed[*]}"
  exit 1
fi
echo "All fuzzers ran without a finding."
