#!/usr/bin/env bash
# `cmake --install` of a build, plain and with --strip, into temporary prefixes: the program and
# the ZIP library go in stripped, their debug information in .debug files beside them that gdb
# finds through each file's debug link, and the installed program still runs.
#   stripped_install_test.sh CMAKE BUILD_DIR BUILT_PROGRAM BUILT_LIBRARY
set -euo pipefail
cmake=$1
build=$2
declare -A built_of=([bin/kestrune]=$3 [lib/libDz_Ez32.so]=$4)

work=$(mktemp -d -t kestrune-install-XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
# Not grep -q: it would stop reading early, and the pipe would fail with readelf cut off.
has_section() { readelf -S -W "$1" 2>/dev/null | grep " $2 " >/dev/null; }

for mode in plain strip; do
    prefix=$work/$mode
    if [ "$mode" = strip ]; then
        "$cmake" --install "$build" --prefix "$prefix" --strip >"$work/$mode.log"
    else
        "$cmake" --install "$build" --prefix "$prefix" >"$work/$mode.log"
    fi
    for file in bin/kestrune lib/libDz_Ez32.so; do
        installed=$prefix/$file
        debug=$(dirname "$installed")/.debug/$(basename "$file").debug
        built=${built_of[$file]}
        [ -f "$installed" ] || { fail "$mode: $file not installed"; continue; }
        has_section "$installed" .debug_info && fail "$mode: $file keeps its debug information"
        has_section "$installed" .symtab && fail "$mode: $file keeps its symbol table"
        [ -f "$debug" ] || { fail "$mode: no $debug"; continue; }
        link=$(readelf -W --string-dump=.gnu_debuglink "$installed" 2>/dev/null | grep -o "$(basename "$file").debug" || true)
        [ "$link" = "$(basename "$file").debug" ] || fail "$mode: $file has no debug link to $(basename "$debug")"
        # The debug file holds what the build had.
        if has_section "$built" .debug_info; then
            has_section "$debug" .debug_info || fail "$mode: $debug holds no debug information"
            [ "$(stat -c %s "$installed")" -lt "$(stat -c %s "$built")" ] ||
                fail "$mode: $file is not smaller than the build's"
        fi
    done
    version=$("$prefix/bin/kestrune" --version) || fail "$mode: the installed program does not run"
    [ "$version" = "kestrune 1.0" ] || fail "$mode: the installed program says \"$version\""
done

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "installed stripped, debug information beside: ok"
