#!/usr/bin/env bash
# The build refuses a quoted include that runs upward through "..": a
# scratch copy of the tree whose config/config.cpp includes
# "../framework/paths.h" (which the compiler would find beside config/) is
# configured, and building layer config must stop at its include check,
# naming the line; the same copy without that line builds the check.
#   relative_include_check.sh SOURCE_DIR
set -euo pipefail
src="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/tree"
(cd "$src" && tar --exclude='./build*' --exclude=./demo-box --exclude=./.git \
  --exclude=./tests/node_modules -cf - .) | tar -C "$work/tree" -xf -
cmake -S "$work/tree" -B "$work/build" -DKORVAL_TESTS=OFF >/dev/null
cmake --build "$work/build" --target korval_config_includes >/dev/null

sed -i '0,/^#include "config\//s//#include "..\/framework\/paths.h"\n&/' "$work/tree/config/config.cpp"
grep -q '^#include "../framework/paths.h"' "$work/tree/config/config.cpp"
if out="$(cmake --build "$work/build" --target korval_config 2>&1)"; then
  echo "the build took config/config.cpp with #include \"../framework/paths.h\"" >&2
  exit 1
fi
grep -F 'config/config.cpp: #include "../framework/paths.h" runs through "." or ".."' <<<"$out"
