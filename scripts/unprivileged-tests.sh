#!/usr/bin/env bash
# The tests of unreadable songs, banks and instruments and of directories that
# cannot be written skip themselves as root, who reads and writes everything.
# When the suite runs as root (as it does in CI), this runs the whole suite
# once more as the unprivileged user nobody, from a copy of the test programs
# that nobody can reach.
set -euo pipefail
cd "$(dirname "$0")/.."

[ "$(id -u)" -eq 0 ] || exit 0
if ! command -v setpriv >/dev/null; then
    echo "setpriv is missing: the permission tests were not run as an ordinary user" >&2
    exit 1
fi

stage=$(mktemp -d /tmp/tuneporter-unprivileged-XXXXXX)
trap 'rm -rf "$stage"' EXIT
cp build-test/tuneporter build-test/tests/tuneporter_tests "$stage/"
chmod 755 "$stage" "$stage/tuneporter" "$stage/tuneporter_tests"

cd "$stage"
setpriv --reuid=65534 --regid=65534 --clear-groups \
    env TUNEPORTER_EXE="$stage/tuneporter" TMPDIR=/tmp HOME="$stage" ./tuneporter_tests --gtest_brief=1
echo "unprivileged run: the whole suite passed as user nobody"
