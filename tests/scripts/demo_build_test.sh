#!/usr/bin/env bash
# scripts/demo.sh builds what it runs and nothing else. Its cmake calls go through a cmake of the
# test's own on PATH, which configures for real and, at the build, records every command that
# building the demo's targets takes (without running them) and stops the demo there.
#   demo_build_test.sh SOURCE_DIR CMAKE
set -euo pipefail
source_dir=$1
real_cmake=$(command -v "$2")

work=$(mktemp -d -t kestrune-demo-build-XXXXXX)
trap '[ -n "${KEEP_WORK:-}" ] || rm -rf "$work"' EXIT
mkdir "$work/bin"
cat >"$work/bin/cmake" <<SHIM
#!/usr/bin/env bash
if [ "\$1" = --build ]; then
    # Every command that building the targets asked for takes, whatever is built already.
    dir=\$2
    shift 2
    targets=()
    while [ \$# -gt 0 ]; do
        if [ "\$1" = --target ]; then
            shift
            while [ \$# -gt 0 ] && [ "\${1#-}" = "\$1" ]; do targets+=("\$1"); shift; done
        else
            shift
        fi
    done
    [ \${#targets[@]} -gt 0 ] || targets=(all)
    ninja -C "\$dir" -t commands "\${targets[@]}" >"$work/planned.txt"
    exit 3
fi
exec "$real_cmake" "\$@"
SHIM
chmod +x "$work/bin/cmake"

if KESTRUNE_DEMO_BUILD="$work/build" PATH="$work/bin:$PATH" "$source_dir/scripts/demo.sh" \
    >"$work/demo.log" 2>&1; then
    echo "FAIL: the demo did not stop at its build"
    exit 1
fi
failures=0
if [ ! -s "$work/planned.txt" ]; then
    echo "FAIL: the demo built nothing in its own build folder"
    cat "$work/demo.log"
    exit 1
fi
grep -qE -- "-o src/app/kestrune( |$)" "$work/planned.txt" ||
    { echo "FAIL: the program is not built"; failures=1; }
grep -qE -- "-o lib/libDz_Ez32.so\.[0-9]+( |$)" "$work/planned.txt" ||
    { echo "FAIL: the ZIP library is not built"; failures=1; }
if grep -oE -- "-o (tests|benchmarks)/[^ ]*" "$work/planned.txt" | head -n 5; then
    echo "FAIL: the demo builds tests or benchmarks (above, and $(grep -cE -- "-o (tests|benchmarks)/" "$work/planned.txt") steps in all)"
    failures=1
fi
[ "$failures" -eq 0 ] || exit 1
echo "the demo takes $(grep -c "" "$work/planned.txt") build steps, none for tests or benchmarks: ok"
