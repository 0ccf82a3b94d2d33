#!/bin/bash
# Faults while saving the settings file, each in a fresh tmpfs root:
#   enospc         no room for the new file: every save fails with ENOSPC
#   readonly_mount the root is mounted read-only: every save fails with EROFS,
#                  and every pass records the refused open of the scratch file
#   readonly_dir   an ordinary user whose settings directory refuses new files
#   symlink        the settings file is a symlink to a file elsewhere
. "$(dirname "$0")/lib.sh"

case_name=${1:?usage: save_faults.sh CASE}
make_root tmpfs 16m
make_settings 800 8 >"$WORK/original"
cp "$WORK/original" "$SETTINGS"

# Number of saves begun so far: each first opens the settings file for writing.
saves_begun() { count_lines "$(re "$NFTEST_SETTINGS_PATH")\", O_WRONLY" "$WORK/trace"; }

# saves_failed N: at least N saves were begun, and the file is as it was.
saves_failed() {
  cmp -s "$WORK/original" "$SETTINGS" || fail "a failing save changed the settings file"
  [ "$(saves_begun)" -ge "$1" ]
}

# saves_fail_then_recover N RECOVER-COMMAND: while N saves fail, the
# settings file stays byte for byte as it was and no temporary file stays
# behind; once RECOVER-COMMAND has made room, the next save writes every
# entry held in memory, from pass 1 on.
saves_fail_then_recover() {
  local n=$1
  shift
  start_traced -y -e trace=openat,open,write -e signal=none
  wait_for 60 "$n failed saves" saves_failed "$n"
  saves_failed 0
  failed=$(saves_begun)
  "$@"
  wait_for_passes $((failed + 1))
  stop_nftest
  cmp -s -n "$(stat -c %s "$WORK/original")" "$WORK/original" "$SETTINGS" || fail "other sections damaged"
  check_single_run
}

case $case_name in
  enospc)
    # A ballast file leaves room for the fill's few blocks, but not for a
    # second copy of the settings file.
    read -r bsize bfree _ <<<"$(root_statfs)"
    dd if=/dev/zero of="$ROOT/ballast" bs="$bsize" count=$((bfree - 100 * 1024 / bsize)) status=none
    saves_fail_then_recover 5 rm "$ROOT/ballast"
    grep -q "$(re "$NFTEST_TEMP_SUFFIX")>.*ENOSPC" "$WORK/trace" || fail "no save was refused with ENOSPC"
    ;;
  readonly_mount)
    mount --bind "$ROOT" "$ROOT"
    mount -o remount,bind,ro "$ROOT"
    # Passes that write nothing are paced (1, 2, 4 s ...): three saves will do.
    saves_fail_then_recover 3 mount -o remount,bind,rw "$ROOT"
    grep -q "$(re "$NFTEST_SETTINGS_PATH")\", O_WRONLY.*EROFS" "$WORK/trace" || fail "no save was refused with EROFS"
    # Each read-only pass recorded its refused open, a refused block 0; the
    # pass after the remount is clean.
    refusals=$(failure_entries | awk '{print $2}' | sort -u)
    [ "$refusals" = 0 ] && [ "$(failure_entries | wc -l)" -ge "$failed" ] ||
      fail "expected a refused block 0 in each of $failed read-only passes: $(failure_entries | tr '\n' ' ')"
    [[ "$(run_section | tail -n 1)" == *" = $NFTEST_PASS_MESSAGE"* ]] &&
      [[ "$(run_section | tail -n 2 | head -n 1)" != *" = $NFTEST_ERR_MESSAGE"* ]] ||
      fail "the last pass, on a writable root again, recorded a failure: $(run_section | tail -n 2)"
    ;;
  readonly_dir)
    # As root every directory takes new files, so an ordinary user runs the
    # test here: the settings file is theirs, the directory it lies in is not.
    chown "$NOBODY:$NOBODY" "$SETTINGS"
    inode=$(stat -c %i "$SETTINGS")
    start_nftest --userspec=$NOBODY:$NOBODY
    wait_for_passes 3
    stop_nftest
    check_single_run
    cmp -s -n "$(stat -c %s "$WORK/original")" "$WORK/original" "$SETTINGS" || fail "other sections damaged"
    [ "$(stat -c %i "$SETTINGS")" = "$inode" ] || fail "the settings file was replaced, not rewritten in place"
    [ "$(stray_temporaries)" = 0 ] || fail "a temporary file was left"
    ;;
  symlink)
    # The link is absolute, as on a device: it resolves inside the root.
    mkdir "$ROOT/data"
    mv "$SETTINGS" "$ROOT/data/$SETTINGS_NAME"
    ln -s "/data/$SETTINGS_NAME" "$SETTINGS"
    link=$SETTINGS
    SETTINGS=$ROOT/data/$SETTINGS_NAME
    start_nftest
    wait_for_passes 3
    stop_nftest
    [ -L "$link" ] && [ "$(readlink "$link")" = "/data/$SETTINGS_NAME" ] || fail "the link was replaced"
    check_single_run
    [ "$(stray_temporaries)" = 0 ] || fail "a temporary file beside the link"
    [ "$(find "$ROOT/data" -name "*$NFTEST_TEMP_SUFFIX" | wc -l)" -le 1 ] || fail "temporary files beside the target"
    ;;
  *) fail "unknown case $case_name" ;;
esac
echo "PASS: $case_name"
