#!/bin/bash
# Where and how the settings file is saved, each case in a fresh root. Where
# a save may land, every pass entry lands and the owner, mode, links and
# extended attributes of the file are kept; where the library's own save
# would be refused, or the file is not one the program may log to, the file
# stays byte for byte as it was.
#   bind_mount      the file is bind-mounted from another file system
#   userns          a user namespace that does not map the file's owner
#   sticky_dir      uid 65534; root's 0666 file in a sticky world-writable directory
#   world_writable  uid 65534; root's 0666 file in a world-writable directory
#   read_only_file  uid 65534; root's 0444 file in a writable directory: never saved
#   device_symlink  a symlink to a device node: the program does not start
#   hard_link       the file has a second name
#   xattrs          user.* and trusted.* attributes on ext4
#   temp_is_dir     a directory stands at the copy's path
#   long_name       a symlink whose target's name leaves no room for the copy's
#   fifo            a FIFO at the settings path: the program does not start
#   nul_byte        a file holding NUL bytes: the program does not start
#   full_in_place   a full file system while the file must be rewritten in place
. "$(dirname "$0")/lib.sh"

case_name=${1:?usage: save_cases.sh CASE}
if [ "$case_name" = xattrs ]; then make_root ext4 64m -b 4096; else make_root tmpfs 16m; fi
make_settings 200 8 >"$WORK/original"
cp "$WORK/original" "$SETTINGS"

# What must survive every save: owner, group, mode, link count, and the
# extended attributes (names and values) of the file at $SETTINGS.
attributes() {
  stat -L -c '%u %g %a %h' "$SETTINGS"
  getfattr --absolute-names -h -d -m - "$(readlink -f "$SETTINGS")" 2>/dev/null | grep -v '^#' || true
}

# entries_land [how-to-start...]: runs the program until 3 passes have been
# saved, then checks the log and that the other sections and the file's
# attributes are as they were.
entries_land() {
  local before
  before=$(attributes)
  "$@"
  wait_for_passes 3
  # A kill within a save leaves its copy, by design; this checks that the
  # saves themselves leave none.
  pause_outside_save
  stop_nftest
  check_single_run
  cmp -s -n "$(stat -c %s "$WORK/original")" "$WORK/original" "$SETTINGS" || fail "other sections damaged"
  [ "$(attributes)" = "$before" ] || fail "attributes changed: $(diff <(echo "$before") <(attributes))"
  [ "$(stray_temporaries)" = 0 ] || fail "a copy was left beside the settings file"
}

as_nobody() { start_nftest --userspec=$NOBODY:$NOBODY; }

# refuses_to_start: the program ends at once with 255 and leaves the settings path alone.
refuses_to_start() {
  local before status=0
  before=$(stat -c '%F %i %s %Y %t:%T' "$SETTINGS")
  # shellcheck disable=SC2046
  timeout 20 chroot "$ROOT" $(program) </dev/null >/dev/null 2>&1 || status=$?
  [ "$status" = 255 ] || fail "exit status $status, expected 255"
  [ "$(stat -c '%F %i %s %Y %t:%T' "$SETTINGS")" = "$before" ] || fail "the settings path changed"
  [ ! -e "$SCRATCH" ] || fail "the scratch file was created"
}

unchanged() { cmp -s "$WORK/original" "$SETTINGS" || fail "a refused save changed the file"; }

# refused N PATTERN: the trace shows at least N calls failing with PATTERN,
# and the file is still byte for byte as it was.
refused() {
  unchanged
  [ "$(count_lines "$2" "$WORK/trace")" -ge "$1" ]
}

# never_saved: saves are attempted (strace counts them) and refused, and the
# file stays byte for byte as it was.
never_saved() {
  wait_for 60 "3 refused saves" refused 3 "$(re "$NFTEST_SETTINGS_PATH")\", O_WRONLY.*EACCES"
  stop_nftest
  unchanged
  [ "$(stray_temporaries)" = 0 ] || fail "a copy was left beside the settings file"
}

