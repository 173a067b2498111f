#!/usr/bin/env bash
# `cmake --install` of a build, plain and with --strip, into temporary prefixes: the program and
# its private ZIP library (in lib/kestrune, nothing in the shared lib folder) go in stripped, their
# debug information in .debug files beside them that gdb finds through each file's debug link; the
# manual page, and with the dialogs the launcher entry (valid for desktop-file-validate) and the
# icon, go where the desktop looks; and the installed program runs from its prefix, finding its
# ZIP library there.
#   stripped_install_test.sh CMAKE BUILD_DIR BUILT_PROGRAM BUILT_LIBRARY HAS_DIALOGS
set -euo pipefail
cmake=$1
build=$2
# The library is installed under its versioned name (libDz_Ez32.so.N, as built), with the link
# libDz_Ez32.so that the program opens.
library=lib/kestrune/$(basename "$4")
declare -A built_of=([bin/kestrune]=$3 [$library]=$4)
has_dialogs=$5

. "$(dirname "$0")/test_support.sh" install
# Not grep -q: it would stop reading early, and the pipe would fail with readelf cut off.
has_section() { readelf -S -W "$1" 2>/dev/null | grep " $2 " >/dev/null; }

# The installed program in a clean environment of its own, from a folder outside the prefix: no
# LD_LIBRARY_PATH to find the library by, and a home of the test's.
# The sanitizers' settings of a sanitizer build pass through.
sanitizer_settings=()
for name in ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS; do
    if [ -n "${!name:-}" ]; then sanitizer_settings+=("$name=${!name}"); fi
done
run_installed() {
    (cd "$work/elsewhere" && env -i PATH=/usr/bin:/bin "${sanitizer_settings[@]}" \
        HOME="$work/home" KESTRUNE_HOME="$work/home/data" XDG_DATA_HOME="$work/home/share" \
        XDG_CONFIG_HOME="$work/home/config" XDG_RUNTIME_DIR="$work/home/run" \
        "$@")
}
mkdir -p "$work/elsewhere" "$work/home/run" "$work/empty"
chmod 700 "$work/home/run"

for mode in plain strip; do
    prefix=$work/$mode
    if [ "$mode" = strip ]; then
        "$cmake" --install "$build" --prefix "$prefix" --strip >"$work/$mode.log"
    else
        "$cmake" --install "$build" --prefix "$prefix" >"$work/$mode.log"
    fi
    [ "$(readlink "$prefix/lib/kestrune/libDz_Ez32.so")" = "$(basename "$library")" ] ||
        fail "$mode: lib/kestrune/libDz_Ez32.so is no link to $(basename "$library")"
    for file in bin/kestrune "$library"; do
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

    # The shared library folder holds the program's own folder and nothing else.
    others=$(find "$prefix/lib" -mindepth 1 -maxdepth 1 ! -name kestrune -printf '%f ')
    [ -z "$others" ] || fail "$mode: lib/ holds more than lib/kestrune: $others"

    manual=$prefix/share/man/man1/kestrune.1
    if [ -f "$manual" ]; then
        warnings=$(MANWIDTH=80 man --warnings -l "$manual" 2>&1 >/dev/null) ||
            fail "$mode: man cannot render the installed manual page"
        [ -z "$warnings" ] || fail "$mode: man warns about the manual page: $warnings"
    else
        fail "$mode: share/man/man1/kestrune.1 not installed"
    fi

    if [ "$has_dialogs" = 1 ]; then
        entry=$prefix/share/applications/kestrune.desktop
        if [ -f "$entry" ]; then
            # Hints included: desktop-file-validate prints nothing for an entry without any.
            report=$(desktop-file-validate "$entry" 2>&1) ||
                fail "$mode: the launcher entry is not valid: $report"
            [ -z "$report" ] || fail "$mode: desktop-file-validate says: $report"
        else
            fail "$mode: share/applications/kestrune.desktop not installed"
        fi
        [ -s "$prefix/share/icons/hicolor/scalable/apps/kestrune.svg" ] ||
            fail "$mode: the icon is not installed"
    fi

    version=$(run_installed "$prefix/bin/kestrune" --version) ||
        fail "$mode: the installed program does not run"
    [ "$version" = "kestrune 1.0" ] || fail "$mode: the installed program says \"$version\""
    # --repair loads the ZIP library before it looks at the folder: an empty folder passes only
    # when the library is found in the prefix, and fails once it is taken away.
    report=$(run_installed "$prefix/bin/kestrune" --repair "$work/empty" 2>&1) ||
        fail "$mode: the installed program does not find its ZIP library: $report"
    if [ -f "$prefix/$library" ]; then
        mv "$prefix/$library" "$work/aside.so"
        if report=$(run_installed "$prefix/bin/kestrune" --repair "$work/empty" 2>&1); then
            fail "$mode: --repair passes without the installed ZIP library: $report"
        fi
        mv "$work/aside.so" "$prefix/$library"
    fi
done

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "installed stripped, debug information beside, private library, manual, launcher entry: ok"
