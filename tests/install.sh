#!/bin/sh
# Installs the build tree the way packagers and users do and checks that
# exactly the program and its man page land under the chosen prefix, both
# staged under DESTDIR and installed into a prefix directly.
#   install.sh CMAKE BUILD_DIR MAN_PAGE
set -eu
cmake=$1
build=$2
page=$3
scratch=$(mktemp -d "${TMPDIR:-/tmp}/tuneporter-install-XXXXXX")
trap 'rm -rf "$scratch"' EXIT

fail() {
    echo "install: $*"
    exit 1
}

# check ROOT: ROOT holds bin/tuneporter, runnable, and the man page, and nothing else.
check() {
    root=$1
    [ -x "$root/bin/tuneporter" ] || fail "no executable $root/bin/tuneporter"
    [ -f "$root/share/man/man1/tuneporter.1" ] || fail "no man page $root/share/man/man1/tuneporter.1"
    cmp -s "$page" "$root/share/man/man1/tuneporter.1" || fail "installed man page differs from $page"
    installed=$(cd "$root" && find . -type f | sort | tr '\n' ' ')
    [ "$installed" = "./bin/tuneporter ./share/man/man1/tuneporter.1 " ] ||
        fail "installed more or less than the program and its man page: $installed"
    # Run without arguments, the installed program shows its usage text and exits with 1.
    status=0
    "$root/bin/tuneporter" 2>"$scratch/usage" || status=$?
    [ "$status" -eq 1 ] || fail "installed tuneporter without arguments exited with $status, not 1"
    grep -q "usage: tuneporter" "$scratch/usage" || fail "installed tuneporter printed no usage text"
}

DESTDIR="$scratch/stage" "$cmake" --install "$build" --prefix /opt/tuneporter >"$scratch/log" ||
    fail "cmake --install with DESTDIR failed: $(cat "$scratch/log")"
check "$scratch/stage/opt/tuneporter"
[ "$(cd "$scratch/stage" && ls)" = "opt" ] || fail "DESTDIR install wrote outside the prefix"

"$cmake" --install "$build" --prefix "$scratch/prefix" >"$scratch/log" ||
    fail "cmake --install --prefix failed: $(cat "$scratch/log")"
check "$scratch/prefix"
echo "installed bin/tuneporter and share/man/man1/tuneporter.1 as expected"
