#!/usr/bin/env bash
# Builds tunePorter with AddressSanitizer and UndefinedBehaviorSanitizer and
# runs every test; then fuzzes each harness for a minute and runs the
# end-to-end tests under valgrind. Installs what the tests need when this
# machine lacks it.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake g++ libgtest-dev libgmock-dev clang libclang-rt-14-dev valgrind)
scripts/install-packages.sh "${packages[@]}"

cmake -S . -B build-test -DCMAKE_BUILD_TYPE=Debug -DTUNEPORTER_SANITIZE=ON
cmake --build build-test -j "$(nproc)"
ctest --test-dir build-test --output-on-failure -j 2

scripts/fuzz.sh 60
scripts/memcheck.sh
