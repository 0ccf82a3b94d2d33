#!/bin/bash
# The release archives that scripts/build-release.sh writes to dist/: one per
# architecture, holding files only (an entry for a directory would reset
# that directory's mode when unpacked at a device's root), each with a
# statically linked binary of its architecture.
# Argument: the dist directory. Exit status 77 when no archive is built yet.
set -euo pipefail
dist=${1:?usage: release_archives.sh DIST_DIR}
fail() { echo "FAIL: $*" >&2; exit 1; }

shopt -s nullglob
archives=("$dist"/nftest-*.tar.gz)
[ ${#archives[@]} -gt 0 ] || { echo "SKIPPED: no archive in $dist (scripts/build-release.sh builds them)"; exit 77; }
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
declare -A machine=([amd64]='Advanced Micro Devices X86-64' [armhf]=ARM [arm64]=AArch64)
for archive in "${archives[@]}"; do
  arch=${archive##*-}
  arch=${arch%.tar.gz}
  tar tzf "$archive" >"$unpacked/list"
  ! grep -q '/$' "$unpacked/list" || fail "$archive holds directory entries"
  rm -rf "$unpacked/root"
  mkdir "$unpacked/root"
  tar xzf "$archive" -C "$unpacked/root"
  for bin in "$unpacked"/root/usr/bin/*; do
    readelf -h "$bin" >"$unpacked/header" 2>/dev/null || fail "$archive: ${bin#"$unpacked/root/"} is not ELF"
    [ -z "${machine[$arch]:-}" ] || grep -q "Machine: *${machine[$arch]}" "$unpacked/header" ||
      fail "$archive: ${bin#"$unpacked/root/"} is not built for $arch"
    ! readelf -l "$bin" | grep -q interpreter || fail "$archive: ${bin#"$unpacked/root/"} is not statically linked"
  done
  for program in nftest nftest-report; do
    [ -x "$unpacked/root/usr/bin/$program" ] || fail "$archive holds no usr/bin/$program"
  done
done
echo "PASS: ${#archives[@]} release archives, files only, static binaries of their architectures"
