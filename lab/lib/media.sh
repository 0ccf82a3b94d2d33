# Media that fail in part or slow down, for lab/tests/media_faults.sh (after
# lib/board.sh): a range of the eMMC that stores wrong data or stops being
# readable, the FIEMAP tool that tells which of a file's blocks lie there,
# and the filters of an eMMC that nbdkit serves at a rate the host changes
# while the board runs. Ranges are in sectors of 512 bytes, on 4 KiB boundaries.

# build_fiemap ARCH OUT: the static guest/fiemap.c for a board of ARCH.
build_fiemap() {
  local cc=arm-linux-gnueabihf-gcc
  [ "$1" = armhf ] || cc=aarch64-linux-gnu-gcc
  "$cc" -static -Os -s -std=c11 -Wall -Wextra -Wpedantic -o "$2" "$LAB_DIR/guest/fiemap.c" ||
    fail "building fiemap for $1 failed"
}

# range_sectors SIZE FROM TO: the sectors "START END" of the part of a disk
# of SIZE between the fractions FROM and TO (e.g. 0.4 0.45) of it.
range_sectors() {
  awk -v s="$(size_sectors "$1")" -v f="$2" -v t="$3" 'BEGIN {
    a = int(s * f / 8) * 8; b = int(s * t / 8) * 8
    if (b > s) b = s
    printf "%d %d\n", a, b
  }'
}

# around_range SIZE START END MIDDLE: the table of the disk of SIZE with
# MIDDLE (a target and its arguments) over sectors [START, END), linear
# to /dev/vda elsewhere, lines separated by ";".
around_range() {
  local sectors
  sectors=$(size_sectors "$1")
  local table="0 $2 linear /dev/vda 0;$2 $(($3 - $2)) $4"
  [ "$3" -ge "$sectors" ] || table="$table;$3 $((sectors - $3)) linear /dev/vda $3"
  echo "$table"
}

# corrupt_range_board SIZE START END EXTRA_DIR: the board's eMMC stores every
# 4 KiB block written to sectors [START, END) with its 8th byte set to 255
# (the top byte of the pass number that a block of nftest's starts with,
# always 0): BOARD_DM, BOARD_MODULES and the initramfs's /setup-root in
# EXTRA_DIR (BOARD_INITRAMFS_EXTRA).
# dm-flakey's corrupt_bio_byte changes one byte of each bio it maps, and a
# write-back bio spans many blocks; the root's table therefore maps the
# range through a striped target of one stripe and 4 KiB chunks, which
# splits every bio into one per block, onto a flakey device "bad" (/dev/dm-0)
# that /setup-root makes over the range first. (Its read corruption, done
# when the read completes, changes nothing in this kernel: the bio has been
# consumed by then.)
corrupt_range_board() {
  local size=$1 start=$2 end=$3 extra=$4
  mkdir -p "$extra"
  cat >"$extra/setup-root" <<SETUP
#!/bin/sh
dmtable bad "0 $(($end - $start)) flakey /dev/vda $start 0 86400 5 corrupt_bio_byte 8 w 255 0" >/dev/null || exit 1
echo /dev/vda
SETUP
  chmod +x "$extra/setup-root"
  BOARD_DM=$(around_range "$size" "$start" "$end" "striped 1 8 /dev/dm-0 0")
  BOARD_MODULES="${BOARD_MODULES:+$BOARD_MODULES }dm_flakey"
  BOARD_INITRAMFS_EXTRA=$extra
}

# unreadable_range_table SIZE START END: the table the board loads once a
# pass's blocks are written, before they are read back: sectors [START,
# END) fail every read (dm-error). Loaded earlier it would fail the fill's
# writes there too, and the pass would record the refused write-back.
unreadable_range_table() { around_range "$1" "$2" "$3" error; }

