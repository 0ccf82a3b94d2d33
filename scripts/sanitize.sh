#!/bin/bash
# Builds the unit tests with AddressSanitizer and UndefinedBehaviorSanitizer
# and runs them.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DNFTEST_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$jobs" --target nftest_unit_tests
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -L unit
