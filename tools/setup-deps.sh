#!/usr/bin/env bash
# Installs the Debian packages a make target needs, by group:
#
#   demo   korval and mkbox: the compiler, CMake, make and the libraries
#          the program is built with
#   test   demo and everything the tests, the benchmark, the fuzzers and
#          the packaging checks use
#   cross  test and the cross builds for arm64 and s390x (make cross-test):
#          the cross compilers, qemu-user, GoogleTest's sources, and the
#          libraries the program links, for each target through Debian's
#          multiarch (the architectures are added to dpkg when missing)
#
#   tools/setup-deps.sh [GROUP...]     (no group: test)
#
# Packages already installed are left alone. Run as root, the missing ones
# are installed with apt-get; otherwise the one apt-get line to run is
# printed and the script fails. New dependencies are added to a list below.
set -euo pipefail

demo_packages=(g++ cmake make nlohmann-json3-dev)
test_packages=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev tidy
               chromium-headless-shell mandoc lintian python3-jsonschema dpkg-dev fakeroot
               util-linux hyperfine file)
cross_packages=(g++-aarch64-linux-gnu g++-s390x-linux-gnu qemu-user-static googletest)
# Target libraries, by their plain names: each is installed as NAME:arm64
# and NAME:s390x.
cross_target_packages=()
cross_architectures=(arm64 s390x)

usage() {
  echo "usage: $0 [demo|test|cross]..." >&2
  exit 2
}

# The packages of the groups named, each once, in list order.
wanted=()
add() {
  local p q
  for p in "$@"; do
    for q in "${wanted[@]+"${wanted[@]}"}"; do [ "$q" = "$p" ] && continue 2; done
    wanted+=("$p")
  done
}
[ $# -gt 0 ] || set -- test
for group in "$@"; do
  case "$group" in
    demo) add "${demo_packages[@]}" ;;
    test) add "${demo_packages[@]}" "${test_packages[@]}" ;;
    cross)
      add "${demo_packages[@]}" "${test_packages[@]}" "${cross_packages[@]}"
      for p in "${cross_target_packages[@]+"${cross_target_packages[@]}"}"; do
        for a in "${cross_architectures[@]}"; do add "$p:$a"; done
      done
      ;;
    *) usage ;;
  esac
done

if ! command -v dpkg-query >/dev/null 2>&1; then
  echo "setup-deps: no dpkg-query, so not a Debian system; the build needs the" \
       "equivalents of: ${wanted[*]}" >&2
  exit 0
fi

# One query for all: a package counts when dpkg has it fully installed. A
# package of another architecture is named NAME:ARCH.
installed="$(dpkg-query -W -f='${Package}:${Architecture}\t${db:Status-Status}\n' "${wanted[@]}" 2>/dev/null |
             awk -F'\t' '$2 == "installed" { print $1 }' || true)"
native="$(dpkg --print-architecture)"
missing=()
for p in "${wanted[@]}"; do
  grep -qxF -e "$p" -e "$p:$native" -e "$p:all" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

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
# Packages of another architecture need it in dpkg's list first.
foreign="$(dpkg --print-foreign-architectures)"
for p in "${missing[@]}"; do
  case "$p" in
    *:*) grep -qxF -- "${p#*:}" <<<"$foreign" || { dpkg --add-architecture "${p#*:}"; foreign+=$'\n'"${p#*:}"; } ;;
  esac
done
if ! { apt-get update -qq && apt-get install -y -qq "${missing[@]}"; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "setup-deps: apt-get failed; the packages above are still missing." >&2
  exit 1
fi
