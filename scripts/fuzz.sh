#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang, AddressSanitizer with
# LeakSanitizer, UndefinedBehaviorSanitizer) and runs every target for a
# bounded time, several at once, starting from the committed seeds in
# fuzz/corpus/<target>. What a run finds that reaches new code is merged into
# that corpus (libFuzzer's -merge=1), so the next run starts from it. Fails
# when any target reports a finding (crash, leak, undefined behaviour, broken
# invariant, time-out or memory blow-up).
#
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target ...]
#   scripts/fuzz.sh 3600 kelvara_fuzz_api    one target for an hour
#   FUZZ_JOBS=4 scripts/fuzz.sh 600          four targets at a time (default:
#                                            as many as the machine has cores)
#   FUZZ_MERGE=0 scripts/fuzz.sh             leave the committed corpus as it is
# A finding is written to build/fuzz/artifacts/<target>-crash-...; reproduce it
# with build/fuzz/bin/<target> <file>, and once fixed keep it as a regression
# case in fuzz/corpus/<target>/ and as a test. New inputs found while fuzzing
# go to a scratch folder first (FUZZ_KEEP_CORPUS=<dir> keeps them there).
set -euo pipefail

seconds=${1:-60}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVARA_FUZZ_BUILD:-$root/build/fuzz}
cores=$(nproc 2>/dev/null || echo 1)
jobs=${FUZZ_JOBS:-$cores}
merge=${FUZZ_MERGE:-1}

if [ "$build" = "$root/build/fuzz" ]; then
    (cd "$root" && cmake --preset fuzz >/dev/null)
else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DKELVARA_BUILD_FUZZERS=ON -DKELVARA_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build" -j "$(( jobs < 4 ? jobs : 4 ))"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for bin in "$build"/bin/kelvara_fuzz_*; do
        name=$(basename "$bin")
        [ "$name" = kelvara_fuzz_seeds ] || targets+=("$name")
    done
fi
[ "$jobs" -ge 1 ] || jobs=1

artifacts="$build/artifacts"
scratch=${FUZZ_KEEP_CORPUS:-$(mktemp -d)}
mkdir -p "$artifacts" "$scratch"
# Undefined behaviour is a finding, not a warning.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0


# Keeps in the committed corpus what the run found that reaches new code;
# bounded in time like the run, so the step stays within its budget.
merge_found() {
    local target=$1 seeds=$2 work=$3 log=$4
    [ "$merge" = 1 ] && [ -n "$(ls -A "$work")" ] || return 0
    local before after
    before=$(ls "$seeds" | wc -l)
    timeout "$(( seconds / 2 + 30 ))" "$build/bin/$target" -merge=1 -timeout=10 -rss_limit_mb=2048 \
        -max_len=16384 "$seeds" "$work" >>"$log" 2>&1 || true
    after=$(ls "$seeds" | wc -l)
    echo "fuzz $target: $(( after - before )) inputs merged into the corpus"
}

run_one() {
    local target=$1 seeds="$root/fuzz/corpus/$1" work="$scratch/$1" log="$artifacts/$1.log"
    mkdir -p "$work" "$seeds"
    if "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=16384 -print_final_stats=1 -artifact_prefix="$artifacts/$target-" \
        "$work" "$seeds" >"$log" 2>&1; then
        local runs
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "fuzz $target: ${runs:-?} executions in ${seconds} s, no finding"
        merge_found "$target" "$seeds" "$work" "$log"
        return 0
    fi
    echo "fuzz $target: FINDING (log $log)"
    grep -E "ERROR|invariant broken|runtime error|SUMMARY|Test unit written" "$log" | head -20 || tail -30 "$log"
    merge_found "$target" "$seeds" "$work" "$log"
    return 1
}

# Runs the targets `jobs` at a time: a slot is given to the next target as
# soon as any running one ends.
passed=0
failed=0
running=0
for target in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
        if wait -n; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
        running=$((running - 1))
    fi
    run_one "$target" &
    running=$((running + 1))
done
while [ "$running" -gt 0 ]; do
    if wait -n; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
    running=$((running - 1))
done
[ -n "${FUZZ_KEEP_CORPUS:-}" ] || rm -rf "$scratch"

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
