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
# Two CTest slots a core: most end-to-end tests wait more than they compute;
# a board (a busy emulated CPU) takes two slots (PROCESSORS in lab/).
ctest --preset host -j "$((2 * jobs))"
scripts/sanitize.sh
