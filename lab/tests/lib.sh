# Shared by the board tests: each boots a board with a script that the board
# runs once booted (its reports are console lines "lab: KEY VALUE..."), waits
# for the board to power itself off, and checks the reports.
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/../lib/board.sh"

if ! install_host_packages >/dev/null 2>&1; then
  [ "$(id -u)" = 0 ] || skip "the board's packages are missing and installing them needs root"
  fail "installing the board's packages failed"
fi
require_qemu "$BOARD_ARCH"

WORK=$(mktemp -d /tmp/nftest-board-test.XXXXXX)
CONSOLE=$WORK/console
BOARD_PID=
trap 'board_test_end $?' EXIT
# A test that fails says why: qemu's status and output, the console, and
# where its files are kept.
board_test_end() {
  board_cut
  if [ "$1" != 0 ] && [ "$1" != "$LAB_SKIP" ]; then
    board_evidence
    keep_failed "$WORK"/*
  fi
  rm -rf "$WORK"
}
trap 'exit 130' INT
trap 'exit 143' TERM

# boot_board GUEST_SCRIPT SECONDS: boots the board with BOARD_* as set, runs
# GUEST_SCRIPT on it and waits at most SECONDS for it to power off.
boot_board() {
  BOARD_RUN=$1
  prepare_board "$WORK/board"
  board_start "$CONSOLE"
  wait_board_off "$2"
  grep -q 'lab: done' "$CONSOLE" || fail "the board powered off before its script reported 'lab: done'"
}

# report KEY: the rest of the console's last "lab: KEY ..." line.
report() {
  tr -d '\r' <"$CONSOLE" | grep -o "lab: $1 .*" | tail -n 1 | cut -d ' ' -f 3-
}
