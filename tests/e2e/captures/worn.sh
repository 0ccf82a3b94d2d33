#!/bin/bash
# Captures worn.kmsg: the real program in a tmpfs root whose /sys is a tree
# of the test's own (an eMMC, 8GTF4R, as tests/e2e/medium_wear.sh builds
# it), the machine's /dev/kmsg bound in the root; the card's life time and
# pre-EOL stepped from 0x01 to 0x0B and 0x03 between the pass lines, so
# that the last one reports it worn. The records of /dev/kmsg from the
# test's mark on, the program's alone, as /dev/kmsg gives them.
# Usage (root): NFTEST_BIN=build-host/nftest NFTEST_NAMES=build-host/names.sh \
#   bash tests/e2e/captures/worn.sh OUTPUT
out=$(realpath "$1")
. "$(dirname "$0")/../lib.sh"
trap 'echo "FAIL: line $LINENO: status $?" >&2' ERR

make_root tmpfs 16m
printf '[app]\nk = v\n' >"$SETTINGS"
mkdir -p "$ROOT/proc" "$ROOT/sys" "$ROOT/dev"
mount -t proc proc "$ROOT/proc"
bind_kernel_log
make_emmc_sysfs
pass_lines() { [ "$(kernel_log_since_mark | grep -c ': pass')" -ge "$1" ]; }

wear 0x01 0x01 0x01 41500
start_nftest
wait_for 30 "pass 1's line" pass_lines 1
wear 0x0A 0x02 0x02 43250
wait_for 30 "the second pass line" pass_lines 2
wear 0x0B 0x0B 0x03 45000
wait_for 30 "the third pass line" pass_lines 3
stop_nftest
sleep 0.2
stop_kernel_log_reader
awk -v mark="$KERNEL_LOG_MARK" 'on && /;nftest: / { print } index($0, ";" mark) { on = 1 }' "$WORK/kmsg" >"$out"
echo "PASS: $(wc -l <"$out") lines in $out"
