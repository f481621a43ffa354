# Shared by bench/merge.sh and bench/store.sh (sourced): logging, the
# build of korval and korval-mkbox, the year of daily documents both
# benchmarks read, and the timing helpers. Expects ROOT, BUILD and RUNS set.

log() { printf '%s\n' "$*" >&2; }

# korval and korval-mkbox up to date in $BUILD (Release without the tests,
# unless bench/run.sh has configured it already).
build_korval() {
  [[ -f "$BUILD/CMakeCache.txt" ]] ||
    cmake -S "$ROOT" -B "$BUILD" -DCMAKE_BUILD_TYPE=Release -DKORVAL_TESTS=OFF >/dev/null
  cmake --build "$BUILD" -j "$(nproc 2>/dev/null || echo 2)" --target korval korval-mkbox >/dev/null
}

# The public analysis of one random box per day from 1 March 2024 on, each
# run as of its day with --json: DIR/json/YYYY-MM-DD.json for DAYS days of
# ENTRIES public entries each.
#   daily_documents DIR DAYS ENTRIES KORVAL MKBOX
daily_documents() {
  local dir="$1" days="$2" entries="$3" korval="$4" mkbox="$5" i day
  rm -rf "$dir"
  mkdir -p "$dir/json"
  for ((i = 0; i < days; i++)); do
    day="$(date -d "2024-03-01 + $i days" +%F)"
    "$mkbox" --seed "$((1000 + i))" --entries "$entries" --min-bytes 200 --max-bytes 400 \
      --today "$day" "$dir/box" >/dev/null
    (cd "$dir/box" && KORVAL_NOW="${day}T23:59" "$korval" /D:10 --json \
      >"$dir/json/$day.json" 2>/dev/null)
    rm -rf "$dir/box"
  done
}

# The median wall time of RUNS runs of a command (its output dropped), in
# milliseconds with DECIMALS decimals.
#   median_ms DECIMALS command...
median_ms() {
  local decimals="$1" times=() i start end
  shift
  for ((i = 0; i < RUNS; i++)); do
    start=$(date +%s%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | awk -v d="$decimals" '{a[NR]=$1} END {
    m = (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2; printf "%.*f\n", d, m / 1000 }'
}

# The peak resident set of one run of a command, in KiB.
peak_rss_kb() {
  local out
  out="$(mktemp)"
  /usr/bin/time -o "$out" -f %M "$@" >/dev/null 2>&1
  tail -n 1 "$out"
  rm -f "$out"
}
