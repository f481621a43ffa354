#!/usr/bin/env bash
# Benchmark of the site (--site): the year store of bench/store.sh (made
# there first where it is missing), then
#   - korval --merge year.db --stats, time (median),
#   - the whole site of the year into a new DIR, time and peak RSS,
#   - one more day recorded in a copy of the store and the site updated,
#     time and the files written,
# against the targets: the site at most 10 times the --stats report and
# within 64 MiB, the update at most a fifth of the full build and at most
# 20 files.
#
# Environment: BENCH_BUILD (default build-bench), BENCH_RUNS (default 3),
# and those of bench/store.sh for the year store.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BENCH_BUILD:-build-bench}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
RUNS="${BENCH_RUNS:-3}"
KORVAL="$BUILD/korval"
MKBOX="$BUILD/korval-mkbox"
WORK="$BUILD/store"
YEAR="$WORK/year.db"
RSS_TARGET_KB=65536

log() { printf '%s\n' "$*" >&2; }

if [[ ! -f "$YEAR" ]]; then
  log "== the year store: bench/store.sh"
  BENCH_KEEP=1 STORE_BOXES=0 BENCH_RUNS=1 BENCH_BUILD="$BUILD" bash "$ROOT/bench/store.sh" >&2
fi
cmake --build "$BUILD" -j 4 --target korval korval-mkbox >/dev/null

ms() {  # the median wall time of a command in ms; prep runs before each
  local prep="$1" times=() i start end
  shift
  for ((i = 0; i < RUNS; i++)); do
    eval "$prep"
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'
}

verdict() { (( $1 <= $2 )) && echo met || echo MISSED; }

SITE="$WORK/site"
stats_ms="$(ms : "$KORVAL" --merge "$YEAR" --stats)"
full_ms="$(ms "rm -rf '$SITE'" "$KORVAL" --merge "$YEAR" --site="$SITE")"
rm -rf "$SITE"
out="$(mktemp)"
/usr/bin/time -o "$out" -f %M "$KORVAL" --merge "$YEAR" --site="$SITE" >/dev/null 2>&1
full_kb="$(tail -n 1 "$out")"
pages="$(ls "$SITE" | grep -c '\.html$')"

# One more day: the day after the store's last, as bench/store.sh makes its days.
last="$(python3 -c 'import json,sys; print(max(p["to"] for p in json.load(open(sys.argv[1]))["pages"] if p["kind"]=="day"))' "$SITE/site.json")"
day="$(date -d "$last + 1 day" +%F)"
"$MKBOX" --seed 4242 --entries 7400 --min-bytes 200 --max-bytes 400 --today "$day" "$WORK/box" >/dev/null
(cd "$WORK/box" && KORVAL_NOW="${day}T23:59" "$KORVAL" /D:1 --json >"$WORK/plus.json" 2>/dev/null)
rm -rf "$WORK/box"
PLUS="$WORK/plus.db"
rm -f "$PLUS" "$PLUS-wal" "$PLUS-shm"
cp "$YEAR" "$PLUS"
"$KORVAL" --merge "$WORK/plus.json" --store="$PLUS" >/dev/null
UPD="$WORK/site-update"
update_ms="$(ms "rm -rf '$UPD'; cp -a '$SITE' '$UPD'" "$KORVAL" --merge "$PLUS" --site="$UPD")"
rm -rf "$UPD"
cp -a "$SITE" "$UPD"
written="$("$KORVAL" --merge "$PLUS" --site="$UPD" 2>&1 | sed -n 's/.*Seiten, \([0-9]*\) Dateien geschrieben.*/\1/p')"
rm -rf "$WORK/site-full"
"$KORVAL" --merge "$PLUS" --site="$WORK/site-full" >/dev/null 2>&1
same=no
diff -r -q "$UPD" "$WORK/site-full" >/dev/null && same=yes

printf '\n  %-46s %9s\n' "what" "result"
printf '  %-46s %7s ms\n' "korval --merge year.db --stats" "$stats_ms"
printf '  %-46s %7s ms  (%s pages)  %s (10x)\n' "korval --merge year.db --site=DIR (new)" "$full_ms" \
  "$pages" "$(verdict "$full_ms" $((10 * stats_ms)))"
printf '  %-46s %7s KiB %s (64 MiB)\n' "  peak RSS" "$full_kb" "$(verdict "$full_kb" "$RSS_TARGET_KB")"
printf '  %-46s %7s ms  %s (1/5 of the build)\n' "+1 day ($day): update" "$update_ms" \
  "$(verdict $((5 * update_ms)) "$full_ms")"
printf '  %-46s %7s     %s (20)\n' "  files written" "$written" "$(verdict "$written" 20)"
printf '  %-46s %7s\n' "  update equals a full build" "$same"