inode=$(stat -c %i "$SETTINGS")
case $case_name in
  bind_mount)
    mkdir -p "$WORK/data"
    mount -t tmpfs -o size=4m nftest-data "$WORK/data"
    mv "$SETTINGS" "$WORK/data/$SETTINGS_NAME"
    touch "$SETTINGS"
    mount --bind "$WORK/data/$SETTINGS_NAME" "$SETTINGS"
    inode=$(stat -c %i "$SETTINGS")
    entries_land start_nftest
    ;;
  userns)
    command -v unshare >/dev/null && unshare --user --map-root-user true 2>/dev/null ||
      skip "cannot create a user namespace"
    chown 1000:1000 "$SETTINGS"
    chmod 0666 "$SETTINGS"
    # shellcheck disable=SC2046
    entries_land eval 'unshare --user --map-root-user chroot "$ROOT" $(program) </dev/null >"$WORK/stdout" 2>"$WORK/stderr" & NFTEST_PID=$!'
    [ "$(stat -c %u:%g "$SETTINGS")" = 1000:1000 ] || fail "the owner changed"
    ;;
  sticky_dir | world_writable)
    if [ "$case_name" = sticky_dir ]; then chmod 1777 "$ROOT"; else chmod 0777 "$ROOT"; fi
    chmod 0666 "$SETTINGS"
    entries_land as_nobody
    [ "$(stat -c %u "$SETTINGS")" = 0 ] || fail "the owner changed"
    ;;
  read_only_file)
    chmod 0777 "$ROOT"
    chmod 0444 "$SETTINGS"
    # shellcheck disable=SC2046
    strace -f -qq -o "$WORK/trace" -e trace=openat,open -e signal=none \
      chroot --userspec=$NOBODY:$NOBODY "$ROOT" $(program) </dev/null >"$WORK/stdout" 2>"$WORK/stderr" &
    NFTEST_PID=$!
    never_saved
    ;;
  device_symlink)
    rm "$SETTINGS"
    mkdir -p "$ROOT/dev"
    mknod -m 0666 "$ROOT/dev/null" c 1 3
    ln -s /dev/null "$SETTINGS"
    SETTINGS=$ROOT/dev/null
    refuses_to_start
    [ -c "$ROOT/dev/null" ] || fail "the device node was replaced"
    ;;
  hard_link)
    ln "$SETTINGS" "$ROOT/other-name.ini"
    entries_land start_nftest
    cmp -s "$SETTINGS" "$ROOT/other-name.ini" || fail "the other name holds other contents"
    ;;
  xattrs)
    command -v setfattr >/dev/null || fail "setfattr is not installed"
    setfattr -n user.app -v settings "$SETTINGS"
    setfattr -n trusted.app -v policy "$SETTINGS"
    # Held open, the original's inode cannot be reused by a copy.
    exec 9<"$SETTINGS"
    entries_land start_nftest
    [ "$(getfattr --absolute-names --only-values -n trusted.app "$SETTINGS")" = policy ] || fail "trusted.app lost"
    # The copy stood in for the file: the save was crash-safe.
    [ "$(stat -c %i "$SETTINGS")" != "$inode" ] || fail "rewritten in place, not replaced"
    ;;
  temp_is_dir)
    mkdir "$SETTINGS$NFTEST_TEMP_SUFFIX"
    touch "$SETTINGS$NFTEST_TEMP_SUFFIX/keep"
    before=$(attributes)
    start_nftest
    wait_for_passes 3
    stop_nftest
    check_single_run
    [ "$(attributes)" = "$before" ] || fail "attributes changed"
    [ -e "$SETTINGS$NFTEST_TEMP_SUFFIX/keep" ] || fail "the directory at the copy's path was changed"
    ;;
  long_name)
    mkdir "$ROOT/data"
    name=$(printf 'q%.0s' $(seq 1 250)).ini
    mv "$SETTINGS" "$ROOT/data/$name"
    ln -s "/data/$name" "$SETTINGS"
    SETTINGS=$ROOT/data/$name
    entries_land start_nftest
    [ "$(find "$ROOT/data" -name "*$NFTEST_TEMP_SUFFIX" | wc -l)" = 0 ] || fail "a copy beside the target"
    ;;
  fifo)
    rm "$SETTINGS"
    mkfifo "$SETTINGS"
    refuses_to_start
    [ -p "$SETTINGS" ] || fail "the FIFO was replaced"
    ;;
  nul_byte)
    # A power cut in other software's save can leave a run of NULs.
    { head -c 5000 "$WORK/original"; head -c 512 /dev/zero; tail -c +5001 "$WORK/original"; } >"$SETTINGS"
    cp "$SETTINGS" "$WORK/torn"
    refuses_to_start
    cmp -s "$WORK/torn" "$SETTINGS" || fail "the torn file was changed"
    ;;
  full_in_place)
    # A second name forces the rewrite in place. The run log comes first,
    # so that every save rewrites all that follows it, and the file ends on
    # a page boundary, so that any growth needs a new page.
    { printf '[%s]\n000 = x\n\n\n' "$NFTEST_RUN_SECTION"; cat "$WORK/original"; } >"$WORK/with-run"
    # A key of the last section pads the file to a whole number of pages.
    size=$(($(stat -c %s "$WORK/with-run") + 7))
    { cat "$WORK/with-run"; printf 'pad = %s\n' "$(head -c $(((4096 - size % 4096) % 4096)) /dev/zero | tr '\0' x)"; } >"$SETTINGS"
    [ $(($(stat -c %s "$SETTINGS") % 4096)) = 0 ] || fail "the padded file is not a whole number of pages"
    cp "$SETTINGS" "$WORK/original"
    ln "$SETTINGS" "$ROOT/other-name.ini"
    dd if=/dev/zero of="$ROOT/ballast" bs=4096 status=none 2>/dev/null || true
    start_traced -e trace=fallocate -e signal=none
    wait_for 60 "3 refused reservations" refused 3 ENOSPC
    unchanged
    reservations=$(count_lines ENOSPC "$WORK/trace")
    rm "$ROOT/ballast"
    wait_for_passes "$((reservations + 1))"
    stop_nftest
    check_run_log
    [ "$(stat -c %i "$SETTINGS")" = "$inode" ] || fail "replaced, not rewritten in place"
    [ "$(stat -c %h "$SETTINGS")" = 2 ] || fail "the second name was lost"
    ;;
  *) fail "unknown case $case_name" ;;
esac
case $case_name in
  bind_mount | userns | sticky_dir | world_writable | hard_link | long_name)
    [ "$(stat -c %i "$SETTINGS")" = "$inode" ] || fail "replaced, though only a rewrite in place keeps the file" ;;
esac
echo "PASS: $case_name"
