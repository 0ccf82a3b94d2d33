#!/bin/bash
# Builds nftest for this machine, armhf and arm64, with their release
# archives, and runs every test: unit, end-to-end (the ARM binaries under
# qemu-user; they need root and are skipped without it), the archives'
# check, and the unit tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

scripts/install-deps.sh test
scripts/build-release.sh >/dev/null
cmake --build --preset host -j "$jobs"
ctest --preset host -j "$jobs"
scripts/sanitize.sh
