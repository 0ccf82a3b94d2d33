#!/bin/bash
# Installs, from Debian's packages, what building nftest and running its
# tests need. Does nothing when everything is already there.
# Usage: scripts/install-deps.sh build|cross|test
#   build: the program for this machine
#   cross: also the ARM cross toolchains (armhf, arm64)
#   test:  also everything the tests use, the ARM emulators and LAVA's
#          dispatcher among it
set -euo pipefail

packages=(cmake make g++ libsimpleini-dev zlib1g-dev nlohmann-json3-dev)
# The static ARM builds link the target's libz.a (Debian's multiarch packages).
cross=(g++-arm-linux-gnueabihf g++-aarch64-linux-gnu zlib1g-dev:armhf zlib1g-dev:arm64)
case "${1:-test}" in
  build) ;;
  cross) packages+=("${cross[@]}") ;;
  test)
    packages+=("${cross[@]}" qemu-user-static
      libgtest-dev libzstd-dev e2fsprogs attr strace util-linux mount busybox-static systemd btrfs-progs
      python3 man-db mmdebstrap arch-test lintian qemu-system-arm binfmt-support cpio kmod fuse3 libfuse3-dev pkg-config
      clang libclang-rt-14-dev chromium nbdkit git prometheus prometheus-node-exporter prometheus-alertmanager) ;;
  *) echo "usage: $0 build|cross|test" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
sudo=
[ "$(id -u)" = 0 ] || sudo=sudo
# Every apt call of the project goes through one lock (scripts/apt-locked).
apt=$(cd "$(dirname "$0")" && pwd)/apt-locked
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  # A package of another architecture (zlib1g-dev:armhf) needs it among dpkg's.
  for arch in $(printf '%s\n' "${missing[@]}" | sed -n 's/.*://p' | sort -u); do
    dpkg --print-foreign-architectures | grep -qx "$arch" || $sudo "$apt" dpkg --add-architecture "$arch"
  done
  $sudo "$apt" apt-get update -qq
  $sudo "$apt" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# LAVA's dispatcher (lava-run) for the LAVA jobs' tests, without its service.
if [ "${1:-test}" = test ]; then
  $sudo bash -c '. "$1" && install_quietly "${LAVA_DISPATCHER_PACKAGES[@]}"' - "$(dirname "$0")/../lava/deps.sh"
fi
