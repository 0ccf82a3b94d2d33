#!/bin/bash
# The usual end on a small, fast ext4 root, in the kernel log: every pass
# ends with "NF test err" at the file system's reserve, which ext4 keeps
# from root too (the lesser of 2% of the file system and 4096 clusters), yet
# the machine's kernel log gets no line at err from the program, and none
# of its lines is suppressed by the kernel's rate limit of /dev/kmsg (10
# lines in 5 s).
#   small_root.sh small       a 64 MiB ext4, passes of a fraction of a second
#   small_root.sh mostly_full a 279 MiB ext4 with 40 MiB free, where ext4's
#                             reserve is more than 5% of a pass
. "$(dirname "$0")/lib.sh"

case "${1:-}" in
  small) make_root ext4 64m ;;
  mostly_full)
    make_root ext4 279m -b 4096
    read -r _ free _ <<<"$(root_statfs)"
    fallocate -l $(((free - 40 * 256) * 4096)) "$ROOT/filler" || fail "cannot leave 40 MiB free"
    ;;
  *) fail "usage: small_root.sh small|mostly_full" ;;
esac
make_settings 2 3 >"$SETTINGS"
bind_kernel_log "small_root $1"
start_nftest
wait_for_passes 12 120
stop_nftest
check_single_run
# The kernel notes what it suppressed when the program's /dev/kmsg closes.
sleep 0.5
log=$(kernel_log_since_mark)
note "the program's lines: $(echo "$log" | grep -c "$(re "$NFTEST_KERNEL_LOG_PREFIX")") in $(pass_entries) passes"
errs=$(count_lines " = $(re "$NFTEST_ERR_MESSAGE")" "$SETTINGS")
[ "$errs" -ge 10 ] || fail "only $errs of $(pass_entries) passes ended at the reserve: not the case under test"
! echo "$log" | grep -E "^<3>$(re "$NFTEST_KERNEL_LOG_PREFIX")" ||
  fail "the usual end of an ext4 fill is an err line in the kernel log (above)"
! echo "$log" | grep -E "^<[0-7]>printk: $(re "$NFTEST_KERNEL_LOG_PREFIX")[0-9]+ output lines suppressed" ||
  fail "the kernel suppressed lines of the program (above)"
echo "$log" | grep -qE "^<6>$(re "$NFTEST_KERNEL_LOG_PREFIX")pass 1 saved: " || fail "no line of pass 1: $(echo "$log" | head -5)"
echo "PASS: small root ($1): $errs passes at the reserve, no err line, nothing suppressed"
