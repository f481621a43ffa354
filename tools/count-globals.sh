#!/usr/bin/env bash
# The program's mutable namespace-scope variables, as clang-tidy's
# cppcoreguidelines-avoid-non-const-global-variables finds them in the
# program's folders (tests, tools and benchmark left out): one line per
# variable, then their number.
#   bash tools/count-globals.sh [BUILD]   (default build; configured by make test)
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${1:-build}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
[[ -f "$BUILD/compile_commands.json" ]] ||
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON >/dev/null
LAYERS='platform|runtime|util|config|framework|diag|screen|groups|msgbase|results|analysis|report|history|driver'
found="$(run-clang-tidy -p "$BUILD" -j "${JOBS:-4}" -quiet -header-filter="$ROOT/($LAYERS)/" \
  -checks='-*,cppcoreguidelines-avoid-non-const-global-variables' "$ROOT/($LAYERS)/" 2>/dev/null |
  sed 's/\x1b\[[0-9;]*m//g' |
  grep -o "^$ROOT/[^:]*:[0-9]*:[0-9]*: warning: variable '[^']*'" | sed "s|^$ROOT/||" | sort -u)" || true
printf '%s\n' "$found" | sed 's/: warning: variable / /'
echo "$(printf '%s\n' "$found" | grep -c . || true) mutable namespace-scope variables"
