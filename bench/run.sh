#!/usr/bin/env bash
# Benchmark of korval on large boxes.
#
# Builds korval, mkbox and the micro-benchmarks with optimisation, writes
# three random boxes (4,000 / 16,000 / 65,000 index entries in each base,
# texts of 1 to 3 KB, 20,000 exchange-log lines) and times, per box:
#   public    korval /D:32767        (all entries of MSG-ALLG)
#   personal  korval /P /D:32767     (all entries of MSG-PERS, the log)
# against the floor: cat of exactly the files that run opens, warm cache.
# Prints medians, the ratio korval/floor, peak RSS and the linear-growth
# check, then runs the micro-benchmarks. An empty box (0 entries, the same
# log) gives the fixed cost of a run.
#
# Environment:
#   BENCH_BUILD   build directory            (default build-bench)
#   BENCH_RUNS    timed runs per command     (default 10, at least 5)
#   BENCH_SIZES   entries per base, blank separated (default "4000 16000 65000")
#   BENCH_MICRO   0 skips the micro-benchmarks
#   BENCH_KEEP    1 keeps boxes from an earlier run with the same parameters
#   BENCH_MERGE   0 skips the merge benchmark (bench/merge.sh)
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD="${BENCH_BUILD:-build-bench}"
case "$BUILD" in /*) ;; *) BUILD="$ROOT/$BUILD" ;; esac
RUNS="${BENCH_RUNS:-10}"
(( RUNS < 5 )) && RUNS=5
SIZES=(${BENCH_SIZES:-4000 16000 65000})
LOGS=20000
MIN_BYTES=1000
MAX_BYTES=3000
TODAY=2024-03-15
SEED=4711
BOXES="$BUILD/boxes"
KORVAL="$BUILD/korval"
MKBOX="$BUILD/mkbox"

# Targets on the largest box.
FLOOR_TARGET=1.5
RSS_TARGET_KB=16384
LINEAR_TOLERANCE=1.3

log() { printf '%s\n' "$*" >&2; }

build() {
  log "== build (Release) in $BUILD"
  cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKORVAL_TESTS=OFF \
    -DKORVAL_BENCH=ON >/dev/null
  cmake --build "$BUILD" -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
}

# mkbox into $BOXES/<entries>, unless BENCH_KEEP=1 and the same box is there.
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

# Median wall time in milliseconds of a command run in a directory.
median_ms() {
  local dir="$1"; shift
  if command -v hyperfine >/dev/null 2>&1; then
    local json
    json="$(mktemp)"
    (cd "$dir" && KORVAL_NOW="$TODAY" hyperfine -N --warmup 2 --runs "$RUNS" \
      --output=null --style none --export-json "$json" -- "$(printf '%q ' "$@")" >/dev/null 2>&1)
    python3 -c 'import json,sys; print("%.2f" % (json.load(open(sys.argv[1]))["results"][0]["median"]*1000))' "$json"
    rm -f "$json"
    return
  fi
  local times=() i start end
  for i in 1 2; do (cd "$dir" && KORVAL_NOW="$TODAY" "$@" >/dev/null 2>&1); done
  for ((i = 0; i < RUNS; i++)); do
    start=$(date +%s%N)
    (cd "$dir" && KORVAL_NOW="$TODAY" "$@" >/dev/null 2>&1)
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk '{a[NR]=$1} END {
    m = (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2; printf "%.2f\n", m / 1000 }'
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
  if (( status != 0 )) || [[ "$out" != *KORVAL* ]]; then
    log "korval $* in $dir failed (exit $status); its console output:"
    (cd "$dir" && KORVAL_NOW="$TODAY" "$KORVAL" "$@" 2>&1 >/dev/null | tail -n 20 >&2) || true
    exit 1
  fi
}

declare -A T_KORVAL T_FLOOR RSS BYTES

measure() {
  local entries="$1" kind="$2"; shift 2
  local dir="$BOXES/$entries"
  local args=("$@")
  check_run "$dir" "${args[@]}"
  mapfile -t files < <(files_read "$dir" "${args[@]}")
  if (( ${#files[@]} == 0 )); then log "no files found for korval ${args[*]}"; exit 1; fi
  local bytes
  bytes=$(cat "${files[@]}" | wc -c)
  log "   $kind: ${#files[@]} files, $((bytes / 1024)) KiB:$(printf ' %s' "${files[@]#$dir/}")"
  cat "${files[@]}" >/dev/null   # warm the cache
  T_KORVAL[$entries,$kind]=$(median_ms "$dir" "$KORVAL" "${args[@]}")
  T_FLOOR[$entries,$kind]=$(median_ms "$dir" cat "${files[@]}")
  RSS[$entries,$kind]=$(peak_rss_kb "$dir" "${args[@]}")
  BYTES[$entries,$kind]=$bytes
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
le() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }

report() {
  local kinds=(public personal) first="${SIZES[0]}" last="${SIZES[${#SIZES[@]}-1]}"
  printf '\n%-9s %8s %9s %10s %10s %7s %9s\n' analysis entries "MiB read" "korval ms" \
    "floor ms" ratio "peak RSS"
  printf '%s\n' "-------------------------------------------------------------------"
  local kind n
  for kind in "${kinds[@]}"; do
    for n in 0 "${SIZES[@]}"; do
      printf '%-9s %8s %9s %10s %10s %7s %6s KiB\n' "$kind" "$n" \
        "$(awk -v b="${BYTES[$n,$kind]}" 'BEGIN { printf "%.1f", b / 1048576 }')" \
        "${T_KORVAL[$n,$kind]}" "${T_FLOOR[$n,$kind]}" \
        "$(ratio "${T_KORVAL[$n,$kind]}" "${T_FLOOR[$n,$kind]}")" "${RSS[$n,$kind]}"
    done
  done

  printf '\nTargets (largest box: %s entries per base)\n' "$last"
  local ok=1 verdict r growth sizes_ratio rss_min rss_max
  sizes_ratio=$(ratio "$last" "$first")
  for kind in "${kinds[@]}"; do
    r=$(ratio "${T_KORVAL[$last,$kind]}" "${T_FLOOR[$last,$kind]}")
    if le "$r" "$FLOOR_TARGET"; then verdict=met; else verdict=MISSED; ok=0; fi
    printf '  %-8s time/floor %5s  (at most %s)           %s\n' "$kind" "$r" "$FLOOR_TARGET" "$verdict"

    rss_min=; rss_max=
    for n in "${SIZES[@]}"; do
      local v="${RSS[$n,$kind]}"
      [[ -z "$rss_min" || "$v" -lt "$rss_min" ]] && rss_min=$v
      [[ -z "$rss_max" || "$v" -gt "$rss_max" ]] && rss_max=$v
    done
    # "The same at all sizes": no more than 1 MiB apart (a table that grew
    # with the box would add megabytes from 4,000 to 65,000 entries).
    if (( rss_max <= RSS_TARGET_KB && rss_max - rss_min <= 1024 )); then
      verdict=met; else verdict=MISSED; ok=0; fi
    printf '  %-8s peak RSS %s..%s KiB  (at most %s, flat)     %s\n' "$kind" "$rss_min" "$rss_max" \
      "$RSS_TARGET_KB" "$verdict"

    growth=$(ratio "${T_KORVAL[$last,$kind]}" "${T_KORVAL[$first,$kind]}")
    r=$(ratio "$growth" "$sizes_ratio")
    if le "$r" "$LINEAR_TOLERANCE" && le "$(ratio 1 "$r")" "$LINEAR_TOLERANCE"; then
      verdict=met; else verdict=MISSED; ok=0; fi
    printf '  %-8s time %s->%s grows x%s for x%s entries (%s)   %s\n' "$kind" "$first" "$last" \
      "$growth" "$sizes_ratio" "$r" "$verdict"
    # The same growth without the fixed cost of a run on the empty box.
    local net
    net=$(awk -v l="${T_KORVAL[$last,$kind]}" -v f="${T_KORVAL[$first,$kind]}" \
      -v z="${T_KORVAL[0,$kind]}" 'BEGIN { if (f > z) printf "%.2f", (l - z) / (f - z); else print "-" }')
    printf '  %-8s   without the empty-box time of %s ms: x%s (%s)\n' "$kind" \
      "${T_KORVAL[0,$kind]}" "$net" "$(ratio "$net" "$sizes_ratio")"
    # Against the bytes that must be read: the floor's own growth.
    local floorGrowth
    floorGrowth=$(ratio "${T_FLOOR[$last,$kind]}" "${T_FLOOR[$first,$kind]}")
    printf '  %-8s   the floor grows x%s: korval grows %s times as fast as its reading\n' \
      "$kind" "$floorGrowth" "$(ratio "$growth" "$floorGrowth")"
  done
  (( ok )) && printf 'All targets met.\n' || printf 'Some targets missed.\n'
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
  local n
  for n in 0 "${SIZES[@]}"; do
    log "== box of $n entries per base"
    make_box "$n"
    measure "$n" public /D:32767
    measure "$n" personal /P /D:32767
  done
  report
  micro
  # The merge of stored results, a section of its own.
  [[ "${BENCH_MERGE:-1}" == 0 ]] || BENCH_BUILD="$BUILD" bash "$ROOT/bench/merge.sh"
}

main "$@"
