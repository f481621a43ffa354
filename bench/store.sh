#!/usr/bin/env bash
# Benchmark of the history store (--store): a year of daily JSON documents
# (365 inputs of about 5,800 messages, made as bench/merge.sh makes its
# inputs) imported into a store one day at a time, then the report with
# --stats from the store, time (median) and peak RSS; last the cost of
# recording a run of the largest box of bench/run.sh into a new store.
#
# Each goal beside its floor, in one run:
#   - a day's import early and late in the grown year (at most 1.5 x);
#   - the year's report with the reader's checks against a build without
#     them (KORVAL_STORE_UNCHECKED, in $BUILD-unchecked; at most 1.2 x);
#   - a day and a month from the year store against the same window from a
#     store holding only that window (at most 2 x), and SQL over the same
#     file (python's sqlite3, the query alone) for the window's count and
#     mean;
#   - recording the 65,000-entry box against the plain run (at most 4 x),
#     its peak RSS (at most 16 MB).
#
# Environment:
#   BENCH_BUILD   build directory with korval and korval-mkbox (default build-bench)
#   BENCH_RUNS    timed runs per report (default 5)
#   STORE_DAYS    daily inputs (default 365)
#   STORE_ENTRIES public entries per daily box (default 7400, about 5,800 evaluated)
#   BENCH_KEEP    1 keeps the documents and stores of an earlier run
#   STORE_DAY     the day of the window goals (default 2024-09-16)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BENCH_BUILD:-build-bench}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
RUNS="${BENCH_RUNS:-5}"
DAYS="${STORE_DAYS:-365}"
ENTRIES="${STORE_ENTRIES:-7400}"
KORVAL="$BUILD/korval"
MKBOX="$BUILD/korval-mkbox"
WORK="$BUILD/store"
RSS_TARGET_KB=65536
TIME_TARGET_MS=3000
DAY="${STORE_DAY:-2024-09-16}"
UNCHECKED="$BUILD-unchecked/korval"

# shellcheck source=bench/lib.sh
source "$ROOT/bench/lib.sh"
build_korval
# The same korval without the reader's checks, for their cost.
[[ -f "$BUILD-unchecked/CMakeCache.txt" ]] ||
  cmake -S "$ROOT" -B "$BUILD-unchecked" -DCMAKE_BUILD_TYPE=Release -DKORVAL_TESTS=OFF \
    -DKORVAL_STORE_UNCHECKED=ON >/dev/null
cmake --build "$BUILD-unchecked" -j "$(nproc 2>/dev/null || echo 2)" --target korval >/dev/null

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

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
within() { awk -v a="$1" -v b="$2" -v t="$3" 'BEGIN { print (a <= t * b) ? "met" : "MISSED" }'; }

# Two commands (shell text) in interleaved pairs, so that the machine's
# load falls on both alike: "median A ms, median B ms, median of A/B".
paired_ms() {
  local a="$1" b="$2" i start ta=() tb=() rs=()
  for ((i = 0; i < RUNS; i++)); do
    start=$(date +%s%N); eval "$a" >/dev/null 2>&1; ta+=($(( ($(date +%s%N) - start) / 1000 )))
    start=$(date +%s%N); eval "$b" >/dev/null 2>&1; tb+=($(( ($(date +%s%N) - start) / 1000 )))
    rs+=("$(awk -v x="${ta[i]}" -v y="${tb[i]}" 'BEGIN { printf "%.4f", x / y }')")
  done
  printf '%s %s %s\n' "$(printf '%s\n' "${ta[@]}" | median_of | awk '{ printf "%.0f", $1 / 1000 }')" \
    "$(printf '%s\n' "${tb[@]}" | median_of | awk '{ printf "%.0f", $1 / 1000 }')" \
    "$(printf '%s\n' "${rs[@]}" | sort -g | awk '{a[NR]=$1} END { printf "%.2f", (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2 }')"
}

