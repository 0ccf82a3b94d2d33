#!/bin/bash
# Before the board tests: the host's packages, both architectures' kernels
# and tools in the cache, the release archives, and the calibration build
# (armhf, with the unsafe in-place save) in BUILD_DIR/unsafe-armhf.
# Argument: BUILD_DIR.
set -euo pipefail
. "$(dirname "$0")/../lib/board.sh"
build=$1

if ! install_host_packages; then
  [ "$(id -u)" = 0 ] || skip "the board's packages are missing and installing them needs root"
  fail "installing the board's packages failed"
fi
fetch_board_parts armhf
fetch_board_parts arm64
for arch in armhf arm64; do
  [ -f "$REPO_DIR/dist/nftest-$NFTEST_VERSION-$arch.tar.gz" ] || "$REPO_DIR/scripts/build-release.sh" >/dev/null
done
cmake -S "$REPO_DIR" -B "$build/unsafe-armhf" --toolchain "$REPO_DIR/cmake/toolchain-armhf.cmake" \
  -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF -DNFTEST_UNSAFE_SAVE=ON >/dev/null
cmake --build "$build/unsafe-armhf" -j "$(nproc)" --target nftest >/dev/null
note "board parts in $LAB_CACHE; calibration build $build/unsafe-armhf/nftest"
