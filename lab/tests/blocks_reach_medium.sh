#!/bin/bash
# Every pass's blocks reach the medium, not only the page cache: on a board
# with 256 MiB of RAM and a 128 MiB eMMC of the given file system, the
# sectors the disk was asked to write between two saves come to at least 95%
# of the bytes the pass between them wrote (the refused block's index times
# the block size, as its failure entry gives it).
# Argument: ext4 or ext2.
. "$(dirname "$0")/lib.sh"
BOARD_ARCH=armhf
BOARD_FS=${1:-ext4}
BOARD_SIZE=128M
BOARD_RAM=256
boot_board "$(dirname "$0")/blocks_reach_medium.guest" 900

tr -d '\r' <"$CONSOLE" | grep -o 'lab: .*' >"$WORK/reports"
bsize=$(report block-size)
# The first pass may have begun before the count at save 0: passes 2 on are judged.
awk -v bsize="$bsize" -v err=" = $NFTEST_ERR_MESSAGE" -v pass=" = $NFTEST_PASS_MESSAGE" '
  $2 == "save" { sectors[$3] = $5; saves = $3 }
  # A pass refused at block J logs an error entry for J just before its pass entry.
  $2 == "log" && index($0, err) { pending = $NF; next }
  $2 == "log" && index($0, pass) { blocks[$NF] = (pending == "" ? -1 : pending); pending = "" }
  END {
    bad = 0
    for (p = 2; p <= saves; p++) {
      if (!(p in blocks) || blocks[p] < 0) { printf "pass %d: no failure entry to size it\n", p; bad = 1; continue }
      written = (sectors[p] - sectors[p - 1]) * 512
      wanted = blocks[p] * bsize
      printf "pass %d: %d bytes filled, %d bytes written to the disk (%.1f%%)\n", p, wanted, written, 100 * written / wanted
      if (written < 0.95 * wanted) bad = 1
    }
    exit bad
  }' "$WORK/reports" >"$WORK/figures" || { cat "$WORK/figures"; fail "on $BOARD_FS, a pass's blocks did not reach the disk"; }
sed "s/^/-- $BOARD_FS: /" "$WORK/figures"
