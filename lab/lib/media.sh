# Media that fail in part or slow down, for lab/tests/media_faults.sh (after
# lib/board.sh): a range of the eMMC that stores wrong data or stops being
# readable, the FIEMAP tool that tells which of a file's blocks lie there,
# and an eMMC served by nbdkit at a rate the host changes while the board
# runs. Ranges are in sectors of 512 bytes, on 4 KiB boundaries.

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

# The slowing eMMC: the disk image served by nbdkit's file plugin through
# its rate filter, on a unix socket, the rate read from a file that the
# host rewrites while the board runs (nbdkit-rate-filter(1)).

# require_nbdkit: skips unless nbdkit and its rate and blocksize filters are installed.
require_nbdkit() {
  command -v nbdkit >/dev/null || skip "nbdkit is not installed (Debian's nbdkit)"
  local filter
  for filter in rate blocksize; do
    nbdkit --filter="$filter" null --dump-plugin >/dev/null 2>&1 || skip "nbdkit has no $filter filter"
  done
}

# set_rate FILE BITS_PER_SECOND: the rate the served eMMC reads and writes
# at from now on, each direction on its own; replaced at once, as the
# filter asks.
set_rate() {
  echo "$2" >"$1.new"
  mv "$1.new" "$1"
}

# nbdkit_rate_start IMAGE SOCKET RATE_FILE: serves IMAGE on SOCKET at the
# rate in RATE_FILE; sets NBDKIT_PID. The filter's bucket holds a tenth of
# a second of the rate, so that a pass that starts after an idle read-back
# gets little for free (the default, 2 s, lets it write 2 s of its data at
# once). A request larger than the bucket waits far longer than its size
# at the rate (8 MiB read at 4 MiB/s in one request: 19 s, not 2), so the
# blocksize filter before it cuts every request into pieces of 64 KiB.
nbdkit_rate_start() {
  rm -f "$2"
  nbdkit --foreground --unix "$2" --filter=blocksize --filter=rate file "$1" \
    maxdata=64k rate="$(cat "$3")" rate-file="$3" burstiness=0.1 >"$2.log" 2>&1 &
  NBDKIT_PID=$!
  local tries=0
  until [ -S "$2" ]; do
    kill -0 "$NBDKIT_PID" 2>/dev/null || fail "nbdkit ended: $(cat "$2.log")"
    [ "$tries" -lt 100 ] || fail "nbdkit made no socket $2 within 10 s"
    sleep 0.1
    tries=$((tries + 1))
  done
}

# nbdkit_stop: ends the nbdkit that nbdkit_rate_start started.
nbdkit_stop() {
  [ -n "${NBDKIT_PID:-}" ] || return 0
  kill "$NBDKIT_PID" 2>/dev/null || true
  wait "$NBDKIT_PID" 2>/dev/null || true
  NBDKIT_PID=
}

# qemu_drive_nbd SOCKET: QEMU_CMD's eMMC read from nbdkit on SOCKET in
# place of its image file.
qemu_drive_nbd() {
  local i
  for i in "${!QEMU_CMD[@]}"; do
    case "${QEMU_CMD[$i]}" in
      if=none,id=disk,*) QEMU_CMD[$i]="if=none,id=disk,format=raw,cache=writeback,file=nbd+unix:///?socket=$1" ;;
    esac
  done
}

# qemu_kernel_args ARGS: ARGS added to QEMU_CMD's kernel command line.
qemu_kernel_args() {
  local i
  for i in "${!QEMU_CMD[@]}"; do
    [ "$i" = 0 ] || [ "${QEMU_CMD[$((i - 1))]}" != -append ] || QEMU_CMD[$i]="${QEMU_CMD[$i]} $1"
  done
}
