#!/usr/bin/env bash
# make demo from the existing build tree into a scratch box: both reports,
# the page, and at the end where the page is and a command that runs
# korval in the box.
# Usage: demo_check.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/korval-demo-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

KORVAL_NOW=2026-12-22T18:00 make -s -C "$src" demo BUILD="$build" CMAKE_FLAGS= DEMO_BOX="$work/box" \
  >"$work/out" 2>"$work/err" || { cat "$work/out" "$work/err"; fail "make demo"; }
grep -q "^KORVAL V[0-9.]* f" "$work/out" || fail "no public report"
grep -q "ausgewertete PMs der VOLP" "$work/out" || fail "no PM report"
page=$(sed -n 's/^== The page: //p' "$work/out")
[ "$page" = "$work/box/report.html" ] || fail "page line: $(tail -2 "$work/out")"
[ -s "$page" ] || fail "no page at $page"
command=$(tail -n 1 "$work/out" | sed -n 's/^== korval in the demo box: //p')
[ -n "$command" ] || fail "the last line names no command: $(tail -n 1 "$work/out")"
# The command works from anywhere, as written.
(cd / && KORVAL_NOW=2026-12-22T18:00 bash -c "$command" >"$work/again" 2>/dev/null) ||
  fail "$command"
cmp -s <(sed -n '/^== korval \/D:7/,/^== korval \/P/p' "$work/out" | sed '1d;$d') "$work/again" ||
  fail "the command gives another report than make demo's first run"
echo "demo: ok"
