#!/usr/bin/env bash
# The Debian package: its metadata and dependencies, lintian without errors
# or warnings, and the packaged programs run after dpkg-deb -x.
# Usage: package_check.sh SOURCE_DIR VERSION BUILD_DIR
#          CPack's package of the existing build tree (make test)
#        package_check.sh SOURCE_DIR VERSION
#          make deb: a build of its own with Debian's compiler flags
set -euo pipefail
src=$1 version=$2 build=${3:-}
work=$(mktemp -d "${TMPDIR:-/tmp}/korval-deb-XXXXXX")
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in dpkg-deb dpkg-shlibdeps lintian file cpack; do
  command -v "$tool" >/dev/null || fail "$tool is missing (dpkg-dev, lintian, file)"
done

if [ -n "$build" ]; then
  # CPack's install rewrites the build's record of the last make install.
  saved=()
  for f in install_manifest.txt install_dirs.txt; do
    [ -f "$build/$f" ] && cp -p "$build/$f" "$work/saved-$f" && saved+=("$f")
  done
  restore() {
    rm -f "$build/install_manifest.txt"
    for f in "${saved[@]}"; do cp -p "$work/saved-$f" "$build/$f"; done
    rm -rf "$work"
  }
  trap restore EXIT
  mkdir "$work/build"
  (cd "$work/build" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/build") \
    >"$work/log" 2>&1 || { cat "$work/log"; fail "cpack"; }
else
  trap 'rm -rf "$work"' EXIT
  make -C "$src" deb DEB_BUILD="$work/build" JOBS="${JOBS:-$(nproc)}" >"$work/log" 2>&1 ||
    { cat "$work/log"; fail "make deb"; }
fi
deb=$work/build/korval_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || fail "no $deb"

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = korval ] || fail "Package"
[ "$(field Version)" = "$version" ] || fail "Version $(field Version)"
[ "$(field Section)" = utils ] || fail "Section"
[[ "$(field Depends)" == *"libc6 (>= "* ]] || fail "Depends without libc6: $(field Depends)"
[ -n "$(field Maintainer)" ] || fail "Maintainer"

# lintian: errors and warnings fail; the informational tags are listed in
# the README.
status=0
lintian --fail-on error,warning --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || status=$?
grep -v "root privileges" "$work/lintian" || true
[ "$status" = 0 ] || fail "lintian reports errors or warnings"

dpkg-deb -x "$deb" "$work/root"
bin=$work/root/usr/bin
[ "$("$bin/korval" --version)" = "korval V$version" ] || fail "--version"
[ -f "$work/root/usr/share/man/man1/korval.1.gz" ] || fail "no man page"
# The package's page names the package's paths.
page=$(gzip -dc "$work/root/usr/share/man/man1/korval.1.gz")
[[ $page == *"/usr/bin/korval --check"* ]] || fail "man page does not name /usr/bin/korval"
[[ $page == *"/usr/share/doc/korval/docs/store.md"* ]] || fail "man page does not name store.md"
[[ $page != *"/usr/local"* ]] || fail "man page names /usr/local"
[ -f "$work/root/usr/share/doc/korval/copyright" ] || fail "no copyright"
[ "$("$bin/korval-mkbox" --version)" = "korval-mkbox V$version" ] || fail "korval-mkbox --version"
for f in "$src"/docs/*.md "$src"/docs/*.json "$src"/docs/*.png "$src"/docs/*.yml; do
  [ -e "$f" ] || continue
  cmp -s "$f" "$work/root/usr/share/doc/korval/docs/$(basename "$f")" || fail "not packaged: $f"
done
KORVAL_NOW=2026-12-22 "$bin/korval-mkbox" --demo "$work/box" >/dev/null
(cd "$work/box" && KORVAL_NOW=2026-12-22 "$bin/korval" /P >"$work/report" 2>"$work/console") ||
  fail "run on the demo box: $(cat "$work/console")"
grep -q "^KORVAL V$version f" "$work/report" || fail "no report: $(cat "$work/report")"
# The stripped program still names the entry routine in its traceback.
rm "$work/box/VOLP/MSG-ALLG.PAR"
status=0
(cd "$work/box" && KORVAL_NOW=2026-12-22 "$bin/korval" >/dev/null 2>"$work/console") || status=$?
[ "$status" = 2 ] || fail "missing index: status $status"
grep -q '\* DOS \*$' "$work/console" || fail "traceback: $(cat "$work/console")"
echo "package $(basename "$deb"): ok"
