#!/bin/bash
# nftest on an eMMC that fails (ext4 over device-mapper, 128 MiB).
# Arguments: the case, and the board's memory in MiB (default 256, where
# the page cache's dirty limit is reached long before the end of a fill:
# a build without the fill's bounded write-back blocked there for good in
# write(2) once ext4 could no longer write back; see lab/media-faults.md),
# and an nftest binary to boot in place of the release archive's (another
# build, to compare).
#   fakecard    a card that claims 128 MiB and keeps 64, the rest wrapped
#               over its start: the pass's read-back finds a block that
#               differs, and the console and the settings file say so
#   remount_ro  ext4 mounted errors=remount-ro; from the middle of the
#               second pass's fill every write fails: the pass records the
#               failure, the console shows it and then the refused opens
#               of the passes after it, and nftest, on a root that stays
#               read-only, does not spin
#   full_root   another program fills the root in the second pass and
#               keeps it full: nftest does not spin, and once room is made
#               the next save holds a few passes, not thousands
. "$(dirname "$0")/lib.sh"
. "$(dirname "$0")/medium_report.sh"
case=${1:-fakecard}
BOARD_SIZE=128M
BOARD_RAM=${2:-256}
BOARD_BINARY=${3:-}
case "$case" in
  fakecard)
    BOARD_MEDIUM=fakecard
    settings="PASSES=2 LIMIT=240 AFTER=0"
    ;;
  remount_ro)
    BOARD_DM="0 $(size_sectors "$BOARD_SIZE") flakey /dev/vda 0 86400 0"
    BOARD_MOUNT_OPTIONS=errors=remount-ro
    settings="PASSES=1000 LIMIT=240 AFTER=5 FAULT=writes FAULT_PASS=1"
    ;;
  full_root) settings="PASSES=1000 LIMIT=240 AFTER=5 FAULT=fill FAULT_PASS=1" ;;
  *) fail "unknown case $case" ;;
esac
{ echo '#!/bin/sh'; echo "$settings"; cat "$(dirname "$0")/medium.guest"; } >"$WORK/guest"
chmod +x "$WORK/guest"
boot_board "$WORK/guest" 600
show_medium_case "$case"

[ "$(report nftest)" != none ] || fail "nftest ended"
fault_pass=$(report fault | sed -n 's/.* in pass \([0-9]*\)$/\1/p' || true)
case "$case" in
  fakecard)
    check_failure_seen ""
    console_failures | grep -qF "$NFTEST_READ_ERR_MESSAGE" || fail "the console shows no block read back wrong"
    [ "$(report read-err-entries)" -ge 1 ] || fail "the settings file holds no block read back wrong"
    ;;
  remount_ro)
    case "$(report new-file)" in *Read-only*) ;; *) fail "ext4 did not go read-only: a new file got '$(report new-file)'" ;; esac
    [ "$(report settings-bytes)" -ge "$BOARD_SETTINGS_BYTES" ] || fail "the settings file shrank to $(report settings-bytes) bytes"
    check_failure_seen "$fault_pass" "No space left on device"
    console_failures | grep -qF "${NFTEST_ERR_MESSAGE}0 (Read-only file system)" ||
      fail "the console shows no open refused on the read-only root after pass $fault_pass"
    check_no_spin
    ;;
  full_root)
    [ -n "$(report root-full-at)" ] || fail "the root never stayed full"
    [ "$(report settings-bytes)" -ge "$BOARD_SETTINGS_BYTES" ] || fail "the settings file shrank to $(report settings-bytes) bytes"
    console_failures | grep -qF "${NFTEST_ERR_MESSAGE}0 (No space left on device)" ||
      fail "the console shows no open refused on the full root"
    check_no_spin
    before=$(report pass-entries) after=$(report pass-entries-after-room)
    [ $((after - before)) -le 10 ] || fail "once room was made, the save held $((after - before)) more passes"
    ;;
esac
note "$case: on the console: $(console_failures | grep -F "pass ${fault_pass:+$fault_pass: }" | head -n 1)"
