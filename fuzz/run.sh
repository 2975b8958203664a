#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each of them for SECONDS (one
# process per target, as many at once as TESVARN_JOBS allows: by default one
# per processor), after replaying the kept regression cases.
# Non-zero when a target crashes, hangs (an input slower than 10 s, or than
# the timeout fuzz/targets gives it) or runs out of its memory limit; the
# findings land in BUILD/artifacts/<target>.
# BUILD is the fuzz preset's folder, TESVARN_BUILD_ROOT/fuzz (build/fuzz by
# default); TESVARN_FUZZ_BUILD overrides it.
set -euo pipefail
seconds=${1:?usage: fuzz/run.sh SECONDS}
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../scripts/setup.sh"
tesvarn_install clang-14 libclang-rt-14-dev unzip libminizip-dev zlib1g-dev libutfcpp-dev
export TESVARN_BUILD_ROOT=${TESVARN_BUILD_ROOT:-$tesvarn_root/build}
build=${TESVARN_FUZZ_BUILD:-$TESVARN_BUILD_ROOT/fuzz}
targets=() dicts=() options=()
while read -r name dict option; do
    targets+=("$name")
    [ "${dict:-}" = - ] && dict=
    dicts+=("${dict:-}")
    options+=("${option:-}")
done < <(grep '^[a-z]' "$here/targets")

cmake -S "$tesvarn_root" --preset fuzz -B "$build" >/dev/null
cmake --build "$build" --target fuzzers -j "$tesvarn_jobs" >/dev/null

rm -rf "$build/seeds"
"$here/make_seeds.sh" "$build/seeds"

export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:abort_on_error=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
status=0
for t in "${targets[@]}"; do
    mapfile -t kept < <(find "$here/regressions/$t" -type f -size +0 | sort)
    if [ ${#kept[@]} -gt 0 ] && ! "$build/fuzz/fuzz_$t" "${kept[@]}" >"$build/replay_$t.log" 2>&1; then
        echo "fuzz_$t: a kept regression case fails again, see $build/replay_$t.log" >&2
        status=1
    fi
done

# Each target's exit status goes to a file of its own, read once all have
# ended; a new one starts when fewer than TESVARN_JOBS run.
running=0
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    mkdir -p "$build/corpus/$t" "$build/artifacts/$t"
    dict=${dicts[$i]:+$here/${dicts[$i]}}
    if [ "$running" -ge "$tesvarn_jobs" ]; then
        wait -n || true
        running=$((running - 1))
    fi
    rm -f "$build/fuzz_$t.status"
    {
        fuzz_status=0
        "$build/fuzz/fuzz_$t" "$build/corpus/$t" "$build/seeds/$t" "$here/seeds/$t" \
            ${dict:+-dict="$dict"} -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
            -malloc_limit_mb=1024 -print_final_stats=1 -artifact_prefix="$build/artifacts/$t/" \
            ${options[$i]} \
            >"$build/fuzz_$t.log" 2>&1 || fuzz_status=$?
        echo "$fuzz_status" >"$build/fuzz_$t.status"
    } &
    running=$((running + 1))
done
wait
for i in "${!targets[@]}"; do
    t=${targets[$i]}
    if [ "$(cat "$build/fuzz_$t.status" 2>/dev/null)" = 0 ]; then
        result=ok
    else
        result=FAILED
        status=1
    fi
    execs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$build/fuzz_$t.log" | grep -o '[0-9]*$' || true)
    last=$(grep -E '^#[0-9]+' "$build/fuzz_$t.log" | tail -1 | grep -oE 'cov: [0-9]+ ft: [0-9]+' || true)
    printf 'fuzz_%-18s %-6s execs %-10s %s  (log %s)\n' "$t" "$result" "${execs:-?}" "${last:-}" \
        "$build/fuzz_$t.log"
    [ "$result" = ok ] || grep -E 'ERROR|SUMMARY|Test unit written' "$build/fuzz_$t.log" | head -5 >&2 || true
done
exit $status
