#!/bin/bash
# A root on a failing medium (faultfs over a small tmpfs), each case in a
# fresh root: every pass reads its blocks back and records the first one the
# medium lost, or the block the file system refused, before its pass entry.
#   wrong_data   a bit flipped in block 0, in a middle block, in the last byte of the last block
#   read_fails   the read of a middle block fails: EIO, EBADMSG
#   fake_card    only the first half of the fill is kept: wrapped over the
#                start, mirrored from it, or lost from the file's end
#   turns_readonly  read-only from a write in the middle of the second pass's
#                fill, writable again after three passes: the refused block,
#                the refused opens (paced 1, 2, 4 s), then clean passes, all
#                of it in the settings file once it can be saved again
# With a second argument kernel_log, the root has the machine's /dev/kmsg
# and the program's lines there are checked too: the start at info, each
# failure entry at err with its pass and its cause, the saves failing at err
# with the entries that wait, and saving again at notice. (Every case without
# it runs with no /dev/kmsg in the root.)
. "$(dirname "$0")/lib.sh"

case_name=${1:?usage: failing_medium.sh CASE [kernel_log]}
kernel_log=${2:-}
# Room for the binaries and a fill of about 6 MiB: every write and read of
# the fill is a round trip to the daemon.
SIZE=$((($(stat -c %s "$NFTEST_BIN") + $(stat -c %s "${NFTEST_EMULATOR:-$NFTEST_BIN}")) / 1048576 + 7))m

# The settings file is read where faultfs keeps it, not through the mount:
# a reader's handle through the mount would keep the file that a save
# renames over alive in the daemon, and with it a block that the next
# pass's free count would miss (its last block then goes unwritten).
SETTINGS=$WORK/medium$NFTEST_SETTINGS_PATH

# fresh_root SWITCHES...: a new faultfs root with these switches and a
# small settings file; sets BS and BLOCKS, the fill's block size and the
# number of blocks each pass writes (one less than the free count).
fresh_root() {
  kill_programs_in_root
  unmount_faultfs "$ROOT"
  umount "$WORK/medium" 2>/dev/null || true
  make_root faultfs "$SIZE" "$@"
  printf '[app]\nk = v\n' >"$SETTINGS"
  [ -z "$kernel_log" ] || bind_kernel_log "$case_name"
  local free
  read -r BS free _ <<<"$(root_statfs)"
  BLOCKS=$((free - 1))
}

# Starts the program; with the kernel log, under strace (start_kernel_log_trace).
start() {
  if [ -n "$kernel_log" ]; then start_kernel_log_trace; else start_nftest; fi
}

# The kernel log's lines, as the program writes them.
# (The settings file starts with no run log: 0 passes, the CRC of nothing;
# the root has no /sys or /proc: its medium is unknown, its type statfs's.)
started_line() {
  echo "<6>$NFTEST_KERNEL_LOG_PREFIX$NFTEST_STARTED_MESSAGE$NFTEST_SETTINGS_PATH, filling $NFTEST_ROOT_PATH${NFTEST_STARTED_HELD_MESSAGE}0 passes (crc 00000000)"
  echo "<6>$NFTEST_KERNEL_LOG_PREFIX${NFTEST_MEDIUM_MESSAGE}unknown; fs fuse"
}
entry_line() { echo "<3>${NFTEST_KERNEL_LOG_PREFIX}pass $1: $2 ($3)"; }

# every_pass_reads_wrong BLOCK CAUSE [BAD]: runs the program for two saved
# passes; each recorded "read err: BLOCK" and nothing else before its pass
# entry, and (with the kernel log) wrote that line with CAUSE, and counted
# BAD bad blocks (default 1) in its line.
every_pass_reads_wrong() {
  local block=$1 cause=$2 bad=${3:-1} passes p expected=""
  start
  wait_for_passes 2
  stop_nftest
  check_single_run
  passes=$(pass_entries)
  for p in $(seq 1 "$passes"); do
    expected+=$(printf '%04d = %s%s\n%03d = %s%d' $((2 * p - 2)) "$NFTEST_READ_ERR_MESSAGE" "$block" \
      $((2 * p - 1)) "$NFTEST_PASS_MESSAGE" "$p")$'\n'
  done
  [ "$(run_section)" = "${expected%$'\n'}" ] ||
    fail "expected a read err at block $block in each pass: $(run_section | head -n 6 | tr '\n' '|')"
  [ -n "$kernel_log" ] || return 0
  { started_line; for p in $(seq 1 "$passes"); do entry_line "$p" "$NFTEST_READ_ERR_MESSAGE$block" "$cause"; done; } \
    >"$WORK/expected-kernel-log"
  check_kernel_log "$WORK/expected-kernel-log" "$(entry_line $((passes + 1)) "$NFTEST_READ_ERR_MESSAGE$block" "$cause")"
  check_pass_lines "$BS" "$bad"
}

# The fill's size, the same in every fresh root.
fresh_root

