#!/usr/bin/env bash
# Runs the libFuzzer targets of the sanitizer build (build-san/, see scripts/lib/sanitizer-build.sh;
# after scripts/test.sh nothing is left to build), each for the given number of seconds (default
# 60), as many at once as there are cores. Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

scripts/install-deps.sh
source scripts/lib/sanitizer-build.sh
configure_sanitizer_build
# Every fuzz target, with what it links, and nothing else.
cmake --build "$sanitizer_build" -j "$(nproc)" --target tests/fuzz/all

fuzzers=(save_page_fuzzer settings_file_fuzzer css_scanner_fuzzer srcset_fuzzer zip_directory_fuzzer)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Runs one fuzzer on a copy of its corpus; its output goes to $work/NAME.log.
run_fuzzer() {
    local fuzzer=$1 corpus="$work/$1.corpus"
    mkdir -p "$corpus"
    cp tests/fuzz/corpus/"$fuzzer"/* "$corpus"/ 2>/dev/null || true
    (cd "$sanitizer_build" && ASAN_OPTIONS=detect_leaks=1 \
        "./tests/fuzz/$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "$corpus") >"$work/$fuzzer.log" 2>&1
}

failed=0
group=$(nproc)
for ((first = 0; first < ${#fuzzers[@]}; first += group)); do
    names=("${fuzzers[@]:first:group}")
    pids=()
    for fuzzer in "${names[@]}"; do
        echo "=== $fuzzer: ${seconds} s"
        run_fuzzer "$fuzzer" &
        pids+=($!)
    done
    for i in "${!names[@]}"; do
        if wait "${pids[$i]}"; then
            echo "--- ${names[$i]}: clean"
            grep -E '^stat::(number_of_executed_units|peak_rss_mb)' "$work/${names[$i]}.log" || true
        else
            echo "--- ${names[$i]}: FAILED"
            cat "$work/${names[$i]}.log"
            failed=1
        fi
    done
done
exit "$failed"
