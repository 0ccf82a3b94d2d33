#!/bin/bash
# Builds the LAVA board of ARCH in OUT: the lab's kernel (OUT/vmlinuz), a
# busybox initramfs (OUT/initrd.gz) holding the release archive and a
# settings file with other software's sections (/opt/nftest/qzAppSU.ini,
# also OUT/qzAppSU.ini), and an empty eMMC of SIZE with file system FS, ext4
# or vfat (OUT/emmc.img). POWEROFF=cut makes the board's poweroff a power cut.
# Usage: lava/board/build.sh ARCH OUT [SIZE [FS [POWEROFF]]]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../../lab/lib/board.sh"
arch=$1 out=$2 size=${3:-32M} fs=${4:-ext4} poweroff=${5:-normal}

fetch_board_parts "$arch"
archive=$REPO_DIR/dist/nftest-$NFTEST_VERSION-$arch.tar.gz
[ -f "$archive" ] || fail "no release archive $archive (scripts/build-release.sh builds it)"
parts=$LAB_CACHE/$arch
version=$(cat "$parts/kernel-version")
mkdir -p "$out"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$stage/bin" "$stage/etc" "$stage/lib/modules" "$stage/opt/nftest"
install -m 0755 "$parts/busybox" "$stage/bin/busybox"
install -m 0755 "$here/init" "$stage/init"
install -m 0644 "$here/inittab" "$stage/etc/inittab"
install -m 0644 "$here/profile" "$stage/etc/profile"
printf 'FS=%s\nPOWEROFF=%s\n' "$fs" "$poweroff" >"$stage/etc/board.conf"
moddir=$parts/root/lib/modules/$version
case "$fs" in
  ext4) modules=$(medium_modules emmc ext4) ;;
  vfat) modules="virtio_mmio virtio_blk vfat nls_cp437 nls_ascii nls_utf8" ;;
  *) fail "no file system $fs for the LAVA board (ext4 or vfat)" ;;
esac
# shellcheck disable=SC2086
module_load_order "$moddir" $modules >"$stage/modules.order"
for path in $(cat "$stage/modules.order"); do
  copy_unsigned "$moddir/$path" "$stage/lib/modules/$(basename "$path")"
done
cp "$archive" "$stage/opt/nftest/nftest.tar.gz"
write_settings "$stage/opt/nftest/qzAppSU.ini" 4096
cp "$stage/opt/nftest/qzAppSU.ini" "$out/qzAppSU.ini"
(cd "$stage" && find . | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0) | gzip -1 >"$out/initrd.gz"
cp "$parts/vmlinuz" "$out/vmlinuz"
rm -f "$out/emmc.img"
truncate -s "$size" "$out/emmc.img"
if [ "$fs" = ext4 ]; then
  mkfs.ext4 -q -F -b 4096 "$out/emmc.img"
else
  mkfs.vfat -S 512 -s 8 "$out/emmc.img" >/dev/null
fi