case $case_name in
  wrong_data)
    for where in first middle last; do
      case $where in
        first) block=0 offset=0 ;;
        middle) block=$((BLOCKS / 2)) && offset=$((block * BS + BS / 2 + 3)) ;;
        last) block=$((BLOCKS - 1)) offset=$((BLOCKS * BS - 1)) ;;
      esac
      fresh_root --flip="$offset"
      every_pass_reads_wrong "$block" "data differs"
    done
    ;;
  read_fails)
    for error in EIO:"Input/output error" EBADMSG:"Bad message"; do
      block=$((BLOCKS / 3))
      fresh_root --read-error=$((block * BS + 100)):"${error%%:*}"
      every_pass_reads_wrong "$block" "${error#*:}"
    done
    ;;
  fake_card)
    # A card that keeps half of what the fill gives it. Wrapped, block
    # CAPACITY is stored over block 0, which then reads back wrong; the
    # others keep the first half intact, and the first block past it is lost.
    for mode in wrap:0:"data differs" mirror:capacity:"data differs" lost:capacity:"end of file"; do
      IFS=: read -r kept first cause <<<"$mode"
      capacity=$((BLOCKS / 2))
      fresh_root --capacity=$((capacity * BS)):"$kept"
      [ "$first" = capacity ] && first=$capacity
      # Every block past the capacity, or wrapped over, is bad.
      every_pass_reads_wrong "$first" "$cause" $((BLOCKS - capacity))
    done
    ;;
  turns_readonly)
    switch=$WORK/readonly
    fresh_root --readonly-file="$switch" --readonly-after=$(((BLOCKS + BLOCKS / 2) * BS))
    if [ -n "$kernel_log" ]; then start_kernel_log_trace; else start_paced_trace; fi
    # Read-only from the second pass on; three refused opens (passes 3, 4
    # and 5), then writable again, during the pause after pass 5.
    wait_for 60 "the fifth pass" passes_begun 5
    sleep 0.5
    [ -e "$switch" ] || fail "the second pass's fill did not reach the medium's last writable byte"
    read -r refused_at refused_length <"$switch"
    rm "$switch"
    wait_for_passes 6 30
    stop_nftest
    check_single_run
    # (The kernel log's trace holds no pauses; the same case without it checks them.)
    [ -n "$kernel_log" ] || check_paced 1 2 4
    # The entry names the first block of the refused write(2), or the next
    # one where that block was odd: the stream holds an odd block until the
    # next block's fwrite, which then fails (fill_faults.sh write_eio).
    refused=$(run_section | sed -n "2s/^0001 = $(re "$NFTEST_ERR_MESSAGE")//p")
    first=$((refused_at / BS))
    [ "$refused" = "$first" ] || { [ $((first % 2)) = 1 ] && [ "$refused" = $((first + 1)) ]; } ||
      fail "the refused write held bytes $refused_at to $((refused_at + refused_length)); the log: $(run_section | sed -n 2p)"
    expected=$(printf '%s\n' "000 = ${NFTEST_PASS_MESSAGE}1" "0001 = $NFTEST_ERR_MESSAGE$refused" \
      "002 = ${NFTEST_PASS_MESSAGE}2" "0003 = ${NFTEST_ERR_MESSAGE}0" "004 = ${NFTEST_PASS_MESSAGE}3" \
      "0005 = ${NFTEST_ERR_MESSAGE}0" "006 = ${NFTEST_PASS_MESSAGE}4" "0007 = ${NFTEST_ERR_MESSAGE}0" \
      "008 = ${NFTEST_PASS_MESSAGE}5" "009 = ${NFTEST_PASS_MESSAGE}6")
    [ "$(run_section | head -n 10)" = "$expected" ] || fail "the run log: $(run_section | head -n 12 | tr '\n' '|')"
    [ -z "$(run_section | tail -n +11 | grep -v " = $(re "$NFTEST_PASS_MESSAGE")")" ] ||
      fail "failure entries after the medium was writable again: $(run_section | tail -n +11 | tr '\n' '|')"
    if [ -n "$kernel_log" ]; then
      {
        started_line
        entry_line 2 "$NFTEST_ERR_MESSAGE$refused" "Read-only file system"
        echo "<3>$NFTEST_KERNEL_LOG_PREFIX$NFTEST_SAVE_FAILING_MESSAGE$NFTEST_SETTINGS_PATH (Read-only file system); 2 entries wait in memory"
        for p in 3 4 5; do entry_line "$p" "${NFTEST_ERR_MESSAGE}0" "Read-only file system"; done
        echo "<5>$NFTEST_KERNEL_LOG_PREFIX$NFTEST_SAVE_RESUMED_MESSAGE$NFTEST_SETTINGS_PATH"
      } >"$WORK/expected-kernel-log"
      check_kernel_log "$WORK/expected-kernel-log"
      check_pass_lines "$BS" 0
    fi
    ;;
  *) fail "unknown case $case_name" ;;
esac
echo "PASS: $case_name${kernel_log:+ with the kernel log}"
