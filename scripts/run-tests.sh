#!/bin/bash
# Builds nftest for this machine, armhf and arm64, and runs every test: the
# unit tests; the end-to-end tests of all three binaries (the ARM ones under
# qemu-user), which need root; then the unit tests again under
# AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh test
jobs=$(nproc)

for preset in armhf arm64 host; do
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
done
ctest --preset host -j "$jobs"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=Debug -DNFTEST_SANITIZE=ON >/dev/null
cmake --build build-sanitize -j "$jobs" --target nftest_unit_tests
ctest --test-dir build-sanitize --output-on-failure -j "$jobs" -L unit

# The release archives: built by their own command, holding files only (an
# entry for a directory would reset that directory's mode on the device),
# each with the static binaries of its architecture.
scripts/build-release.sh >/dev/null
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
for archive in dist/nftest-*.tar.gz; do
  tar tzf "$archive" >"$unpacked/list"
  ! grep -q '/$' "$unpacked/list" || { echo "FAIL: $archive holds directory entries" >&2; exit 1; }
  for program in nftest nftest-report; do
    tar xzf "$archive" -C "$unpacked" "usr/bin/$program"
    readelf -h "$unpacked/usr/bin/$program" >/dev/null 2>&1 ||
      { echo "FAIL: $archive: usr/bin/$program is not ELF" >&2; exit 1; }
    readelf -l "$unpacked/usr/bin/$program" >"$unpacked/headers"
    ! grep -q 'interpreter' "$unpacked/headers" ||
      { echo "FAIL: $archive: usr/bin/$program is not statically linked" >&2; exit 1; }
  done
done
echo "release archives: $(ls dist/nftest-*.tar.gz | wc -l) built, files only, static binaries"