# Milliseconds of each import, in the order of the days; the store as it
# was after 30 days and before the last 30 is kept for the pairs below.
import_year() {
  local year="$1" f start end n=0
  shift
  for f in "$@"; do
    start=$(date +%s%N)
    "$KORVAL" --merge "$f" --store="$year" >/dev/null
    end=$(date +%s%N)
    echo $(( (end - start) / 1000000 ))
    n=$((n + 1))
    if (( n == 30 )); then cp "$year" "$WORK/early.db"; fi
    if (( n == $# - 30 )); then cp "$year" "$WORK/late.db"; fi
  done
}

# A day's import early and late in the year in interleaved pairs (each
# into a fresh copy of the store as it had grown until then), so that the
# machine's load falls on both alike: the median of both, ms.
import_pairs() {
  local early_doc="$1" late_doc="$2" e=() l=() i start
  for ((i = 0; i < RUNS; i++)); do
    # The copy on disk first: the writer's sync would write it out.
    cp "$WORK/early.db" "$WORK/e.db" && sync "$WORK/e.db"
    start=$(date +%s%N)
    "$KORVAL" --merge "$early_doc" --store="$WORK/e.db" >/dev/null
    e+=($(( ($(date +%s%N) - start) / 1000000 )))
    cp "$WORK/late.db" "$WORK/l.db" && sync "$WORK/l.db"
    start=$(date +%s%N)
    "$KORVAL" --merge "$late_doc" --store="$WORK/l.db" >/dev/null
    l+=($(( ($(date +%s%N) - start) / 1000000 )))
  done
  rm -f "$WORK"/[el].db "$WORK"/[el].db-*
  echo "$(printf '%s\n' "${e[@]}" | median_of) $(printf '%s\n' "${l[@]}" | median_of)"
}

median_of() {
  sort -n | awk '{a[NR]=$1} END { m = (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2; printf "%.0f\n", m }'
}

# The query alone, by python's sqlite3 (median of 5, ms): count and mean
# W->A of the window's network messages.
sql_floor_ms() {
  python3 - "$1" "$2" "$3" <<'EOF'
import sqlite3, sys, time, datetime
def day(iso):
    return (datetime.date.fromisoformat(iso) - datetime.date(1978, 1, 1)).days + 1
c = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True)
first, last = day(sys.argv[2]), day(sys.argv[3])
times = []
for _ in range(5):
    t = time.perf_counter()
    c.execute("select count(*), avg(wa) from messages where day between ? and ? and kind = 'N'",
              (first, last)).fetchone()
    times.append((time.perf_counter() - t) * 1000)
print("%.1f" % sorted(times)[2])
EOF
}

# A window from the year store against the same window from a store of it
# alone (made by korval from the year store) and SQL over the year store.
window_row() {
  local label="$1" year="$2" from="$3" to="$4" own="$WORK/window-$3-$4.db" big small sql
  rm -f "$own" "$own-wal" "$own-shm"
  "$KORVAL" --merge "$year" --from="$from" --to="$to" --store="$own" >/dev/null
  local r
  read -r big small r < <(paired_ms "'$KORVAL' --merge '$year' --from=$from --to=$to --stats" \
    "'$KORVAL' --merge '$own' --from=$from --to=$to --stats")
  sql="$(sql_floor_ms "$year" "$from" "$to")"
  printf '  %-22s %9s %11s %13s %9s %7s  %s\n' "$label" "$(messages_of "$own")" "$big" "$small" "$sql" \
    "$r" "$(within "$r" 1 2)"
}

main() {
  make_documents
  local files=("$WORK"/json/*.json)
  local year="$WORK/year.db" start end
  if [[ "${BENCH_KEEP:-0}" != 1 || ! -f "$year" ]]; then
    rm -f "$year" "$year-wal" "$year-shm"
    start=$(ms_now)
    import_year "$year" "${files[@]}" >"$WORK/import-ms"
    end=$(ms_now)
    printf '\nImport of %d daily documents, one --merge DAY.json --store=year.db each: %d ms, store %s MiB\n' \
      "${#files[@]}" "$((end - start))" "$(( $(stat -c %s "$year") / 1048576 ))"
  fi
  if [[ -s "$WORK/import-ms" ]] && (( $(wc -l <"$WORK/import-ms") >= 60 )); then
    local early late pair
    early="$(sed -n '2,31p' "$WORK/import-ms" | median_of)"
    late="$(tail -n 30 "$WORK/import-ms" | median_of)"
    printf "  a day's import while growing (median): days 2-31 %s ms, the last 30 days %s ms: %s x\n" \
      "$early" "$late" "$(ratio "$late" "$early")"
    read -r early late < <(import_pairs "${files[30]}" "${files[$(( ${#files[@]} - 30 ))]}")
    printf "  a day's import in pairs: day 31 %s ms, day %d %s ms: %s x (at most 1.5: %s)\n" \
      "$early" "$(( ${#files[@]} - 29 ))" "$late" "$(ratio "$late" "$early")" \
      "$(within "$late" "$early" 1.5)"
  fi
  printf '\n  %-34s %9s %9s  %12s  %s\n' "korval --merge STORE --stats" messages "median ms" "peak RSS" \
    "targets (3 s for one box, 64 MiB)"
  report_row "a year of one box" "$year" 1
  local checked unchecked r
  read -r checked unchecked r < <(paired_ms "'$KORVAL' --merge '$year' --stats" \
    "'$UNCHECKED' --merge '$year' --stats")
  printf '  the year with the checks %s ms, without (KORVAL_STORE_UNCHECKED) %s ms, pairs: %s x (at most 1.2: %s)\n' \
    "$checked" "$unchecked" "$r" "$(within "$r" 1 1.2)"
  printf '\n  %-22s %9s %11s %13s %9s %7s  %s\n' "window --stats" messages "year store" "its own store" \
    "SQL ms" ratio "at most 2 x"
  window_row "one day ($DAY)" "$year" "$DAY" "$DAY"
  local month="${DAY%-*}"
  window_row "one month ($month)" "$year" "$month-01" "$(date -d "$month-01 + 1 month - 1 day" +%F)"
  # The largest box of bench/run.sh, made as it makes it where it is missing.
  local big="$BUILD/boxes/65000"
  [[ -d "$big" ]] || "$MKBOX" --seed 4711 --entries 65000 --logs 20000 --min-bytes 1000 \
    --max-bytes 3000 --today 2024-03-15 "$big" >/dev/null
  local rec="$WORK/record.db"
  printf '\n  Recording a run of the 65,000-entry box (public, /D:32767) into a new store\n'
  local plain json stored kb r
  json="$(cd "$big" && KORVAL_NOW=2024-03-15 median_ms 0 "$KORVAL" /D:32767 --json)"
  read -r stored plain r < <(cd "$big" && export KORVAL_NOW=2024-03-15 && paired_ms \
    "rm -f '$rec' '$rec-wal' '$rec-shm'; '$KORVAL' /D:32767 --store='$rec'" "'$KORVAL' /D:32767")
  rm -f "$rec" "$rec-wal" "$rec-shm"
  kb="$(cd "$big" && KORVAL_NOW=2024-03-15 peak_rss_kb "$KORVAL" /D:32767 --store="$rec")"
  printf '  %-34s %9s ms\n' "korval /D:32767" "$plain" "korval /D:32767 --json" "$json" \
    "korval /D:32767 --store=NEW" "$stored"
  printf '  recording, pairs: %s x the plain run (at most 4: %s), peak RSS %s KiB (at most 16 MB: %s)\n' \
    "$r" "$(within "$r" 1 4)" "$kb" "$( (( kb <= 16384 )) && echo met || echo MISSED)"
}

main "$@"
