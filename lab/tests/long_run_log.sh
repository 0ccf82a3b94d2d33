#!/bin/bash
# A long run's log on the 32-bit board with little memory: the settings
# file holds a run log of 1,000,000 entries (a 31 MB file) on a root small
# enough that passes are short. The passes go on, nothing is killed, and
# from the second save on the program's resident size stays within the
# file's size plus 32 MiB.
#   long_run_log.sh RAM_MIB     (256 and 192 in the test run)
. "$(dirname "$0")/lib.sh"
BOARD_ARCH=armhf
BOARD_RAM=${1:?usage: long_run_log.sh RAM_MIB}
BOARD_SIZE=96M
BOARD_ROOT_EXTRA=$WORK/root-extra
mkdir -p "$BOARD_ROOT_EXTRA"
# An earlier run's entries, with pass numbers that no pass of this one
# writes under their keys, so that the board sees each pass land.
awk -v section="$NFTEST_RUN_SECTION" -v message="$NFTEST_PASS_MESSAGE" 'BEGIN {
  printf "[device]\nname = board\n\n\n[%s]\n", section
  for (i = 0; i < 1000000; i++) printf "%03d = %s%d\n", i, message, i + 5000001 }' \
  >"$BOARD_ROOT_EXTRA$NFTEST_SETTINGS_PATH"
bytes=$(stat -c %s "$BOARD_ROOT_EXTRA$NFTEST_SETTINGS_PATH")
boot_board "$(dirname "$0")/long_run_log.guest" 840

passes=$(report passes)
hwm=$(report hwm-kb)
steady=$(report steady-rss-kb)
note "$BOARD_RAM MiB board, settings file $bytes bytes: $passes passes; peak $hwm kB, from the second save on at most $steady kB"
note "$(tr -d '\r' <"$CONSOLE" | grep -o 'lab: \(loaded\|pass [0-9]* landed\) at .*' | sed 's/^lab: //')"
[ "$(report killed)" = 0 ] || fail "the kernel killed a process: $(tr -d '\r' <"$CONSOLE" | grep -i 'killed process' | head -n 3)"
[ "$(report alive)" = 1 ] || fail "nftest is gone"
[ "${passes:-0}" -ge 3 ] || fail "only ${passes:-0} passes saved"
[ "${steady:-0}" -gt 0 ] || fail "no sample of nftest's resident size after its second save"
[ "$steady" -le $((bytes / 1024 + 32 * 1024)) ] ||
  fail "resident $steady kB from the second save on, above the file's $((bytes / 1024)) kB plus 32 MiB"
echo "PASS: long run log on a $BOARD_RAM MiB board: $passes passes, at most $steady kB from the second save on"
