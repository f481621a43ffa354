#!/usr/bin/env bash
# Installs the Debian packages a make target needs, by group:
#
#   demo   korval and korval-mkbox: the compiler, CMake, make and the libraries
#          the program is built with
#   test   demo and everything the tests, the benchmark, the fuzzers and
#          the packaging checks use; then the npm packages of the browser
#          test (tests/package.json, pinned in tests/package-lock.json) with
#          `npm ci` into tests/node_modules
#   cross  test and the cross builds for arm64 and s390x (make cross-test):
#          the cross compilers, qemu-user, GoogleTest's sources, and the
#          libraries the program links, built for each target
#
#   tools/setup-deps.sh [GROUP...]     (no group: test)
#
# Packages already installed are left alone. Run as root, the missing ones
# are installed with apt-get; otherwise the one apt-get line to run is
# printed and the script fails. New dependencies are added to a list below.
set -euo pipefail

demo_packages=(g++ cmake make nlohmann-json3-dev libsqlite3-dev)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev tidy
               chromium-headless-shell mandoc lintian python3-jsonschema dpkg-dev fakeroot
               util-linux hyperfine file nodejs clang-tidy clang-format prometheus
               prometheus-node-exporter fuse3 libfuse3-dev linkchecker)
cross_packages=(g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user-static googletest)
# Libraries the program links, as the targets' Debian packages (-dev and
# the run-time library): unpacked for each of cross_architectures into
# $cross_root/ARCH, where tools/cross finds them.
cross_target_packages=(libsqlite3-dev libsqlite3-0)
cross_architectures=(arm64 s390x)
cross_root=/opt/korval-cross

usage() {
  echo "usage: $0 [demo|test|cross]..." >&2
  exit 2
}

# The packages of the groups named, each once, in list order.
wanted=()
cross=0
add() {
  local p q
  for p in "$@"; do
    for q in "${wanted[@]+"${wanted[@]}"}"; do [ "$q" = "$p" ] && continue 2; done
    wanted+=("$p")
  done
}
[ $# -gt 0 ] || set -- test
npm_wanted=0
for group in "$@"; do
  case "$group" in
    demo) add "${demo_packages[@]}" ;;
    test) add "${demo_packages[@]}" "${test_packages[@]}"; npm_wanted=1 ;;
    cross)
      add "${demo_packages[@]}" "${test_packages[@]}" "${cross_packages[@]}"
      npm_wanted=1
      cross=1
      ;;
    *) usage ;;
  esac
done
# Debian's nodejs comes without npm; a nodejs that brings its own keeps it.
[ $npm_wanted = 0 ] || command -v npm >/dev/null 2>&1 || add npm

# The browser test's npm packages, exactly as locked; done again only when
# the lock file changed. puppeteer-core downloads no browser (it drives the
# Debian one), and no install script runs.
npm_packages() {
  local dir stamp sum
  dir="$(cd "$(dirname "${BASH_SOURCE[0]}")/../tests" && pwd)"
  stamp="$dir/node_modules/.korval-lock"
  sum="$(sha256sum "$dir/package-lock.json" | cut -d' ' -f1)"
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$sum" ] && return 0
  echo "Installing the npm packages of tests/package-lock.json" >&2
  if ! (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error) >&2; then
    echo "setup-deps: npm ci failed in $dir" >&2
    return 1
  fi
  echo "$sum" >"$stamp"
}

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup-deps: no dpkg-query, so not a Debian system; the build needs the" \
       "equivalents of: ${wanted[*]}" >&2
  exit 0
fi

# The targets' libraries. They are not installed through dpkg's multiarch:
# an ARCH package of a library must have the very version of the host's,
# down to libc6-dev and linux-libc-dev, which an archive with security
# updates for the host's architecture alone does not offer. Each package is
# fetched with apt-get download and unpacked into $cross_root/ARCH; the
# file "packages" there lists what is unpacked, so that nothing is fetched
# again.
unpack_target_libraries() {
  local arch p want have deb dir
  for arch in "${cross_architectures[@]}"; do
    dir="$cross_root/$arch"
    want="$(printf '%s\n' "${cross_target_packages[@]}")"
    have="$(cat "$dir/packages" 2>/dev/null || true)"
    [ "$want" = "$have" ] && continue
    if [ "$(id -u)" -ne 0 ]; then
      echo "setup-deps: the $arch libraries (${cross_target_packages[*]}) are not in $dir;" \
           "run $0 cross as root" >&2
      exit 1
    fi
    echo "Unpacking the $arch packages ${cross_target_packages[*]} into $dir" >&2
    grep -qxF -- "$arch" <(dpkg --print-foreign-architectures) || dpkg --add-architecture "$arch"
    local work
    work="$(mktemp -d "${TMPDIR:-/tmp}/korval-cross.XXXXXX")"
    if ! (cd "$work" && apt-get update -qq && for p in "${cross_target_packages[@]}"; do
            apt-get download -qq "$p:$arch" || exit 1
          done) >"$work/log" 2>&1; then
      cat "$work/log" >&2
      rm -rf "$work"
      echo "setup-deps: apt-get could not fetch the $arch packages." >&2
      exit 1
    fi
    rm -rf "$dir" && mkdir -p "$dir"
    for deb in "$work"/*.deb; do dpkg-deb -x "$deb" "$dir"; done
    printf '%s\n' "$want" >"$dir/packages"
    rm -rf "$work"
  done
}
if [ "$cross" = 1 ] && [ ${#cross_target_packages[@]} -gt 0 ] && command -v dpkg >/dev/null 2>&1; then
  unpack_target_libraries
fi

# One query for all: a package counts when dpkg has it fully installed.
installed="$(dpkg-query -W -f='${Package}\t${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null |
             awk -F'\t' '$2 == "installed" { sub(/:.*/, "", $1); print $1 }' || true)"
missing=()
for p in "${wanted[@]}"; do
  grep -qxF -- "$p" <<<"$installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  [ $npm_wanted = 0 ] || npm_packages
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  prefix=""
  command -v sudo >/dev/null 2>&1 && prefix="sudo "
  echo "Missing Debian packages: ${missing[*]}" >&2
  echo "Install them (as root) with:" >&2
  echo "  ${prefix}apt-get install -y ${missing[*]}" >&2
  exit 1
fi

echo "Installing Debian packages: ${missing[*]}" >&2
log="$(mktemp "${TMPDIR:-/tmp}/korval-setup.XXXXXX")"
trap 'rm -f "$log"' EXIT
export DEBIAN_FRONTEND=noninteractive
if ! { apt-get update -qq && apt-get install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "setup-deps: apt-get failed; the packages above are still missing." >&2
  exit 1
fi
[ $npm_wanted = 0 ] || npm_packages
