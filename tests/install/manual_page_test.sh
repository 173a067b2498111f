#!/usr/bin/env bash
# The manual page kestrune(1): it renders without warnings, and its OPTIONS section names the same
# options, with the same value names, as `kestrune --help`.
#   manual_page_test.sh PROGRAM MANUAL_PAGE
set -euo pipefail
program=$1
manual=$2

. "$(dirname "$0")/test_support.sh" manual

# Rendering: groff's own checks and man's, each silent.
groff -man -ww -z "$manual" 2>"$work/groff.err" || fail "groff cannot format $manual"
[ -s "$work/groff.err" ] && fail "groff warns: $(cat "$work/groff.err")"
if command -v man >/dev/null; then
    MANWIDTH=80 man --warnings -l "$manual" >"$work/man.out" 2>"$work/man.err" ||
        fail "man cannot render $manual"
    [ -s "$work/man.err" ] && fail "man warns: $(cat "$work/man.err")"
    grep -q "^OPTIONS" "$work/man.out" || fail "the rendered page has no OPTIONS section"
else
    fail "man is not installed (scripts/install-deps.sh installs man-db)"
fi

# One option a line, "--name VALUE" or "--name", sorted. The help lists an option as an indented
# line starting with "-"; "-h, --help" names two.
"$program" --help >"$work/help.txt"
grep -oE '^  -[-a-z]+(, -[-a-z]+)*( [A-Z]+)?' "$work/help.txt" |
    sed -e 's/^ *//' -e 's/, /\n/g' | sort >"$work/help.options"

# The manual lists an option as the tag line after ".TP" in its OPTIONS section: a font macro
# with escaped hyphens and quoted value names, such as `.BI \-\-folder " DIR"`.
awk '/^\.SH /{ in_options = ($0 ~ /^\.SH "?OPTIONS"?$/) } in_options && tag { print; tag = 0 }
     in_options && /^\.TP/{ tag = 1 }' "$manual" |
    sed -e 's/^\.[A-Z]* //' -e 's/\\-/-/g' -e 's/"//g' -e 's/ *, */\n/g' |
    sed -e 's/  */ /g' -e 's/^ //' -e 's/ $//' | sort >"$work/manual.options"

count=$(wc -l <"$work/help.options")
[ "$count" -ge 10 ] || fail "found only $count options in --help"
if ! diff -u --label help "$work/help.options" --label manual "$work/manual.options"; then
    fail "--help and the manual name different options (-: only in --help, +: only in the manual)"
fi

# The viewer's options: `kestrune serve --help` and the manual's section on the viewer name the
# same ones.
"$program" serve --help | grep -oE '^  -[-a-z]+( [A-Z]+)?' | sed -e 's/^ *//' |
    sort >"$work/serve.options"
awk '/^\.SH /{ in_viewer = ($0 ~ /^\.SH "THE ARCHIVE VIEWER"$/) } in_viewer && tag { print; tag = 0 }
     in_viewer && /^\.TP/{ tag = 1 }' "$manual" |
    sed -e 's/^\.[A-Z]* //' -e 's/\\-/-/g' -e 's/"//g' -e 's/  */ /g' -e 's/ $//' |
    sort >"$work/manual-serve.options"
[ -s "$work/serve.options" ] || fail "kestrune serve --help names no options"
if ! diff -u --label "serve --help" "$work/serve.options" --label manual "$work/manual-serve.options"; then
    fail "kestrune serve --help and the manual's viewer section name different options"
fi

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "manual page renders cleanly and names the $count options of --help: ok"
