#!/bin/bash
# nftest on raw NAND (armhf: UBIFS on UBI on nandsim, 256 MiB of 2 KiB pages
# and 128 KiB eraseblocks), whole or wearing out.
# Argument: the case.
#   whole       passes land, the run log is well-formed
#   weakpages   pages that fail their first write: UBIFS goes read-only;
#               nftest runs on, the console shows the failure, nftest does
#               not spin, and the settings file stays as last saved
#   gravepages  pages that lose their data when read, the root's files read
#               back from the flash every 5 s: the same
#   bitflips    reads that flip up to 8 bits of one page in 1024, more
#               than the ECC corrects: the pass's read-back sees it, or,
#               where a flip made UBIFS read-only first, its refused write
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/medium_report.sh"
case=${1:-whole}
BOARD_ARCH=armhf
BOARD_MEDIUM=nand
BOARD_RAM=768
# One page in the middle of every 16th eraseblock (64 pages each) from 100
# on, that fails its first write or read: more than the 40 eraseblocks that
# UBI keeps for bad ones, within nandsim's limit of 1024 characters.
pages=$(seq 100 16 2000 | awk '{printf "%s%d:0", (NR > 1 ? "," : ""), $1 * 64 + 10}')
case "$case" in
  whole) settings="PASSES=2 LIMIT=400 AFTER=0" ;;
  weakpages) BOARD_NAND="weakpages=$pages"; settings="PASSES=1000 LIMIT=300 AFTER=5" ;;
  gravepages) BOARD_NAND="gravepages=$pages"; settings="PASSES=1000 LIMIT=300 AFTER=5 READBACK=1" ;;
  bitflips) BOARD_NAND="bitflips=8"; settings="PASSES=1 LIMIT=400 AFTER=0 READBACK=1" ;;
  *) fail "unknown case $case" ;;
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
else
  case "$(report root-mount)" in ubifs\ ro*) ;; *) fail "UBIFS did not go read-only: $(report root-mount)" ;; esac
  [ "$(report nftest)" != none ] || fail "nftest ended on the read-only file system"
  check_failure_seen ""
  check_no_spin
fi
