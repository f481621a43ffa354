#!/usr/bin/env bash
# Benchmark of korval on large boxes.
#
# Builds korval, korval-mkbox and the micro-benchmarks with optimisation, writes
# random boxes (0 / 4,000 / 16,000 / 65,000 index entries in each base,
# texts of 1 to 3 KB, 20,000 exchange-log lines) and times, per box:
#   public    korval /D:32767        (all entries of MSG-ALLG)
#   personal  korval /P /D:32767     (all entries of MSG-PERS, the log)
# against the floor: cat of exactly the files that run opens, to /dev/null.
# korval and the floor run in interleaved pairs (bench/pairs.py); the
# figure is the median of the pairs' ratios. Warm cache, and on the largest
# box also cold (every box file dropped from the page cache before each run
# of either side), on one and on two cores (both sides under taskset), and
# each output form (--stats, --html, --csv, --json) against the plain run
# of the same analysis, with its peak RSS. Prints the tables, the targets
# and the goals with their floors, then runs the micro-benchmarks.
#
# Environment:
#   BENCH_BUILD   build directory            (default build-bench)
#   BENCH_JOBS    parallel build jobs        (default: the cores)
#   BENCH_RUNS    pairs per figure           (default 15, at least 5)
#   BENCH_SIZES   entries per base, blank separated (default "4000 16000 65000")
#   BENCH_MICRO   0 skips the micro-benchmarks
#   BENCH_KEEP    1 keeps boxes from an earlier run with the same parameters
#   BENCH_MERGE   0 skips the merge benchmark (bench/merge.sh)
#   BENCH_STORE   0 skips the history store benchmark (bench/store.sh)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BENCH_BUILD:-build-bench}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
RUNS="${BENCH_RUNS:-15}"
(( RUNS < 5 )) && RUNS=5
SIZES=(${BENCH_SIZES:-4000 16000 65000})
LOGS=20000
MIN_BYTES=1000
MAX_BYTES=3000
TODAY=2024-03-15
SEED=4711
BOXES="$BUILD/boxes"
KORVAL="$BUILD/korval"
MKBOX="$BUILD/korval-mkbox"

PAIRS="$ROOT/bench/pairs.py"
COLD_RUNS=5

# Targets on the largest box.
FLOOR_TARGET=1.0
RSS_TARGET_KB=16384
LINEAR_TOLERANCE=1.3
# Goals on the largest box: one and two cores against cat, the output
# forms against the plain run of their analysis.
ONE_CORE_GOAL=1.3
TWO_CORES_GOAL=1.2
STATS_GOAL=1.5
HTML_GOAL=1.5
CSV_GOAL=2.5
JSON_GOAL=3.0
FORMS=(stats html csv json)

log() { printf '%s\n' "$*" >&2; }

build() {
  log "== build (Release) in $BUILD"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKORVAL_TESTS=OFF \
    -DKORVAL_BENCH=ON >/dev/null
  cmake --build "$BUILD" -j "${BENCH_JOBS:-$(nproc 2>/dev/null || echo 2)}" >/dev/null
}

# korval-mkbox into $BOXES/<entries>, unless BENCH_KEEP=1 and the same box is there.
make_box() {
  local entries="$1" dir="$BOXES/$1"
  local stamp="seed=$SEED entries=$entries logs=$LOGS bytes=$MIN_BYTES-$MAX_BYTES today=$TODAY"
  if [[ "${BENCH_KEEP:-0}" == 1 && -f "$dir/.stamp" && "$(cat "$dir/.stamp")" == "$stamp" ]]; then
    return
  fi
  rm -rf "$dir"
  # The empty box keeps the log lines: its run is the fixed cost of every
  # size (process start, configuration, request file, the log scan of /P).
  "$MKBOX" --seed "$SEED" --entries "$entries" --logs "$LOGS" --min-bytes "$MIN_BYTES" \
    --max-bytes "$MAX_BYTES" --today "$TODAY" "$dir"
  printf '%s' "$stamp" >"$dir/.stamp"
}

