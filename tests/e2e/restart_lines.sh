#!/bin/bash
# The kernel log's record across a restart, in a tmpfs root with the
# machine's /dev/kmsg: a first start on a settings file without a run log
# says it held 0 passes; its first pass gets a line whose CRC is that of the
# run log it saved; a second start says how many passes the file's latest
# run held and the CRC of its run log, as a reader computes them from the
# file itself.
. "$(dirname "$0")/lib.sh"

# crc_of_run_log FILE: the CRC-32 of the run log's lines, "key = value\n" each.
crc_of_run_log() {
  run_log_section "$1" | grep -v -E '^[[:space:]]*(;|$)' |
    /usr/bin/python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(sys.stdin.buffer.read()))'
}
started_line() {
  echo "<6>$NFTEST_KERNEL_LOG_PREFIX$NFTEST_STARTED_MESSAGE$NFTEST_SETTINGS_PATH, filling $NFTEST_ROOT_PATH$NFTEST_STARTED_HELD_MESSAGE$1 passes (crc $2)"
}
first_pass_crc() {
  pass_lines_written | head -n 1 | sed -n -E 's/^<6>.*pass 1 saved: .* run log crc ([0-9a-f]{8})$/\1/p'
}
has_pass_line() { [ -n "$(first_pass_crc)" ]; }

make_root tmpfs 24m
printf '[app]\nk = v\n' >"$SETTINGS"
bind_kernel_log restart
read -r BS _ <<<"$(root_statfs)"

start_kernel_log_trace
wait_for_passes 3
stop_nftest
check_single_run
[ "$(kernel_log_written | head -n 1)" = "$(started_line 0 00000000)" ] ||
  fail "the first start's line: $(kernel_log_written | head -n 1)"
check_pass_lines "$BS" 0
expected=$(printf '000 = %s1\n' "$NFTEST_PASS_MESSAGE" |
  /usr/bin/python3 -c 'import sys, zlib; print("%08x" % zlib.crc32(sys.stdin.buffer.read()))')
[ "$(first_pass_crc)" = "$expected" ] || fail "pass 1's line has crc $(first_pass_crc), its save $expected"

held=$(pass_entries)
crc=$(crc_of_run_log "$SETTINGS")
rm -f "$WORK/trace"
start_kernel_log_trace
wait_for 30 "the second start's first pass" has_pass_line
stop_nftest
[ "$(kernel_log_written | head -n 1)" = "$(started_line "$held" "$crc")" ] ||
  fail "the second start's line: $(kernel_log_written | head -n 1); the file held $held passes, crc $crc"
# Its pass 1 rewrote key 000 with the value it had: the run log as saved is
# the one the start found.
[ "$(first_pass_crc)" = "$crc" ] || fail "the second start's pass 1 saved crc $(first_pass_crc), not $crc"
echo "PASS: restart lines"
