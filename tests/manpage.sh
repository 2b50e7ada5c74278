#!/bin/sh
# Checks the man page for roff mistakes with every checker this machine has
# (groff's warnings, mandoc's lint). Exits 77, which CTest counts as skipped,
# when it has neither.
set -u
page=$1
checked=0
failed=0

if command -v groff >/dev/null 2>&1; then
    checked=1
    warnings=$(LC_ALL=C groff -man -Tutf8 -ww -z "$page" 2>&1)
    if [ -n "$warnings" ]; then
        printf 'groff finds fault with %s:\n%s\n' "$page" "$warnings"
        failed=1
    fi
fi
if command -v mandoc >/dev/null 2>&1; then
    checked=1
    if ! mandoc -Tlint -Wwarning "$page"; then
        printf 'mandoc finds fault with %s\n' "$page"
        failed=1
    fi
fi

if [ "$checked" -eq 0 ]; then
    echo "neither groff nor mandoc is installed: man page not checked"
    exit 77
fi
exit "$failed"
