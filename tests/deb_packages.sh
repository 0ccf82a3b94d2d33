#!/bin/bash
# The Debian packages that scripts/build-release.sh writes to dist/ beside
# the release archives: each holds exactly the files of the archive of its
# version and architecture, byte for byte, with /etc's files its conffiles,
# and control fields as Debian's policy has them for static binaries
# (Architecture of the binaries, no dependency of any kind, a description
# that warns of what the test does to the root file system).
# Usage: deb_packages.sh DIST_DIR [lintian]
#   lintian: instead, lintian finds no error and no warning in each package.
# Exit status 77 when no package is built yet, or lintian is not installed.
set -euo pipefail
dist=${1:?usage: deb_packages.sh DIST_DIR [lintian]}
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }

shopt -s nullglob
packages=("$dist"/nftest_*.deb)
[ ${#packages[@]} -gt 0 ] || skip "no package in $dist (scripts/build-release.sh builds them)"

if [ "${2:-}" = lintian ]; then
  command -v lintian >/dev/null || skip "lintian is not installed (scripts/install-deps.sh test installs it)"
  for deb in "${packages[@]}"; do
    # Overridden tags are not shown; each override says why in its comment.
    status=0
    output=$(lintian --fail-on error,warning --tag-display-limit 0 "$deb" 2>&1) || status=$?
    grep -v 'running with root privileges' <<<"$output" || true
    [ "$status" = 0 ] || fail "lintian: errors or warnings in $deb (status $status)"
  done
  echo "PASS: lintian: no error and no warning in ${#packages[@]} packages"
  exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
declare -A machine=([amd64]='Advanced Micro Devices X86-64' [armhf]=ARM [arm64]=AArch64)
for deb in "${packages[@]}"; do
  name=${deb##*/}
  name=${name%.deb}
  version=${name#nftest_}
  version=${version%_*}
  arch=${name##*_}
  archive=$dist/nftest-$version-$arch.tar.gz
  [ -f "$archive" ] || fail "$deb has no archive $archive beside it"
  rm -rf "$work/deb" "$work/tar"
  mkdir "$work/deb" "$work/tar"
  dpkg-deb -x "$deb" "$work/deb"
  tar xzf "$archive" -C "$work/tar"

  # One list of files, the same bytes and modes; nothing else (a symlink, say).
  (cd "$work/deb" && find . ! -type d | sort) >"$work/deb.list"
  (cd "$work/tar" && find . ! -type d | sort) >"$work/tar.list"
  diff -u "$work/tar.list" "$work/deb.list" >"$work/diff" || fail "$deb and $archive hold other files: $(cat "$work/diff")"
  diff -r "$work/tar" "$work/deb" >"$work/diff" || fail "$deb and $archive differ: $(head -c 300 "$work/diff")"
  while read -r file; do
    [ "$(stat -c %a "$work/deb/$file")" = "$(stat -c %a "$work/tar/$file")" ] || fail "$deb: $file has mode $(stat -c %a "$work/deb/$file")"
  done <"$work/deb.list"
  dpkg-deb -c "$deb" | awk '$2 != "root/root" {print; bad = 1} END {exit bad}' >"$work/owners" ||
    fail "$deb: files not owned by root: $(cat "$work/owners")"

  field() { dpkg-deb -f "$deb" "$1"; }
  [ "$(field Package)" = nftest ] || fail "$deb: Package is '$(field Package)'"
  [ "$(field Version)" = "$version" ] || fail "$deb: Version is '$(field Version)', not $version"
  [ "$(field Architecture)" = "$arch" ] || fail "$deb: Architecture is '$(field Architecture)', not $arch"
  for bin in "$work"/deb/usr/bin/*; do
    readelf -h "$bin" | grep -q "Machine: *${machine[$arch]}" || fail "$deb: ${bin##*/} is not built for $arch"
  done
  for relation in Depends Pre-Depends Recommends Suggests Conflicts Breaks; do
    [ -z "$(field "$relation")" ] || fail "$deb: $relation: $(field "$relation") (the binaries are static)"
  done
  [ -n "$(field Maintainer)" ] && [ -n "$(field Section)" ] && [ "$(field Priority)" = optional ] ||
    fail "$deb: Maintainer, Section or Priority missing"
  description=$(field Description)
  grep -qi 'root file system is full' <<<"$description" && grep -qi 'wears out' <<<"$description" ||
    fail "$deb: the description does not say that the test fills the root file system and wears the flash"
  # dpkg's own estimate, within the rounding of directories.
  size=$(find "$work/deb" -type f -printf '%s\n' | awk '{n += int(($1 + 1023) / 1024)} END {print n}')
  dirs=$(find "$work/deb" -mindepth 1 -type d | wc -l)
  [ "$(field Installed-Size)" -ge "$size" ] && [ "$(field Installed-Size)" -le $((size + dirs)) ] ||
    fail "$deb: Installed-Size $(field Installed-Size), the files take $size KiB"

  dpkg-deb --ctrl-tarfile "$deb" | tar -x -C "$work/deb" ./conffiles 2>/dev/null || : >"$work/deb/conffiles"
  (cd "$work/tar" && find etc -type f | sed 's|^|/|' | sort) >"$work/etc.list"
  diff -u "$work/etc.list" "$work/deb/conffiles" >"$work/diff" || fail "$deb: conffiles are not /etc's files: $(cat "$work/diff")"
done
echo "PASS: ${#packages[@]} packages, each with its archive's files and policy's control fields"
