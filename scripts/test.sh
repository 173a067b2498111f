#!/usr/bin/env bash
# Installs what is missing, then builds Kestrune twice and runs every test of both builds:
#   build/       the normal build, warnings as errors
#   build-asan/  AddressSanitizer and UndefinedBehaviorSanitizer, warnings as errors, dialogs
#                included, benchmarks left out (their figures mean nothing under the sanitizers;
#                the normal build compiles them); the fuzz build, scripts/fuzz.sh, shows that the
#                rest builds without Qt
# Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

jobs=$(nproc)

build_and_test() {
    local dir=$1
    shift
    echo "=== $dir: configure, build, test"
    cmake -S . -B "$dir" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON "$@"
    cmake --build "$dir" -j "$jobs"
    (cd "$dir" && ctest --output-on-failure -j "$jobs")
}

# Line tables are all a failing test's report needs; full debug information makes the build
# slower by a third. For a debugger, configure a build folder of your own.
build_and_test build -DKESTRUNE_BUILD_GUI=ON "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"
# The suppressions name leaks of system libraries only (the desktop platform's D-Bus client).
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan-suppressions.txt \
    build_and_test build-asan -DKESTRUNE_SANITIZE=ON -DKESTRUNE_BUILD_GUI=ON \
    -DKESTRUNE_BUILD_BENCHMARKS=OFF
