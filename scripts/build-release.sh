#!/bin/bash
# Builds the three static binaries (this machine, armhf, arm64) and, per
# architecture, in dist/: the release archive nftest-VERSION-ARCH.tar.gz,
# laid out to be unpacked at the root of a device (tar xzf ... -C /), and
# the Debian package nftest_VERSION_ARCH.deb. Both hold the files that
# `cmake --install` stages, and only those.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh cross
version=$(sed -n 's/^project(nftest VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
jobs=$(nproc)
mkdir -p dist

for preset in host armhf arm64; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs" --target nftest nftest-report
  arch=$preset
  [ "$preset" = host ] && arch=$(dpkg --print-architecture)
  stage=$(mktemp -d)
  DESTDIR=$stage cmake --install "build-$preset" --strip >/dev/null
  # Files only: entries for "." or "usr" would reset the mode and owner of
  # the device's own directories when the archive is unpacked at its root.
  (cd "$stage" && find . -type f | sed 's|^\./||' | sort) |
    tar --owner=0 --group=0 --numeric-owner --no-recursion -czf "dist/nftest-$version-$arch.tar.gz" -C "$stage" -T -
  deploy/debian/build-deb.sh "$stage" "build-$preset" "$version" "$arch" "dist/nftest_${version}_$arch.deb"
  rm -rf "$stage"
done
ls -l dist/nftest-"$version"-*.tar.gz dist/nftest_"$version"_*.deb
