#!/usr/bin/env bash
# Benchmark of the history store (--store): a year of daily JSON documents
# (365 inputs of about 5,800 messages, made as bench/merge.sh makes its
# inputs) imported into a store one day at a time, then the report with
# --stats from the store, time (median) and peak RSS; then a store of ten
# boxes of such a year (the year's messages copied under nine more
# receiving boxes) and the same report from it; last the cost of recording
# a run of the largest box of bench/run.sh into a new store.
#
# Environment:
#   BENCH_BUILD   build directory with korval and korval-mkbox (default build-bench)
#   BENCH_RUNS    timed runs per report (default 5)
#   STORE_DAYS    daily inputs (default 365)
#   STORE_ENTRIES public entries per daily box (default 7400, about 5,800 evaluated)
#   STORE_BOXES   boxes of the large store (default 10; 0 skips it)
#   BENCH_KEEP    1 keeps the documents and stores of an earlier run
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BENCH_BUILD:-build-bench}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
RUNS="${BENCH_RUNS:-5}"
DAYS="${STORE_DAYS:-365}"
ENTRIES="${STORE_ENTRIES:-7400}"
BOXES="${STORE_BOXES:-10}"
KORVAL="$BUILD/korval"
MKBOX="$BUILD/korval-mkbox"
WORK="$BUILD/store"
RSS_TARGET_KB=65536
TIME_TARGET_MS=3000

# shellcheck source=bench/lib.sh
source "$ROOT/bench/lib.sh"
build_korval

stamp="$DAYS $ENTRIES"
make_documents() {
  if [[ "${BENCH_KEEP:-0}" == 1 && -f "$WORK/.stamp" && "$(cat "$WORK/.stamp")" == "$stamp" ]]; then
    return
  fi
  log "== store: $DAYS daily documents of $ENTRIES public entries"
  daily_documents "$WORK" "$DAYS" "$ENTRIES" "$KORVAL" "$MKBOX"
  printf '%s' "$stamp" >"$WORK/.stamp"
}

ms_now() { echo $(( $(date +%s%N) / 1000000 )); }

messages_of() {
  python3 -c 'import sqlite3,sys; print(sqlite3.connect(sys.argv[1]).execute("select count(*) from messages").fetchone()[0])' "$1"
}

verdict() { (( $1 <= $2 )) && echo met || echo MISSED; }

# The report from a store: median time and peak RSS against the targets
# (the time target holds for the year of one box).
report_row() {
  local label="$1" store="$2" timed="$3" ms kb judged
  ms="$(median_ms 0 "$KORVAL" --merge "$store" --stats)"
  kb="$(peak_rss_kb "$KORVAL" --merge "$store" --stats)"
  judged="RSS $(verdict "$kb" "$RSS_TARGET_KB")"
  (( timed )) && judged="time $(verdict "$ms" "$TIME_TARGET_MS"), $judged"
  printf '  %-34s %9s %9s  %8s KiB  %s\n' "$label" "$(messages_of "$store")" "$ms" "$kb" "$judged"
}

# The year's messages once more under each further receiving box.
make_boxes_store() {
  local year="$1" out="$2"
  rm -f "$out" "$out-wal" "$out-shm"
  cp "$year" "$out"
  python3 - "$out" "$BOXES" <<'EOF'
import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
c.execute("pragma journal_mode = wal")
c.execute("pragma cache_size = -262144")
first = c.execute("select min(id) from boxes").fetchone()[0]
for b in range(1, int(sys.argv[2])):
    c.execute("insert into boxes(name, mark, known) values(?, ?, 1)", (b"BOX%d" % b, 65 + b))
    home = c.execute("select max(id) from boxes").fetchone()[0]
    c.execute("insert into messages(home, kind, box, no, written, exchanged, day, arrived, "
              "writer, we, wa, ea, run) select ?, kind, box, no, written, exchanged, day, "
              "arrived, writer, we, wa, ea, run from messages where home = ?", (home, first))
    c.commit()
EOF
}

main() {
  make_documents
  local files=("$WORK"/json/*.json)
  local year="$WORK/year.db" start end
  if [[ "${BENCH_KEEP:-0}" != 1 || ! -f "$year" ]]; then
    rm -f "$year" "$year-wal" "$year-shm"
    start=$(ms_now)
    for f in "${files[@]}"; do "$KORVAL" --merge "$f" --store="$year" >/dev/null; done
    end=$(ms_now)
    printf '\nImport of %d daily documents, one --merge DAY.json --store=year.db each: %d ms, store %s MiB\n' \
      "${#files[@]}" "$((end - start))" "$(( $(stat -c %s "$year") / 1048576 ))"
  fi
  printf '\n  %-34s %9s %9s  %12s  %s\n' "korval --merge STORE --stats" messages "median ms" "peak RSS" \
    "targets (3 s for one box, 64 MiB)"
  report_row "a year of one box" "$year" 1
  if (( BOXES > 1 )); then
    local boxes="$WORK/boxes.db"
    [[ "${BENCH_KEEP:-0}" == 1 && -f "$boxes" ]] || make_boxes_store "$year" "$boxes"
    report_row "a year of $BOXES boxes" "$boxes" 0
  fi
  local big="$BUILD/boxes/65000"
  if [[ -d "$big" ]]; then
    local rec="$WORK/record.db"
    printf '\n  Recording a run of the 65,000-entry box (public, /D:32767) into a new store\n'
    local plain json stored
    plain="$(cd "$big" && KORVAL_NOW=2024-03-15 median_ms 0 "$KORVAL" /D:32767)"
    json="$(cd "$big" && KORVAL_NOW=2024-03-15 median_ms 0 "$KORVAL" /D:32767 --json)"
    stored="$(cd "$big" && rm -f "$rec"* && KORVAL_NOW=2024-03-15 median_ms 0 bash -c \
      "rm -f '$rec' '$rec-wal' '$rec-shm'; '$KORVAL' /D:32767 --store='$rec'")"
    printf '  %-34s %9s ms\n' "korval /D:32767" "$plain" "korval /D:32767 --json" "$json" \
      "korval /D:32767 --store=NEW" "$stored"
  fi
}

main "$@"
