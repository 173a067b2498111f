#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, ASan and UBSan in build-fuzz/, and runs each for
# the given number of seconds (default 60). Exits non-zero on any finding.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}

scripts/install-deps.sh
CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKESTRUNE_BUILD_FUZZERS=ON -DKESTRUNE_BUILD_TESTS=OFF -DKESTRUNE_BUILD_GUI=OFF
cmake --build build-fuzz -j "$(nproc)"

for fuzzer in save_page_fuzzer settings_file_fuzzer css_scanner_fuzzer srcset_fuzzer; do
    echo "=== $fuzzer: ${seconds} s"
    corpus=$(mktemp -d)
    trap 'rm -rf "$corpus"' EXIT
    cp tests/fuzz/corpus/"$fuzzer"/* "$corpus"/ 2>/dev/null || true
    (cd build-fuzz && ASAN_OPTIONS=detect_leaks=1 \
        "./tests/fuzz/$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -print_final_stats=1 "$corpus")
    rm -rf "$corpus"
    trap - EXIT
done
