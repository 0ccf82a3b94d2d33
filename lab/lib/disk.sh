# The board's root file system: a tree on the host (busybox, the release
# archive unpacked at "/", the settings file, busybox init's files, the
# program's fixed names and run log reader for the guest's scripts), and the
# disk image made from it.

# The busybox applets the board links; /init links all of them in the initramfs.
BOARD_APPLETS="sh ash cat chmod cp cut date dd df dmesg echo env expr false find free grep head
 hexdump kill killall ln ls md5sum mkdir mount mv od pidof printf ps readlink rm seq sleep sort
 stat sync tail tee test [ touch tr true umount uname uptime wc awk sed vi xargs poweroff reboot
 halt init modprobe insmod cmp basename dirname top sha256sum"

# make_rootfs_tree ARCH DIR SETTINGS_BYTES [BINARY] [AUTOSTART]: the root
# file system of a board in DIR. BINARY replaces the archive's usr/bin/nftest;
# AUTOSTART 0 leaves the init script out of the boot sequence.
make_rootfs_tree() {
  local arch=$1 dir=$2 settings_bytes=$3 binary=${4:-} autostart=${5:-1}
  local archive=$REPO_DIR/dist/nftest-$NFTEST_VERSION-$arch.tar.gz
  [ -f "$archive" ] || fail "no release archive $archive (scripts/build-release.sh builds it)"
  mkdir -p "$dir"/{bin,sbin,etc/init.d,dev,proc,sys,tmp,var/run,lab,usr/bin,usr/sbin}
  chmod 1777 "$dir/tmp"
  install -m 0755 "$LAB_CACHE/$arch/busybox" "$dir/bin/busybox"
  local applet
  for applet in $BOARD_APPLETS; do ln -s busybox "$dir/bin/$applet"; done
  ln -s ../bin/busybox "$dir/sbin/init"
  tar xzf "$archive" -C "$dir"
  [ -z "$binary" ] || install -m 0755 "$binary" "$dir/usr/bin/nftest"
  install -m 0644 "$LAB_DIR/guest/inittab" "$dir/etc/inittab"
  install -m 0755 "$LAB_DIR/guest/rcS" "$dir/etc/init.d/rcS"
  [ "$autostart" = 0 ] || ln -s nftest "$dir/etc/init.d/S99nftest"
  write_settings "$dir$NFTEST_SETTINGS_PATH" "$settings_bytes"
  install -D -m 0644 "$NFTEST_NAMES" "$dir$LAB_GUEST_NAMES"
  install -D -m 0644 "$REPO_DIR/tests/run_log.sh" "$dir$LAB_GUEST_RUN_LOG"
}

# make_sd_image TREE IMAGE FS SIZE: an SD card's image of SIZE (a power of
# two, as qemu's sd-card takes it) with one primary partition (type 0x83)
# from sector 2048 to its end, holding FS made from TREE: the board's
# /dev/mmcblk0p1.
make_sd_image() {
  local tree=$1 image=$2 fs=$3 size=$4 sectors start=2048
  rm -f "$image"
  truncate -s "$size" "$image"
  sectors=$(($(stat -c %s "$image") / 512))
  [ $((sectors & (sectors - 1))) = 0 ] || fail "an SD card's size is a power of two, not $size"
  make_disk_image "$tree" "$image.part" "$fs" $(((sectors - start) * 512))
  dd if="$image.part" of="$image" bs=512 seek="$start" conv=notrunc status=none || fail "dd of the partition failed"
  rm -f "$image.part"
  # The MBR: one entry at 446 (no CHS: 0xfe 0xff 0xff), LBA start and length, then 0x55 0xaa.
  le32() { printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)); }
  printf '%b' "\\x00\\xfe\\xff\\xff\\x83\\xfe\\xff\\xff$(le32 $start)$(le32 $((sectors - start)))" |
    dd of="$image" bs=1 seek=446 conv=notrunc status=none
  printf '%b' '\x55\xaa' | dd of="$image" bs=1 seek=510 conv=notrunc status=none
}

# make_disk_image TREE IMAGE FS SIZE: a raw disk image of SIZE holding FS made from TREE.
make_disk_image() {
  local tree=$1 image=$2 fs=$3 size=$4
  rm -f "$image"
  truncate -s "$size" "$image"
  case "$fs" in
    ext4 | ext2) "mkfs.$fs" -q -F -b 4096 -d "$tree" "$image" >/dev/null || fail "mkfs.$fs failed" ;;
    f2fs)
      mkfs.f2fs -q -f "$image" >/dev/null || fail "mkfs.f2fs failed"
      sload.f2fs -f "$tree" "$image" >/dev/null || fail "sload.f2fs failed"
      ;;
    btrfs) mkfs.btrfs -q -f --rootdir "$tree" "$image" >/dev/null || fail "mkfs.btrfs failed" ;;
    vfat) fail "vfat holds no symlinks or modes: it cannot hold a busybox root file system" ;;
    *) fail "unknown file system $fs" ;;
  esac
}
