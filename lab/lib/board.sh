# A board from its settings: the root file system, the disk image, the
# initramfs and the machine's command line. Each lab command sets BOARD_*
# and calls prepare_board; the defaults are a 512 MiB armhf board with a
# 256 MiB ext4 eMMC.
. "$(dirname "${BASH_SOURCE[0]}")/common.sh"
. "$LAB_DIR/lib/deps.sh"
. "$LAB_DIR/lib/kernel.sh"
. "$LAB_DIR/lib/settings.sh"
. "$LAB_DIR/lib/disk.sh"
. "$LAB_DIR/lib/initramfs.sh"
. "$LAB_DIR/lib/qemu.sh"

BOARD_ARCH=armhf
BOARD_MEDIUM=emmc      # emmc, nand (armhf only) or ram
BOARD_FS=ext4          # on emmc: ext4, ext2 or f2fs
BOARD_SIZE=256M        # the eMMC's size, or the tmpfs's
BOARD_RAM=512          # MiB
BOARD_MOUNT_OPTIONS=
BOARD_NAND=            # nandsim's wear options, e.g. "weakpages=5000:1"
BOARD_SETTINGS_BYTES=4096
BOARD_BINARY=          # replaces the archive's nftest
BOARD_AUTOSTART=1      # the init script starts nftest at boot
BOARD_RUN=             # a shell script the board runs once booted, as /lab/run
BOARD_RUN_FILES=       # files the script needs, put beside it in /lab (names without spaces)
BOARD_IMAGE=           # the eMMC's image: made if missing, else booted as it is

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
  {
    echo "MEDIUM=$BOARD_MEDIUM"
    echo "FS=$BOARD_FS"
    echo "SIZE=$BOARD_SIZE"
    echo "MOUNT_OPTIONS='${BOARD_MOUNT_OPTIONS:-defaults}'"
    echo "MODULES='$(medium_modules "$BOARD_MEDIUM" "$BOARD_FS")'"
    echo "NANDSIM='$NANDSIM_GEOMETRY $BOARD_NAND'"
  } >"$work/lab.conf"
  local labdir=
  if [ -n "$BOARD_RUN" ]; then
    labdir=$work/lab
    mkdir -p "$labdir"
    install -m 0755 "$BOARD_RUN" "$labdir/run"
    local file
    for file in $BOARD_RUN_FILES; do install -m 0755 "$file" "$labdir/"; done
  fi
  local image=
  if [ "$BOARD_MEDIUM" = emmc ]; then
    image=${BOARD_IMAGE:-$work/emmc.img}
    [ -f "$image" ] || make_disk_image "$tree" "$image" "$BOARD_FS" "$BOARD_SIZE"
    build_initramfs "$BOARD_ARCH" "$work/initrd.gz" "$work/lab.conf" "" "$labdir"
  else
    build_initramfs "$BOARD_ARCH" "$work/initrd.gz" "$work/lab.conf" "$tree" "$labdir"
  fi
  qemu_command "$BOARD_ARCH" "$BOARD_RAM" "$LAB_CACHE/$BOARD_ARCH/vmlinuz" "$work/initrd.gz" "$image"
}