# extents_in_range START END: of the guest's "lab: extent LOGICAL PHYSICAL
# LENGTH FLAGS" lines (bytes) on stdin, the 4 KiB blocks that lie in
# sectors [START, END); fails on an extent not yet allocated (FLAGS 0x4).
extents_in_range() {
  awk -v a="$(($1 * 512))" -v b="$(($2 * 512))" '
    $1 == "lab:" && $2 == "extent" {
      p = $4; n = $5; flags = $6
      if (and(strtonum(flags), 4)) { print "an extent still to be allocated: " $0 > "/dev/stderr"; exit 1 }
      lo = p > a ? p : a; hi = p + n < b ? p + n : b
      if (hi > lo) blocks += (hi - lo) / 4096
      extents++
    }
    END { if (!extents) { print "no extent reported" > "/dev/stderr"; exit 1 } printf "%d\n", blocks }'
}

# The slowing eMMC: served by nbdkit (lib/nbdkit.sh) through its rate
# filter, the rate read from a file that the host rewrites while the board
# runs (nbdkit-rate-filter(1)); each direction has the rate on its own.

# slowing_board RATE_FILE BITS_PER_SECOND EXTRA_DIR: BOARD_NBDKIT,
# BOARD_NBDKIT_CHAIN (starting at that rate) and the initramfs's
# /setup-root in EXTRA_DIR. The rate's bucket holds a tenth of a second of
# it, so that a pass that starts after an idle read-back gets little for
# free (the default, 2 s, lets it write 2 s of its data at once). A request
# larger than the bucket waits far longer than its size at the rate (8 MiB
# read at 4 MiB/s in one request: 19 s, not 2), so the board sends none
# over 16 KiB (/setup-root sets the disk's max_sectors_kb), less than a
# tenth of a second at 1/6 MiB/s, and qemu's virtio-blk does not merge
# them again (qemu_no_request_merging, after prepare_board). (nbdkit's
# blocksize filter could cut them instead; with it before the rate filter,
# runs of 240 to 320 blocks read back stale in 3 of 49 passes, with either
# filter alone none in 83.)
slowing_board() {
  local extra=$3
  mkdir -p "$extra"
  cat >"$extra/setup-root" <<'SETUP'
#!/bin/sh
echo 16 >/sys/block/vda/queue/max_sectors_kb || exit 1
echo /dev/vda
SETUP
  chmod +x "$extra/setup-root"
  BOARD_INITRAMFS_EXTRA=$extra
  BOARD_NBDKIT=1
  BOARD_NBDKIT_CHAIN="--filter=rate rate=$2 rate-file=$1 burstiness=0.1"
}

# qemu_no_request_merging: QEMU_CMD's eMMC passes each of the board's
# requests on as it is, not merged with the ones beside it.
qemu_no_request_merging() {
  local i
  for i in "${!QEMU_CMD[@]}"; do
    case "${QEMU_CMD[$i]}" in
      virtio-blk-device,drive=disk*) QEMU_CMD[$i]="${QEMU_CMD[$i]},request-merging=off" ;;
    esac
  done
}

# set_rate FILE BITS_PER_SECOND: the served eMMC's rate from now on;
# the file replaced at once, as the filter asks.
set_rate() {
  echo "$2" >"$1.new"
  mv "$1.new" "$1"
}

# image_with_free IMAGE SIZE FREE_KIB: the eMMC's image of SIZE (ext4, the
# board's root file system as BOARD_* make it) with a ballast file
# /ballast that leaves FREE_KIB free, for passes of about that size. The
# ballast is not zeros: mkfs leaves a file's zero blocks out.
image_with_free() {
  local image=$1 size=$2 free=$3 tree free_blocks
  fetch_board_parts "$BOARD_ARCH"
  tree=$(dirname "$image")/ballast-tree
  rm -rf "$tree"
  make_rootfs_tree "$BOARD_ARCH" "$tree" "$BOARD_SETTINGS_BYTES" "$BOARD_BINARY" "$BOARD_AUTOSTART"
  make_disk_image "$tree" "$image" ext4 "$size"
  free_blocks=$(dumpe2fs -h "$image" 2>/dev/null | sed -n 's/^Free blocks: *//p')
  [ $((free_blocks * 4)) -gt "$free" ] || fail "ext4 of $size has only $((free_blocks * 4)) KiB free, not $free"
  head -c $(((free_blocks * 4 - free) * 1024)) /dev/zero | tr '\0' '\377' >"$tree/ballast"
  make_disk_image "$tree" "$image" ext4 "$size"
  rm -rf "$tree"
}
