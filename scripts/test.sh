#!/usr/bin/env bash
# Installs what is missing, then builds Kestrune twice and runs every test at least once:
#   build/       the normal build (g++, dialogs included, warnings as errors): every test
#   build-san/   clang with AddressSanitizer, UndefinedBehaviorSanitizer and the fuzz targets'
#                coverage instrumentation, no dialogs (see scripts/lib/sanitizer-build.sh): every
#                test but the end-to-end ones, and of those the smoke set. A real browser per
#                test under the sanitizers costs minutes and checks the browser more than us.
# Exits non-zero on the first failure.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
source scripts/lib/sanitizer-build.sh

jobs=$(nproc)

# Line tables are all a failing test's report needs; full debug information makes the build
# slower by a third. For a debugger, configure a build folder of your own.
echo "=== build: configure, build, test"
cmake -S . -B build -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DKESTRUNE_BUILD_GUI=ON \
    "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "${compiler_launcher[@]}"
cmake --build build -j "$jobs"
(cd build && ctest --output-on-failure -j "$jobs")

echo "=== $sanitizer_build: configure, build, test"
configure_sanitizer_build
cmake --build "$sanitizer_build" -j "$jobs"
# The suppressions name leaks of system libraries only.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
    LSAN_OPTIONS=suppressions=$PWD/tests/lsan-suppressions.txt
cd "$sanitizer_build"
ctest --output-on-failure -j "$jobs" -LE e2e
echo "=== $sanitizer_build: the end-to-end smoke set"
ctest --output-on-failure -j "$jobs" -L smoke
