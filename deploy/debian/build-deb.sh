#!/bin/bash
# Builds the Debian package of nftest from a tree that `cmake --install`
# staged (DESTDIR), holding exactly the staged files: the package and the
# release tarball have one list of files.
# Usage: deploy/debian/build-deb.sh STAGE BUILD_DIR VERSION ARCH OUTPUT.deb
#   BUILD_DIR  the build tree whose deploy/debian/ holds the configured
#              control template and maintainer scripts
#   ARCH       the Debian architecture of the staged binaries
# Files under /etc are conffiles (Debian policy): removing the package keeps
# them, purging removes them.
set -euo pipefail
[ $# = 5 ] || { echo "usage: $0 STAGE BUILD_DIR VERSION ARCH OUTPUT.deb" >&2; exit 2; }
stage=$1 scripts=$2/deploy/debian version=$3 arch=$4 output=$5
[ -d "$stage" ] && [ -f "$scripts/control" ] || { echo "$0: no staged tree $stage or no $scripts/control" >&2; exit 1; }

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
cp -a "$stage/." "$tree/"
# Modes as Debian's tools leave them, whatever the umask of the build.
find "$tree" -type d -exec chmod 0755 {} +
find "$tree" -type f ! -perm -u+x -exec chmod 0644 {} +
find "$tree" -type f -perm -u+x -exec chmod 0755 {} +

# Installed-Size as dpkg-gencontrol counts it: KiB per file, rounded up, and
# one for each directory.
installed_size=$(find "$tree" -mindepth 1 -printf '%y %s\n' |
  awk '$1 == "f" {n += int(($2 + 1023) / 1024)} $1 != "f" {n++} END {print n}')
mkdir "$tree/DEBIAN"
sed -e "s/\${version}/$version/" -e "s/\${arch}/$arch/" -e "s/\${installed_size}/$installed_size/" \
  "$scripts/control" >"$tree/DEBIAN/control"
(cd "$tree" && find etc -type f 2>/dev/null | sed 's|^|/|' | sort) >"$tree/DEBIAN/conffiles"
[ -s "$tree/DEBIAN/conffiles" ] || rm "$tree/DEBIAN/conffiles"
(cd "$tree" && find . -path ./DEBIAN -prune -o -path ./etc -prune -o -type f -printf '%P\n' | sort |
  xargs md5sum) >"$tree/DEBIAN/md5sums"
chmod 0644 "$tree/DEBIAN"/*
for script in postinst prerm postrm; do
  install -m 0755 "$scripts/$script" "$tree/DEBIAN/$script"
done
dpkg-deb --root-owner-group -Zxz --build "$tree" "$output" >/dev/null
