#!/bin/bash
# nftest on raw NAND (armhf: UBIFS on UBI on nandsim, 256 MiB of 2 KiB pages
# and 128 KiB eraseblocks), whole or wearing out.
# Argument: the case.
#   whole       passes land, the run log is well-formed
#   weakpages   pages that fail their first write: UBIFS goes read-only;
#               nftest runs on, the console shows the failure, nftest does
#               not spin, and the settings file stays as last saved
#   gravepages  pages that lose their data when read, the root's files read
#               back from the flash every 5 s: the same where a grave page
#               held a node of UBIFS's own; where UBIFS stays writable,
#               the bad nodes on the console, the pass line's read err and
#               the saves that hold it
#   bitflips    reads that flip up to 8 bits of one page in 1024, more
#               than the ECC corrects: the pass's read-back sees it, or,
#               where a flip made UBIFS read-only first, its refused write
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/medium_report.sh"
case=${1:-whole}
BOARD_ARCH=armhf
BOARD_MEDIUM=nand
BOARD_RAM=768
# One page of every 16th eraseblock (64 pages each) from about 100 on, that
# fails its first write or read: more than the 40 eraseblocks that UBI keeps
# for bad ones, within nandsim's limit of 1024 characters. Which page of the
# eraseblock, and which eraseblock first, come from a seed that the run
# prints: NFTEST_LAB_SEED, else 10 (page 10 of blocks 100, 116, ...), so
# that every run of the test meets the same faults and a run with another
# seed can be repeated.
seed=${NFTEST_LAB_SEED:-10}
case "$seed" in '' | *[!0-9]*) fail "NFTEST_LAB_SEED is not a number: $seed" ;; esac
pages=$(seq $((100 + seed / 64 % 16)) 16 2000 | awk -v page=$((seed % 64)) '{printf "%s%d:0", (NR > 1 ? "," : ""), $1 * 64 + page}')
case "$case" in
  whole) settings="PASSES=2 LIMIT=400 AFTER=0" ;;
  weakpages) BOARD_NAND="weakpages=$pages"; settings="PASSES=1000 LIMIT=300 AFTER=5" ;;
  gravepages) BOARD_NAND="gravepages=$pages"; settings="PASSES=1000 LIMIT=300 AFTER=5 READBACK=1" ;;
  bitflips) BOARD_NAND="bitflips=8"; settings="PASSES=1 LIMIT=400 AFTER=0 READBACK=1" ;;
  *) fail "unknown case $case" ;;
esac
case "$case" in
  weakpages | gravepages) note "faults: $case from seed $seed (NFTEST_LAB_SEED=$seed repeats them): ${pages:0:48}..." ;;
  # nandsim draws the flips with the kernel's own random numbers: no seed of ours.
  bitflips) note "faults: nandsim's random bit flips, 8 in 1024 reads of a page" ;;
esac
{ echo '#!/bin/sh'; echo "$settings"; cat "$(dirname "$0")/medium.guest"; } >"$WORK/guest"
chmod +x "$WORK/guest"
# The guest's own limit is LIMIT seconds of its sleeps; on failing pages the
# kernel's ECC errors on the console slow it down, the more so under load
# (gravepages once needed more than 600 s with 13 boards on 16 cores).
boot_board "$WORK/guest" 840
show_medium_case "$case"

[ "$(report settings-bytes)" -ge "$BOARD_SETTINGS_BYTES" ] || fail "the settings file shrank to $(report settings-bytes) bytes"
if [ "$case" = bitflips ]; then
  check_failure_seen ""
  # A flip in UBIFS's own index makes it read-only before the read-back
  # (3 boards in 7): the pass's refused write is then what is seen.
  case "$(report root-mount)" in
    ubifs\ ro*) ;;
    *) console_failures | grep -qF "$NFTEST_READ_ERR_MESSAGE" || fail "the console shows no block read back wrong" ;;
  esac
elif [ "$case" = whole ]; then
  [ "$(report pass-entries)" -ge 2 ] || fail "fewer than 2 passes landed on UBIFS"
  case "$(report root-mount)" in ubifs\ rw*) ;; *) fail "the root is $(report root-mount)" ;; esac
elif [ "$case" = gravepages ] && [[ "$(report root-mount)" = ubifs\ rw* ]]; then
  # A write to a weak page always makes UBIFS read-only. A grave page does
  # so only where it holds a node that UBIFS itself needs (its index, its
  # log); where it holds the scratch file's data, UBIFS reports the bad node
  # to the reader and stays writable: then the pass's read-back fails and
  # its save lands.
  note "gravepages: UBIFS stayed read-write; checking the bad nodes and the failed passes"
  # On the file itself: grep -q at the end of a pipeline would end the
  # pipeline's first command early, and pipefail would take that for a failure.
  grep -qE 'ubi_io_read( \[ubi\])?: error -74|UBIFS error .*(bad (data )?node|expected node type|cannot read (page|node))' "$CONSOLE" ||
    fail "UBIFS stayed read-write, and the console shows no bad node that it read"
  console_failures | grep -qF "$NFTEST_READ_ERR_MESSAGE" || fail "UBIFS stayed read-write, and no pass line shows a block read back wrong"
  [ "$(report read-err-entries)" -ge 1 ] || fail "UBIFS stayed read-write, and no save holds the read err entry"
  [ "$(report nftest)" != none ] || fail "nftest ended on the failing medium"
else
  [ "$case" != gravepages ] || note "gravepages: UBIFS went read-only"
  case "$(report root-mount)" in ubifs\ ro*) ;; *) fail "UBIFS did not go read-only: $(report root-mount)" ;; esac
  [ "$(report nftest)" != none ] || fail "nftest ended on the read-only file system"
  check_failure_seen ""
  check_no_spin
fi
