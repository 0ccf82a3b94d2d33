#!/bin/bash
# The 32-bit build on the real 32-bit ARM kernel, which refuses to grow a
# file opened without large-file support past 2 GiB (EFBIG): its fill of a
# 2.3 GiB root (a tmpfs, which grants every block) passes 2 GiB and ends
# with no failure entry.
. "$(dirname "$0")/lib.sh"
BOARD_ARCH=armhf
BOARD_MEDIUM=ram
BOARD_SIZE=2400M
BOARD_RAM=3072
boot_board "$(dirname "$0")/large_files.guest" 600

largest=$(report largest-scratch)
note "largest scratch file $largest bytes; first pass saved at $(report first-pass-at) s of uptime"
[ "$(report pass-entries)" -ge 1 ] || fail "no pass landed"
[ "$largest" -gt 2147483648 ] || fail "the scratch file never passed 2 GiB: largest $largest bytes"
[ "$(report failure-entries)" = 0 ] || fail "the fill logged $(report failure-entries) failure entries"
