# Sourced by the install tests: a work folder of the test's own, removed when it ends, and
# failures counted, so that one run reports every fault rather than the first.
#   . test_support.sh NAME        (the work folder is kestrune-NAME-XXXXXX in the temporary folder)
work=$(mktemp -d -t "kestrune-$1-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
