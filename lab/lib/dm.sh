# Device-mapper between the eMMC and its file system. BOARD_DM is a table,
# lines "START LENGTH TARGET ARGS..." separated by ";", in sectors of 512
# bytes, the disk named /dev/vda: /init sets it up as the device "lab"
# (/dev/dm-0) with the static tool guest/dmtable.c and mounts the root
# there. The tool is on the root as /sbin/dmtable too, so that a board's
# script can load another table into the running device (a fault from a
# moment it chooses on). The crash-state recorder (crash/setup-root,
# crash/record.guest) uses the same tool for its log-writes target and the
# target's marks.
#
# The fake-capacity card (BOARD_MEDIUM=fakecard): the board sees BOARD_SIZE,
# the disk holds half of it, and the second half is mapped over the first,
# as a card whose controller claims twice what it keeps wraps its addresses.
# Its file system is made for the full size with every block that mkfs
# writes in the first half (no backup superblocks, the journal at the
# start), so that the card boots whole and loses data only to what the
# board writes past its real end.

# dm_modules TABLE: the modules of the table's targets, after dm_mod
# (which holds linear, striped and error).
dm_modules() {
  local targets
  targets=$(echo "$1" | tr ';' '\n' | awk 'NF >= 3 {print $3}' | sort -u)
  echo dm_mod
  local target
  for target in $targets; do
    case "$target" in
      linear | striped | error) ;;
      *) echo "dm_$target" ;;
    esac
  done
}

# build_dmtable ARCH OUT: the static dmtable (guest/dmtable.c) for a board of ARCH.
build_dmtable() {
  local cc=arm-linux-gnueabihf-gcc
  [ "$1" = armhf ] || cc=aarch64-linux-gnu-gcc
  "$cc" -static -Os -s -std=c11 -Wall -Wextra -Wpedantic -o "$2" "$LAB_DIR/guest/dmtable.c" ||
    fail "building dmtable for $1 failed"
}

# size_sectors SIZE: SIZE (bytes, or with a suffix K, M or G) in sectors.
size_sectors() { echo $(($(numfmt --from=iec "$1") / 512)); }

# fake_card_table SIZE: the table of a card that claims SIZE and keeps half.
fake_card_table() {
  local half=$(($(size_sectors "$1") / 2))
  echo "0 $half linear /dev/vda 0;$half $half linear /dev/vda 0"
}

# make_fake_card_image TREE IMAGE SIZE: ext4 of SIZE made from TREE, in an
# IMAGE of half that size; fails if mkfs wrote anything in the second half.
make_fake_card_image() {
  local tree=$1 image=$2 size=$3 bytes
  bytes=$(numfmt --from=iec "$size")
  rm -f "$image"
  truncate -s "$bytes" "$image"
  mkfs.ext4 -q -F -b 4096 -O sparse_super2 -E num_backup_sb=0 -J location=4M -d "$tree" "$image" >/dev/null ||
    fail "mkfs.ext4 of the fake card failed"
  cmp -s -n $((bytes / 2)) -i $((bytes / 2)):0 "$image" /dev/zero ||
    fail "mkfs wrote into the second half of the fake card"
  truncate -s $((bytes / 2)) "$image"
}
