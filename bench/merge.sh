#!/usr/bin/env bash
# Benchmark of korval --merge: a year of daily JSON documents of about
# 5,800 messages each (the public analysis of 365 random boxes, one per day,
# each run with --json), merged as text, with --stats and as JSON. Prints
# the messages per input, wall time (median) and peak RSS of each merge.
#
# Environment:
#   BENCH_BUILD   build directory with korval and korval-mkbox (default build-bench)
#   BENCH_RUNS    timed runs per merge (default 5)
#   MERGE_DAYS    number of daily inputs (default 365)
#   MERGE_ENTRIES public entries per box (default 7400, about 5,800 evaluated)
#   MERGE_KEEP=1  reuse the inputs of an earlier run with the same settings
#   MERGE_KORVAL  the korval binary to time (default the one built here)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BENCH_BUILD:-build-bench}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
RUNS="${BENCH_RUNS:-5}"
DAYS="${MERGE_DAYS:-365}"
ENTRIES="${MERGE_ENTRIES:-7400}"
KORVAL="${MERGE_KORVAL:-$BUILD/korval}"
MKBOX="$BUILD/korval-mkbox"
WORK="$BUILD/merge"

# shellcheck source=bench/lib.sh
source "$ROOT/bench/lib.sh"
build_korval

make_inputs() {
  local stamp="$DAYS $ENTRIES"
  if [[ "${MERGE_KEEP:-0}" == 1 && "$(cat "$WORK/settings" 2>/dev/null)" == "$stamp" ]]; then
    return
  fi
  daily_documents "$WORK" "$DAYS" "$ENTRIES" "$KORVAL" "$MKBOX"
  echo "$stamp" >"$WORK/settings"
}

main() {
  log "== merge: $DAYS daily inputs of $ENTRIES public entries"
  make_inputs
  local files=("$WORK"/json/*.json)
  local messages bytes status=0
  messages=$(python3 -c 'import json,sys; print(" ".join(str(len(json.load(open(f))["messages"]["rows"])) for f in sys.argv[1:]))' "${files[@]}")
  bytes=$(cat "${files[@]}" | wc -c)
  "$KORVAL" --merge --json "${files[@]}" >"$WORK/merged.json" || status=$?
  if (( status != 0 )); then log "korval --merge failed (exit $status)"; exit 1; fi
  printf '\nMerge of %d inputs, %.1f MiB of JSON\n' "${#files[@]}" \
    "$(awk -v b="$bytes" 'BEGIN { print b / 1048576 }')"
  printf '  messages per input: min %s, max %s, total %s; merged %s\n' \
    "$(tr ' ' '\n' <<<"$messages" | sort -n | head -n1)" \
    "$(tr ' ' '\n' <<<"$messages" | sort -n | tail -n1)" \
    "$(tr ' ' '\n' <<<"$messages" | awk '{s += $1} END {print s}')" \
    "$(python3 -c 'import json,sys; print(len(json.load(open(sys.argv[1]))["messages"]["rows"]))' "$WORK/merged.json")"
  printf '  %-22s %10s %12s\n' output "median ms" "peak RSS"
  local form label
  for form in text stats json; do
    local args=(--merge "${files[@]}")
    label="korval --merge"
    case "$form" in
      stats) args=(--merge --stats "${files[@]}"); label+=" --stats" ;;
      json) args=(--merge --json "${files[@]}"); label+=" --json" ;;
    esac
    printf '  %-22s %10s %8s KiB\n' "$label" \
      "$(median_ms 1 "$KORVAL" "${args[@]}")" "$(peak_rss_kb "$KORVAL" "${args[@]}")"
  done
}

main "$@"
