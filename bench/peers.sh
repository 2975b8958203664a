#!/usr/bin/env bash
# Files per second over the whole corpus, each command in one process: wdx-show
# --json with all fields and with -f Title only, exiftool's batch run, and a
# Python zipfile + ElementTree loop reading the same fields (peer_zipfile.py).
# Each is run a few times, best and median kept; the ratios come from this
# one run. Prints one JSON object.
# Usage: peers.sh WDX_SHOW [RUNS]
set -euo pipefail
wdx_show=$1
runs=${2:-5}
here="$(cd "$(dirname "$0")" && pwd)"
corpus="$here/../tests/data/corpus"
mapfile -t files < <(find "$corpus" -type f ! -name '*.md' ! -name '*.json' | sort)
# Debian's interpreter itself: a version manager's shim would add its own start-up.
python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3)

# Wall time of one run in seconds; the output is thrown away, a failing run
# (other than "some file failed", exit 1) aborts.
seconds() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || [ $? -eq 1 ] || { echo "failed: $*" >&2; exit 1; }
    local stop=$EPOCHREALTIME
    awk -v a="$start" -v b="$stop" 'BEGIN {printf "%.6f\n", b - a}'
}

# "best median" of the runs of one command.
best_and_median() {
    local times=() i
    for ((i = 0; i < runs; i++)); do times+=("$(seconds "$@")"); done
    printf '%s\n' "${times[@]}" | sort -g | awk '{t[NR] = $1} END {print t[1], t[int((NR + 1) / 2)]}'
}

commands=(wdx_show wdx_show_title exiftool python)
run_wdx_show() { "$wdx_show" --json "${files[@]}"; }
run_wdx_show_title() { "$wdx_show" --json -f Title "${files[@]}"; }
run_exiftool() { exiftool -json -q "${files[@]}"; }
run_python() { "$python" "$here/peer_zipfile.py" "${files[@]}"; }

declare -A best median
for name in "${commands[@]}"; do "run_$name" >/dev/null 2>&1 || true; done  # warm the caches
for name in "${commands[@]}"; do
    read -r "best[$name]" "median[$name]" < <(best_and_median "run_$name")
done

awk -v n="${#files[@]}" -v runs="$runs" -v ev="$(exiftool -ver)" \
    -v pv="$("$python" -c 'import platform; print(platform.python_version())')" \
    -v wb="${best[wdx_show]}" -v wm="${median[wdx_show]}" \
    -v tb="${best[wdx_show_title]}" -v tm="${median[wdx_show_title]}" \
    -v eb="${best[exiftool]}" -v em="${median[exiftool]}" \
    -v pb="${best[python]}" -v pm="${median[python]}" 'BEGIN {
    printf "{\"files\": %d, \"runs\": %d, \"exiftool_version\": \"%s\", \"python_version\": \"%s\",\n", n, runs, ev, pv
    printf " \"wdx_show\": {\"best_s\": %.6f, \"median_s\": %.6f, \"files_per_s\": %.1f},\n", wb, wm, n / wb
    printf " \"wdx_show_title\": {\"best_s\": %.6f, \"median_s\": %.6f, \"files_per_s\": %.1f},\n", tb, tm, n / tb
    printf " \"exiftool\": {\"best_s\": %.6f, \"median_s\": %.6f, \"files_per_s\": %.1f},\n", eb, em, n / eb
    printf " \"python\": {\"best_s\": %.6f, \"median_s\": %.6f, \"files_per_s\": %.1f},\n", pb, pm, n / pb
    printf " \"ratio_best\": %.1f, \"ratio_median\": %.1f,\n", eb / wb, em / wm
    printf " \"ratio_python_best\": %.1f, \"ratio_python_median\": %.1f,\n", pb / wb, pm / wm
    printf " \"ratio_title_best\": %.1f, \"ratio_title_median\": %.1f}\n", wb / tb, wm / tm
}'
