#!/usr/bin/env bash
# Builds tunePorter with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test. Installs what the tests need when this machine lacks it.
set -euo pipefail
cd "$(dirname "$0")/.."

# Test-only: module libraries that read our output back, a man page linter.
packages=(cmake g++ libgtest-dev libgmock-dev pkg-config libopenmpt-dev libxmp-dev mandoc)
missing=()
for package in "${packages[@]}"; do
    dpkg -s "$package" >/dev/null 2>&1 || missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DTUNEPORTER_SANITIZE=ON -DTUNEPORTER_PLAYER_TESTS=ON
cmake --build build-test -j "$(nproc)"
ctest --test-dir build-test --output-on-failure -j 2
