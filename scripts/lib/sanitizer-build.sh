# shellcheck shell=bash
# Sourced by scripts/test.sh and scripts/fuzz.sh: the one sanitizer build both use.
#   build-san/  clang, AddressSanitizer and UndefinedBehaviorSanitizer with libFuzzer's coverage
#               instrumentation, warnings as errors, at -O1 (as AddressSanitizer's documentation
#               advises); no dialogs, no benchmarks, and of the end-to-end programs only those of
#               the smoke set. Its tests and fuzz targets come from the same objects, and that it
#               builds at all shows that everything but the dialogs builds without Qt.
sanitizer_build=build-san

# The compiler launcher for every build folder: ccache when the machine has it.
compiler_launcher=()
if command -v ccache >/dev/null; then
    compiler_launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

configure_sanitizer_build() {
    CXX=clang++ cmake -S . -B "$sanitizer_build" -G Ninja -DCMAKE_COMPILE_WARNING_AS_ERROR=ON \
        -DKESTRUNE_SANITIZE=ON -DKESTRUNE_BUILD_FUZZERS=ON -DKESTRUNE_BUILD_GUI=OFF \
        -DKESTRUNE_BUILD_BENCHMARKS=OFF -DKESTRUNE_BUILD_ALL_E2E_TESTS=OFF \
        "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -DNDEBUG" \
        "${compiler_launcher[@]}"
}
