#!/usr/bin/env bash
# make install / make uninstall with PREFIX and DESTDIR into a scratch
# directory, from a build of its own; the installed korval runs.
# Usage: install_check.sh SOURCE_DIR VERSION
set -euo pipefail
src=$1 version=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/korval-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

make -C "$src" install BUILD="$work/build" PREFIX=/opt/korval DESTDIR="$work/root" \
  CMAKE_FLAGS=-DKORVAL_TESTS=OFF JOBS="${JOBS:-8}" >"$work/log" 2>&1 || { cat "$work/log"; fail "make install"; }

root=$work/root/opt/korval
expected=(bin/korval bin/korval-mkbox share/man/man1/korval.1.gz share/man/man1/korval-mkbox.1.gz
  share/doc/korval/README.md share/doc/korval/copyright share/doc/korval/changelog.gz
  share/bash-completion/completions/korval)
for f in "${expected[@]}"; do [ -f "$root/$f" ] || fail "not installed: $f"; done
for f in "$src"/docs/*.md; do
  [ -e "$f" ] || continue
  [ -f "$root/share/doc/korval/$(basename "$f")" ] || fail "not installed: $f"
done
# Nothing outside DESTDIR + PREFIX.
[ "$(cd "$work/root" && ls)" = opt ] || fail "files outside the prefix: $(cd "$work/root" && ls)"

[ "$("$root/bin/korval" --version)" = "korval V$version" ] || fail "--version"
gzip -dc "$root/share/man/man1/korval.1.gz" | cmp -s - "$src/docs/korval.1" || fail "man page differs"
"$root/bin/korval-mkbox" --demo "$work/box" >/dev/null
(cd "$work/box" && "$root/bin/korval" --quiet /D:7 >"$work/report") || fail "run on the demo box"
grep -q "^KORVAL V$version f" "$work/report" || fail "no report: $(cat "$work/report")"

make -C "$src" uninstall BUILD="$work/build" PREFIX=/opt/korval DESTDIR="$work/root" >"$work/log" 2>&1 ||
  { cat "$work/log"; fail "make uninstall"; }
left=$(find "$work/root" -type f)
[ -z "$left" ] || fail "left after uninstall: $left"
echo "install and uninstall: ok"
