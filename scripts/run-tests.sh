#!/bin/bash
# Builds nftest and runs every test: the unit tests and the end-to-end tests
# of the static program (which need root), then the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
jobs=$(nproc)

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DNFTEST_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$jobs" --target nftest_unit_tests
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -L unit
