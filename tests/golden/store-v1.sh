#!/usr/bin/env bash
# How tests/golden/store-v1.db was made: a store of schema version 1 written
# by korval at commit b5b0c20 (the last commit that wrote version 1), from
# two random boxes, both analyses each. Run with BUILD set to a build of
# that commit (korval and korval-mkbox):
#   git worktree add /tmp/v1 b5b0c20 && cmake -S /tmp/v1 -B /tmp/v1/build \
#     -DKORVAL_TESTS=OFF && cmake --build /tmp/v1/build --target korval korval-mkbox
#   BUILD=/tmp/v1/build bash tests/golden/store-v1.sh tests/golden/store-v1.db
set -euo pipefail
out="$(realpath -m "$1")"
BUILD="$(realpath "$BUILD")"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
rm -f "$out"
"$BUILD/korval-mkbox" --seed 7 --entries 40 --today 2024-03-15 "$work/box1" >/dev/null
"$BUILD/korval-mkbox" --seed 8 --entries 30 --today 2024-03-18 "$work/box2" >/dev/null
for run in "box1 2024-03-15T23:00" "box2 2024-03-18T23:00"; do
  set -- $run
  for analysis in "" /P; do
    (cd "$work/$1" && KORVAL_NOW="$2" "$BUILD/korval" $analysis /D:10 --store="$out" >/dev/null 2>&1)
  done
done