# The box files one korval run opens for reading, as strace sees them
# (everything below the box directory except the request file it writes).
# Without strace: the files the analysis is known to read.
files_read() {
  local dir="$1"; shift
  if command -v strace >/dev/null 2>&1; then
    local trace
    trace="$(mktemp)"
    (cd "$dir" && KORVAL_NOW="$TODAY" strace -f -qq -e trace=open,openat -o "$trace" \
      "$KORVAL" "$@" >/dev/null 2>&1) || true
    # Successful opens without O_WRONLY/O_RDWR, as absolute paths.
    grep -v -E 'O_WRONLY|O_RDWR|= -1' "$trace" \
      | sed -n -E 's/.*open(at)?\((AT_FDCWD, )?"([^"]+)".*/\3/p' \
      | while read -r f; do
          case "$f" in /*) ;; *) f="$dir/$f" ;; esac
          f="$(realpath -m "$f")"
          [[ "$f" == "$dir"/* && -f "$f" && "$f" != *.Req ]] && printf '%s\n' "$f"
        done | sort -u
    rm -f "$trace"
    return
  fi
  local v="$dir/VOLP"
  local list=("$dir/korval.cfg" "$v/VOLPVAR.DAT")
  [[ -f "$v/VGRUPPEN.DAT" ]] && list+=("$v/VGRUPPEN.DAT")
  if [[ " $* " == *" /P "* ]]; then
    list+=("$v/MSG-PERS.PAR" "$v/MSG-PERS.DAT" "$v/NET/"VOLPNET.LOG "$v/NET/"VNLOG.*)
  else
    list+=("$v/MSG-ALLG.PAR" "$v/MSG-ALLG.DAT" "$v/VUSER.DAT")
  fi
  printf '%s\n' "${list[@]}"
}

# "korval-ms floor-ms ratio rss-KiB" of interleaved pairs in a directory.
# pairs <dir> <files-list> <pairs.py options...> -- korval args...
pairs() {
  local dir="$1" list="$2"; shift 2
  python3 "$PAIRS" --dir "$dir" --files "$list" --now "$TODAY" "$@"
}

# Peak resident set in KiB of one korval run.
peak_rss_kb() {
  local dir="$1"; shift
  local out
  out="$(mktemp)"
  (cd "$dir" && KORVAL_NOW="$TODAY" /usr/bin/time -o "$out" -f %M "$KORVAL" "$@" \
    >/dev/null 2>&1)
  tail -n 1 "$out"
  rm -f "$out"
}

# Checks one run once before timing it: exit status 0 and a report.
check_run() {
  local dir="$1"; shift
  local out status=0
  out="$(cd "$dir" && KORVAL_NOW="$TODAY" "$KORVAL" "$@" 2>/dev/null)" || status=$?
  # A --json or --csv run writes its document instead of the report.
  if (( status != 0 )) ||
    [[ " $* " != *" --json "* && " $* " != *" --csv "* && "$out" != *KORVAL* ]]; then
    log "korval $* in $dir failed (exit $status); its console output:"
    (cd "$dir" && KORVAL_NOW="$TODAY" "$KORVAL" "$@" 2>&1 >/dev/null | tail -n 20 >&2) || true
    exit 1
  fi
}

declare -A T_KORVAL T_FLOOR RATIO RSS BYTES

# measure <entries> <row> <pairs.py options (blank separated)> <korval args...>
measure() {
  local entries="$1" row="$2" opts="$3"; shift 3
  local dir="$BOXES/$entries"
  local args=("$@")
  check_run "$dir" "${args[@]}"
  local list="$BOXES/files-$entries-$row"
  files_read "$dir" "${args[@]}" >"$list" || true
  if [[ ! -s "$list" ]]; then log "no files found for korval ${args[*]}"; exit 1; fi
  mapfile -t files <"$list"
  local bytes
  bytes=$(cat "${files[@]}" | wc -c)
  log "   $row: ${#files[@]} files, $((bytes / 1024)) KiB"
  local out
  # shellcheck disable=SC2086
  out=$(pairs "$dir" "$list" --runs "$RUNS" $opts -- "$KORVAL" "${args[@]}")
  read -r T_KORVAL[$entries,$row] T_FLOOR[$entries,$row] RATIO[$entries,$row] _ <<<"$out"
  RSS[$entries,$row]=$(peak_rss_kb "$dir" "${args[@]}")
  BYTES[$entries,$row]=$bytes
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

row() {
  local kind="$1" n="$2"
  printf '%-16s %8s %9s %10s %10s %7s %6s KiB\n' "$kind" "$n" \
    "$(awk -v b="${BYTES[$n,$kind]}" 'BEGIN { printf "%.1f", b / 1048576 }')" \
    "${T_KORVAL[$n,$kind]}" "${T_FLOOR[$n,$kind]}" "${RATIO[$n,$kind]}" "${RSS[$n,$kind]}"
}

report() {
  local kinds=(public personal) first="${SIZES[0]}" last="${SIZES[${#SIZES[@]}-1]}"
  printf '\n%s cores usable; korval uses up to 4 reader threads besides its own\n' "$(nproc)"
  printf '\n%-16s %8s %9s %10s %10s %7s %9s\n' analysis entries "MiB read" "korval ms" \
    "floor ms" ratio "peak RSS"
  printf '%s\n' "--------------------------------------------------------------------------"
  local kind n
  for kind in "${kinds[@]}"; do
    for n in 0 "${SIZES[@]}"; do row "$kind" "$n"; done
  done
  for kind in public-cold personal-cold public-1core personal-1core public-2cores \
      personal-2cores; do
    [[ -n "${RATIO[$last,$kind]:-}" ]] && row "$kind" "$last"
  done
  printf '\nOutput forms against the plain run of their analysis (floor ms: the plain run)\n'
  local form
  for form in "${FORMS[@]}"; do
    for kind in public personal; do
      [[ -n "${RATIO[$last,$kind-$form]:-}" ]] && row "$kind-$form" "$last"
    done
  done

  printf '\nTargets (largest box: %s entries per base)\n' "$last"
  local ok=1 verdict r rss_max growth floorGrowth
  for kind in "${kinds[@]}"; do
    r="${RATIO[$last,$kind]}"
    if le "$r" "$FLOOR_TARGET"; then verdict=met; else verdict=MISSED; ok=0; fi
    printf '  %-8s time/floor %5s  (at most %s, median of pairs)   %s\n' "$kind" "$r" \
      "$FLOOR_TARGET" "$verdict"
    rss_max=0
    for n in 0 "${SIZES[@]}"; do
      (( RSS[$n,$kind] > rss_max )) && rss_max=${RSS[$n,$kind]}
    done
    if (( rss_max <= RSS_TARGET_KB )); then verdict=met; else verdict=MISSED; ok=0; fi
    printf '  %-8s peak RSS at most %s KiB at every size (at most %s)  %s\n' "$kind" \
      "$rss_max" "$RSS_TARGET_KB" "$verdict"
    # Growth from the smallest to the largest box against the floor's own.
    growth=$(ratio "${T_KORVAL[$last,$kind]}" "${T_KORVAL[$first,$kind]}")
    floorGrowth=$(ratio "${T_FLOOR[$last,$kind]}" "${T_FLOOR[$first,$kind]}")
    r=$(ratio "$growth" "$floorGrowth")
    if le "$r" "$LINEAR_TOLERANCE"; then verdict=met; else verdict=MISSED; ok=0; fi
    printf '  %-8s time %s->%s grows x%s, the floor x%s (%s, at most %s)  %s\n' "$kind" \
      "$first" "$last" "$growth" "$floorGrowth" "$r" "$LINEAR_TOLERANCE" "$verdict"
  done
  rss_max=0
  for form in "${FORMS[@]}"; do
    for kind in public personal; do
      local k="$kind-$form"
      [[ -n "${RSS[$last,$k]:-}" ]] && (( RSS[$last,$k] > rss_max )) && rss_max=${RSS[$last,$k]}
    done
  done
  if (( rss_max <= RSS_TARGET_KB )); then verdict=met; else verdict=MISSED; ok=0; fi
  printf '  output forms peak RSS at most %s KiB (at most %s)   %s\n' "$rss_max" \
    "$RSS_TARGET_KB" "$verdict"
  for kind in public-cold personal-cold; do
    [[ -n "${RATIO[$last,$kind]:-}" ]] &&
      printf '  %-15s time/floor %5s  (reported)\n' "$kind" "${RATIO[$last,$kind]}"
  done
  (( ok )) && printf 'All targets met.\n' || printf 'Some targets missed.\n'
  goals "$last"
}

# goal <label> <goal> <ratio...>: one line of the goals, met where every ratio is.
goal() {
  local label="$1" limit="$2"; shift 2
  local verdict=met r figures=""
  for r in "$@"; do
    figures+="${figures:+ / }$r"
    if [[ "$r" == "-" ]]; then verdict="not measured"; continue; fi
    le "$r" "$limit" || verdict=MISSED
  done
  printf '  %-36s %-13s %5s   %s\n' "$label" "$figures" "$limit" "$verdict"
}

# The goals of the largest box, each with the floor it is measured against.
goals() {
  local n="$1"
  local -a r
  printf '\nGoals (largest box; %s cores usable)\n' "$(nproc)"
  printf '  %-36s %-13s %5s\n' "what (floor)" "ratio" "goal"
  goal "public walk, one core (cat)" "$ONE_CORE_GOAL" "${RATIO[$n,public-1core]:--}"
  goal "personal walk, one core (cat)" "$ONE_CORE_GOAL" "${RATIO[$n,personal-1core]:--}"
  goal "personal walk, all cores (cat)" "$FLOOR_TARGET" "${RATIO[$n,personal]:--}"
  goal "two cores, public / personal (cat)" "$TWO_CORES_GOAL" "${RATIO[$n,public-2cores]:--}" \
    "${RATIO[$n,personal-2cores]:--}"
  goal "--stats, public / PMs (plain run)" "$STATS_GOAL" "${RATIO[$n,public-stats]:--}" \
    "${RATIO[$n,personal-stats]:--}"
  goal "--html, public / PMs (plain run)" "$HTML_GOAL" "${RATIO[$n,public-html]:--}" \
    "${RATIO[$n,personal-html]:--}"
  goal "--csv, public / PMs (plain run)" "$CSV_GOAL" "${RATIO[$n,public-csv]:--}" \
    "${RATIO[$n,personal-csv]:--}"
  goal "--json, public / PMs (plain run)" "$JSON_GOAL" "${RATIO[$n,public-json]:--}" \
    "${RATIO[$n,personal-json]:--}"
}

micro() {
  [[ "${BENCH_MICRO:-1}" == 0 ]] && return
  local b
  for b in "$BUILD"/*_bench; do
    [[ -x "$b" ]] || continue
    printf '\n== %s\n' "$(basename "$b")"
    "$b" --benchmark_min_time=0.2 2>&1 | grep -v -E '^\*\*\*|^$'
  done
}

main() {
  build
  mkdir -p "$BOXES"
  local n last="${SIZES[${#SIZES[@]}-1]}"
  for n in 0 "${SIZES[@]}"; do
    log "== box of $n entries per base"
    make_box "$n"
    measure "$n" public "" /D:32767
    measure "$n" personal "" /P /D:32767
  done
  log "== box of $last entries: cold cache, one and two cores, the output forms"
  measure "$last" public-cold "--cold --runs $COLD_RUNS" /D:32767
  measure "$last" personal-cold "--cold --runs $COLD_RUNS" /P /D:32767
  if command -v taskset >/dev/null 2>&1; then
    measure "$last" public-1core "--cpus=0" /D:32767
    measure "$last" personal-1core "--cpus=0" /P /D:32767
    if (( $(nproc) >= 2 )); then
      measure "$last" public-2cores "--cpus=0,1" /D:32767
      measure "$last" personal-2cores "--cpus=0,1" /P /D:32767
    fi
  fi
  # Each output form keeps every message in the result model; its floor is
  # the plain run of the same analysis.
  local form arg
  for form in "${FORMS[@]}"; do
    arg="--$form"
    [[ "$form" == html ]] && arg="--html=$BUILD/bench-page.html"
    measure "$last" "public-$form" "--floor-args=/D:32767" "$arg" /D:32767
    measure "$last" "personal-$form" "--floor-args=/P,/D:32767" /P "$arg" /D:32767
  done
  rm -f "$BUILD/bench-page.html"
  report
  micro
  # The merge of stored results, a section of its own.
  [[ "${BENCH_MERGE:-1}" == 0 ]] || BENCH_BUILD="$BUILD" bash "$ROOT/bench/merge.sh"
  [[ "${BENCH_STORE:-1}" == 0 ]] || BENCH_BUILD="$BUILD" bash "$ROOT/bench/store.sh"
}

main "$@"
