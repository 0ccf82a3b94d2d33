# A board from its settings: the root file system, the disk image (a file,
# or served by nbdkit), the initramfs and the machine's command line. Each
# lab command sets BOARD_* and calls prepare_board; the defaults are a
# 512 MiB armhf board with a 256 MiB ext4 eMMC.
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
. "$LAB_DIR/lib/deps.sh"
. "$LAB_DIR/lib/kernel.sh"
. "$LAB_DIR/lib/settings.sh"
. "$LAB_DIR/lib/disk.sh"
. "$LAB_DIR/lib/initramfs.sh"
. "$LAB_DIR/lib/dm.sh"
. "$LAB_DIR/lib/qemu.sh"

BOARD_ARCH=armhf
BOARD_MEDIUM=emmc      # emmc, fakecard (ext4), sd (an SD card, ext4 or ext2 on its partition 1), nand (armhf only) or ram
BOARD_FS=ext4          # on emmc: ext4, ext2, f2fs or btrfs
BOARD_SIZE=256M        # the eMMC's size, or the tmpfs's
BOARD_RAM=512          # MiB
BOARD_MOUNT_OPTIONS=
BOARD_NAND=            # nandsim's wear options, e.g. "weakpages=5000:1"
BOARD_SETTINGS_BYTES=4096
BOARD_BINARY=          # replaces the archive's nftest
BOARD_AUTOSTART=1      # the init script starts nftest at boot
BOARD_RUN=             # a shell script the board runs once booted, as /lab/run
BOARD_IMAGE=           # the eMMC's image: made if missing, else booted as it is
BOARD_LAB_FILES=       # more files for /lab, beside BOARD_RUN
BOARD_MODULES=         # more modules for the initramfs to load, after the medium's
BOARD_INITRAMFS_EXTRA= # a directory whose files land at the initramfs's root
BOARD_ROOT_EXTRA=      # a directory whose files land in the root file system, over its own
BOARD_DM=              # a device-mapper table the eMMC is seen through (lib/dm.sh)
BOARD_NBDKIT=0         # 1: the eMMC's image is served by nbdkit (lib/nbdkit.sh)
BOARD_NBDKIT_CHAIN=    # its filter chain, e.g. "--filter=cache cache=unsafe"
BOARD_KERNEL_LOG="loglevel=4" # the console's log level (QEMU_KERNEL_LOG in lib/qemu.sh)

# 256 MiB of NAND, 2 KiB pages, 128 KiB eraseblocks.
NANDSIM_GEOMETRY="first_id_byte=0x20 second_id_byte=0xaa third_id_byte=0x00 fourth_id_byte=0x15"

# prepare_board WORKDIR: makes the board in WORKDIR and sets QEMU_CMD.
prepare_board() {
  local work=$1
  check_arch "$BOARD_ARCH"
  [ "$BOARD_MEDIUM" != nand ] || [ "$BOARD_ARCH" = armhf ] ||
    fail "raw NAND needs armhf: Debian's arm64 kernel has no nandsim"
  fetch_board_parts "$BOARD_ARCH"
  mkdir -p "$work"
  local tree=$work/tree
  rm -rf "$tree"
  make_rootfs_tree "$BOARD_ARCH" "$tree" "$BOARD_SETTINGS_BYTES" "$BOARD_BINARY" "$BOARD_AUTOSTART"
  # (Over busybox's links: a file there replaces the link, not busybox.)
  [ -z "$BOARD_ROOT_EXTRA" ] || cp -a --remove-destination "$BOARD_ROOT_EXTRA/." "$tree/"
  local medium=$BOARD_MEDIUM dm=$BOARD_DM
  if [ "$medium" = fakecard ]; then
    [ "$BOARD_FS" = ext4 ] || fail "the fake card holds ext4 only"
    medium=emmc
    dm=$(fake_card_table "$BOARD_SIZE")
  fi
  [ -z "$dm" ] || [ "$medium" = emmc ] || fail "a device-mapper table needs the eMMC"
  [ -z "$dm" ] || build_dmtable "$BOARD_ARCH" "$tree/sbin/dmtable"
  {
    echo "MEDIUM=$medium"
    echo "FS=$BOARD_FS"
    echo "SIZE=$BOARD_SIZE"
    echo "MOUNT_OPTIONS='${BOARD_MOUNT_OPTIONS:-defaults}'"
    echo "MODULES='$(medium_modules "$medium" "$BOARD_FS")${dm:+ $(dm_modules "$dm" | tr '\n' ' ')} $BOARD_MODULES'"
    echo "NANDSIM='$NANDSIM_GEOMETRY $BOARD_NAND'"
    echo "DM='$dm'"
  } >"$work/lab.conf"
  local labdir=
  if [ -n "$BOARD_RUN" ]; then
    labdir=$work/lab
    mkdir -p "$labdir"
    install -m 0755 "$BOARD_RUN" "$labdir/run"
    local file
    for file in $BOARD_LAB_FILES; do install -m 0755 "$file" "$labdir/"; done
  fi
  local image= socket=
  BOARD_NBDKIT_SOCKET=
  if [ "$BOARD_NBDKIT" = 1 ]; then
    [ "$medium" = emmc ] || fail "nbdkit serves the eMMC only"
    nbdkit_require "$BOARD_NBDKIT_CHAIN"
    socket=$work/emmc.sock
  fi
  if [ "$medium" = sd ]; then
    image=${BOARD_IMAGE:-$work/sd.img}
    [ -f "$image" ] || make_sd_image "$tree" "$image" "$BOARD_FS" "$BOARD_SIZE"
    build_initramfs "$BOARD_ARCH" "$work/initrd.gz" "$work/lab.conf" "" "$labdir" "$BOARD_INITRAMFS_EXTRA"
  elif [ "$medium" = emmc ]; then
    image=${BOARD_IMAGE:-$work/emmc.img}
    if [ -f "$image" ]; then :
    elif [ "$BOARD_MEDIUM" = fakecard ]; then make_fake_card_image "$tree" "$image" "$BOARD_SIZE"
    else make_disk_image "$tree" "$image" "$BOARD_FS" "$BOARD_SIZE"
    fi
    build_initramfs "$BOARD_ARCH" "$work/initrd.gz" "$work/lab.conf" "" "$labdir" "$BOARD_INITRAMFS_EXTRA"
  else
    build_initramfs "$BOARD_ARCH" "$work/initrd.gz" "$work/lab.conf" "$tree" "$labdir"
  fi
  if [ -n "$socket" ]; then
    BOARD_NBDKIT_IMAGE=$image BOARD_NBDKIT_SOCKET=$socket
  fi
  QEMU_KERNEL_LOG=$BOARD_KERNEL_LOG
  QEMU_DISK=virtio
  [ "$medium" != sd ] || QEMU_DISK=sd
  qemu_command "$BOARD_ARCH" "$BOARD_RAM" "$LAB_CACHE/$BOARD_ARCH/vmlinuz" "$work/initrd.gz" "$image" "$socket"
}
