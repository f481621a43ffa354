#!/usr/bin/env bash
# make install and make uninstall: cmake --install of a build tree into
# $DESTDIR + PREFIX, keeping a record of the directories the install
# created, so that uninstall removes them again once they are empty.
# Usage: install.sh BUILD PREFIX
#        install.sh --uninstall BUILD
set -euo pipefail
destdir=${DESTDIR:-}

if [ "${1:-}" = --uninstall ]; then
  build=$2
  manifest=$build/install_manifest.txt
  record=$build/install_dirs.txt
  if [ ! -f "$manifest" ]; then
    echo "no $manifest: nothing installed from $build" >&2
    exit 1
  fi
  while IFS= read -r f || [ -n "$f" ]; do
    [ -n "$f" ] && rm -f "$destdir$f"
  done <"$manifest"
  # Deepest first: a directory empties once its subdirectories are gone.
  if [ -f "$record" ]; then
    sort -r "$record" | while IFS= read -r d; do
      [ -n "$d" ] && rmdir "$destdir$d" 2>/dev/null || true
    done
    rm -f "$record"
  fi
  exit 0
fi

build=$1 prefix=$2
record=$build/install_dirs.txt
# A trial install into a scratch directory shows which directories the
# install makes; those that do not exist yet are recorded.
stage=$(mktemp -d "$build/install-stage.XXXXXX")
trap 'rm -rf "$stage"' EXIT
DESTDIR=$stage cmake --install "$build" --prefix "$prefix" >/dev/null
{
  [ -f "$record" ] && cat "$record"
  (cd "$stage" && find . -mindepth 1 -type d) | while IFS= read -r d; do
    d=/${d#./}
    [ -d "$destdir$d" ] || echo "$d"
  done
} | sort -u >"$record.new"
mv "$record.new" "$record"
DESTDIR=$destdir cmake --install "$build" --prefix "$prefix"
# root installing from a user's build tree: the records it wrote there
# (install_manifest.txt, install_dirs.txt) belong to the tree's owner, so
# the user's next build, install or uninstall can replace them.
owner=$(stat -c %u:%g "$build")
if [ "$(id -u)" = 0 ] && [ "$owner" != 0:0 ]; then
  chown "$owner" "$build/install_manifest.txt" "$record"
fi
