#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang, AddressSanitizer with
# LeakSanitizer, UndefinedBehaviorSanitizer) and runs every target for a
# bounded time, starting from the committed seeds in fuzz/corpus/<target>.
# Fails when any target reports a finding (crash, leak, undefined behaviour,
# broken record invariant, time-out or memory blow-up).
#
# Usage: scripts/fuzz.sh [seconds per target, default 60] [target ...]
#   scripts/fuzz.sh 3600 kelvara_fuzz_api    one target for an hour
#   FUZZ_JOBS=4 scripts/fuzz.sh 600          four targets at a time
# A finding is written to build/fuzz/artifacts/<target>-crash-...; reproduce it
# with build/fuzz/bin/<target> <file>, and once fixed keep it as a regression
# case in fuzz/corpus/<target>/. New inputs found while fuzzing go to a
# scratch folder (FUZZ_KEEP_CORPUS=<dir> keeps them there).
set -euo pipefail

seconds=${1:-60}
shift || true
root=$(cd "$(dirname "$0")/.." && pwd)
build=${KELVARA_FUZZ_BUILD:-$root/build/fuzz}
jobs=${FUZZ_JOBS:-1}

if [ "$build" = "$root/build/fuzz" ]; then
    (cd "$root" && cmake --preset fuzz >/dev/null)
else
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DKELVARA_BUILD_FUZZERS=ON -DKELVARA_BUILD_TESTS=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
cmake --build "$build"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for bin in "$build"/bin/kelvara_fuzz_*; do
        name=$(basename "$bin")
        [ "$name" = kelvara_fuzz_seeds ] || targets+=("$name")
    done
fi

artifacts="$build/artifacts"
scratch=${FUZZ_KEEP_CORPUS:-$(mktemp -d)}
mkdir -p "$artifacts" "$scratch"
# Undefined behaviour is a finding, not a warning.
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0

run_one() {
    local target=$1 seeds="$root/fuzz/corpus/$1" work="$scratch/$1" log="$artifacts/$1.log"
    mkdir -p "$work" "$seeds"
    if "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
        -print_final_stats=1 -artifact_prefix="$artifacts/$target-" "$work" "$seeds" >"$log" 2>&1; then
        local runs
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
        echo "fuzz $target: ${runs:-?} executions in ${seconds} s, no finding"
        return 0
    fi
    echo "fuzz $target: FINDING (log $log)"
    grep -E "ERROR|invariant broken|runtime error|SUMMARY|Test unit written" "$log" | head -20 || tail -30 "$log"
    return 1
}

passed=0
failed=0
pids=()
names=()
for target in "${targets[@]}"; do
    run_one "$target" &
    pids+=($!)
    names+=("$target")
    if [ ${#pids[@]} -ge "$jobs" ]; then
        if wait "${pids[0]}"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
        pids=("${pids[@]:1}")
    fi
done
for pid in "${pids[@]}"; do
    if wait "$pid"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
[ -n "${FUZZ_KEEP_CORPUS:-}" ] || rm -rf "$scratch"

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
