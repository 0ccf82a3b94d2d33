#!/bin/bash
# Before the board tests: the host's packages, both architectures' kernels
# and tools in the cache, the release archives, and the calibration builds
# (armhf): the unsafe in-place save in BUILD_DIR/unsafe-armhf, the
# replacement without its directory sync in BUILD_DIR/no-dir-sync-armhf.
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
# The systemd board's other architecture, where the host builds its archive.
[ "$(dpkg --print-architecture)" != amd64 ] || fetch_board_parts amd64
for arch in armhf arm64; do
  [ -f "$REPO_DIR/dist/nftest-$NFTEST_VERSION-$arch.tar.gz" ] || "$REPO_DIR/scripts/build-release.sh" >/dev/null
done
calibration() {
  cmake -S "$REPO_DIR" -B "$build/$1" --toolchain "$REPO_DIR/cmake/toolchain-armhf.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "-D$2=ON" >/dev/null
  cmake --build "$build/$1" -j "$(nproc)" --target nftest >/dev/null
}
calibration unsafe-armhf NFTEST_UNSAFE_SAVE
calibration no-dir-sync-armhf NFTEST_UNSAFE_NO_DIR_SYNC
note "board parts in $LAB_CACHE; calibration builds $build/unsafe-armhf/nftest, $build/no-dir-sync-armhf/nftest"
