#!/usr/bin/env bash
# Builds the fuzz targets of the parsers (clang with libFuzzer,
# AddressSanitizer and UndefinedBehaviorSanitizer) in build-fuzz/ and runs
# each for SECONDS seconds, starting from its seed corpus in
# tests/fuzz/corpus/TARGET/. New inputs the fuzzer finds go to
# build-fuzz/corpus/TARGET/ (the repository's corpus is only read); an
# input that crashes a target, breaks one of its checks, or takes more than
# 10 s is kept in build-fuzz/crashes/. Ends with 1 when any target failed.
#
#   scripts/fuzz.sh [SECONDS] [TARGET...]    (default: 25 seconds, every target)
#   FUZZ_JOBS=N    runs N fuzzing processes per target (default 1)
#   FUZZ_CXX=...   the clang to build with (default clang++-14)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-25}
[ $# -gt 0 ] && shift
build=build-fuzz
compiler=${FUZZ_CXX:-clang++-14}
jobs=${FUZZ_JOBS:-1}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER="$compiler" -DTOVALEX_FUZZ=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz >/dev/null

if [ $# -gt 0 ]; then
    targets=("$@")
else
    IFS=";" read -r -a targets < "$build/fuzz-targets.txt" || true  # one line without a line end
fi

mkdir -p "$build/crashes"
failed=()
for target in "${targets[@]}"; do
    mkdir -p "$build/corpus/$target"
    log="$build/$target.log"
    echo "fuzz: $target for ${seconds} s"
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
             -artifact_prefix="$build/crashes/$target-")
    [ "$jobs" -gt 1 ] && options+=(-jobs="$jobs" -workers="$jobs")
    if ! "$build/tests/fuzz/$target" "${options[@]}" "$build/corpus/$target" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
        echo "fuzz: $target FAILED; the end of $log:" >&2
        tail -n 40 "$log" >&2
        failed+=("$target")
    else
        grep -E '^stat::number_of_executed_units|^Done' "$log" | tr '\n' ' ' || true
        echo
    fi
done

if [ ${#failed[@]} -gt 0 ]; then
    echo "fuzz: failed: ${failed[*]} (inputs in $build/crashes/)" >&2
    exit 1
fi
echo "fuzz: every target ran ${seconds} s without a failure"
