#!/usr/bin/env bash
# Files per second over the whole corpus: exiftool's batch run (one process)
# against wdx-show --json (one process), each run a few times, best and
# median kept. Prints one JSON object.
# Usage: peers.sh WDX_SHOW [RUNS]
set -euo pipefail
wdx_show=$1
runs=${2:-5}
corpus="$(cd "$(dirname "$0")/.." && pwd)/tests/data/corpus"
mapfile -t files < <(find "$corpus" -type f ! -name '*.md' ! -name '*.json' | sort)

# Wall time of one run in seconds; the output is thrown away, a failing run aborts.
seconds() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || [ $? -eq 1 ] || { echo "failed: $1" >&2; exit 1; }
    local stop=$EPOCHREALTIME
    awk -v a="$start" -v b="$stop" 'BEGIN {printf "%.6f\n", b - a}'
}

# "best median" of the runs of one command.
best_and_median() {
    local times=() i
    for ((i = 0; i < runs; i++)); do times+=("$(seconds "$@")"); done
    printf '%s\n' "${times[@]}" | sort -g | awk '{t[NR] = $1} END {print t[1], t[int((NR + 1) / 2)]}'
}

"$wdx_show" --json "${files[@]}" >/dev/null 2>&1 || true  # warm the page cache
exiftool -json -q "${files[@]}" >/dev/null 2>&1 || true
read -r wdx_best wdx_median < <(best_and_median "$wdx_show" --json "${files[@]}")
read -r exif_best exif_median < <(best_and_median exiftool -json -q "${files[@]}")

awk -v n="${#files[@]}" -v runs="$runs" -v wb="$wdx_best" -v wm="$wdx_median" \
    -v eb="$exif_best" -v em="$exif_median" -v ev="$(exiftool -ver)" 'BEGIN {
    printf "{\"files\": %d, \"runs\": %d, \"exiftool_version\": \"%s\",\n", n, runs, ev
    printf " \"wdx_show\": {\"best_s\": %.6f, \"median_s\": %.6f, \"files_per_s\": %.1f},\n", wb, wm, n / wb
    printf " \"exiftool\": {\"best_s\": %.6f, \"median_s\": %.6f, \"files_per_s\": %.1f},\n", eb, em, n / eb
    printf " \"ratio_best\": %.1f, \"ratio_median\": %.1f}\n", eb / wb, em / wm
}'
