#!/usr/bin/env bash
# make install / make uninstall with PREFIX and DESTDIR into a scratch
# directory, from the existing build tree: the installed programs run, the
# installed README's links resolve, and uninstall leaves nothing behind but
# the directories that were there before.
# Usage: install_check.sh SOURCE_DIR VERSION BUILD_DIR
set -euo pipefail
src=$1 version=$2 build=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/korval-install-XXXXXX")
# The build's own record of an earlier install is kept as it was.
saved=()
for f in install_manifest.txt install_dirs.txt; do
  [ -f "$build/$f" ] && cp -p "$build/$f" "$work/saved-$f" && saved+=("$f")
done
restore() {
  rm -f "$build/install_manifest.txt" "$build/install_dirs.txt"
  for f in "${saved[@]}"; do cp -p "$work/saved-$f" "$build/$f"; done
  rm -rf "$work"
}
trap restore EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
run_make() {
  make -C "$src" "$@" BUILD="$build" CMAKE_FLAGS= PREFIX=/opt/korval DESTDIR="$work/root" \
    >"$work/log" 2>&1 ||
    { cat "$work/log"; fail "make $*"; }
}

# /opt exists before the install (as on a real system); /opt/korval does not.
mkdir -p "$work/root/opt/other"
run_make install
# Nothing was compiled: the build was complete.
if grep -E "Building CXX|Linking CXX" "$work/log"; then fail "make install built something"; fi

root=$work/root/opt/korval
expected=(bin/korval bin/korval-mkbox share/man/man1/korval.1.gz share/man/man1/korval-mkbox.1.gz
  share/doc/korval/README.md share/doc/korval/copyright share/doc/korval/changelog.gz
  share/bash-completion/completions/korval)
for f in "${expected[@]}"; do [ -f "$root/$f" ] || fail "not installed: $f"; done
# Every file of docs/ that the README links is beside the installed README.
doc=$root/share/doc/korval
links=$(grep -o '](docs/[^)]*)' "$src/README.md" | sed 's/^](docs\///; s/)$//' | sort -u)
[ -n "$links" ] || fail "the README links no file of docs/"
for f in $links; do [ -f "$doc/docs/$f" ] || fail "the installed README links docs/$f: not installed"; done
for f in "$src"/docs/*.md "$src"/docs/*.json "$src"/docs/*.png "$src"/docs/*.yml; do
  [ -e "$f" ] || continue
  cmp -s "$f" "$doc/docs/$(basename "$f")" || fail "not installed: $f"
done
# Nothing outside DESTDIR + PREFIX.
[ "$(cd "$work/root/opt" && ls | tr '\n' ' ')" = "korval other " ] ||
  fail "files outside the prefix: $(cd "$work/root" && find . -maxdepth 2)"

[ "$("$root/bin/korval" --version)" = "korval V$version" ] || fail "korval --version"
[ "$("$root/bin/korval-mkbox" --version)" = "korval-mkbox V$version" ] || fail "korval-mkbox --version"
"$root/bin/korval-mkbox" --help | grep -q "^  korval-mkbox --demo DIR$" || fail "korval-mkbox --help"
# The page names the programs and documents where this install put them.
gzip -dc "$root/share/man/man1/korval.1.gz" | cmp -s - <(sed 's|/usr/local/|/opt/korval/|g' "$src/docs/korval.1") ||
  fail "man page differs"
gzip -dc "$root/share/man/man1/korval.1.gz" | grep -q "/opt/korval/bin/korval --check" ||
  fail "man page does not name /opt/korval/bin/korval"
gzip -dc "$root/share/man/man1/korval.1.gz" | grep -q "/opt/korval/share/doc/korval/docs/store.md" ||
  fail "man page does not name the installed store.md"
"$root/bin/korval-mkbox" --demo "$work/box" >/dev/null
(cd "$work/box" && "$root/bin/korval" --quiet /D:7 >"$work/report") || fail "run on the demo box"
grep -q "^KORVAL V$version f" "$work/report" || fail "no report: $(cat "$work/report")"

# A second install over the first one changes nothing of what uninstall
# removes.
run_make install
run_make uninstall
left=$(cd "$work/root" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./opt ./opt/other " ] || fail "left after uninstall: $left"

# Directories that were there before the install stay, and so does one
# that holds a file of someone else's.
mkdir -p "$root/share/man/man1"
run_make install
touch "$root/bin/other-tool"
run_make uninstall
left=$(cd "$work/root/opt" && find . -mindepth 1 | sort | tr '\n' ' ')
[ "$left" = "./korval ./korval/bin ./korval/bin/other-tool ./korval/share ./korval/share/man ./korval/share/man/man1 ./other " ] ||
  fail "uninstall over existing directories left: $left"
# root installing from another user's build tree leaves the tree's records
# to their owner: the user's next install can replace them.
if [ "$(id -u)" = 0 ]; then
  tree_owner=$(stat -c %u:%g "$build")
  chown 65534:65534 "$build"
  status=0
  (make -C "$src" install BUILD="$build" CMAKE_FLAGS= PREFIX=/opt/korval DESTDIR="$work/root" \
    >"$work/log" 2>&1) || status=$?
  chown "$tree_owner" "$build"
  [ "$status" = 0 ] || { cat "$work/log"; fail "make install from another user's tree"; }
  for f in install_manifest.txt install_dirs.txt; do
    [ "$(stat -c %u:%g "$build/$f")" = 65534:65534 ] ||
      fail "$f of another user's tree left to $(stat -c %U "$build/$f")"
  done
  run_make uninstall
fi
echo "install and uninstall: ok"
