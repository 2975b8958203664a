#!/usr/bin/env bash
# Two builds of wdx-show, the reference and the one under test (a cross build
# run under its emulator, say), must print the same bytes on stdout and
# stderr and exit alike for every file of a folder, in each output mode.
#
#   same_output_test.sh FOLDER REFERENCE [EMULATOR...] WDX_SHOW
set -euo pipefail

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

[ $# -ge 3 ] || fail "usage: $0 FOLDER REFERENCE [EMULATOR...] WDX_SHOW"
folder=$1 reference=$2
shift 2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mapfile -d '' files < <(find "$folder" -type f -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || fail "no files in $folder"

# Every file is asked about, whatever its extension.
# A search goes through the plugin's document text field block by block.
modes=("--force" "--force --json" "--force --csv" "--force --text" "--force --text --json"
       "--force --json --contains the" "--force -i --contains THE")
for mode in "${modes[@]}"; do
    read -ra options <<<"$mode"
    status=0
    "$reference" "${options[@]}" "${files[@]}" >"$scratch/want.stdout" 2>"$scratch/want.stderr" ||
        status=$?
    echo "$status" >"$scratch/want.status"
    status=0
    "$@" "${options[@]}" "${files[@]}" >"$scratch/got.stdout" 2>"$scratch/got.stderr" || status=$?
    echo "$status" >"$scratch/got.status"
    for part in stdout stderr status; do
        cmp -s "$scratch/want.$part" "$scratch/got.$part" || {
            diff -u "$scratch/want.$part" "$scratch/got.$part" | head -n 40 >&2 || true
            fail "wdx-show $mode: the $part of the two builds differs over $folder"
        }
    done
    echo "wdx-show $mode: same output over ${#files[@]} files ($(wc -c <"$scratch/got.stdout") bytes)"
done
