#!/bin/bash
# faultfs itself: each switch does to a file what it says, seen by a reader
# that drops the file's cached pages before it reads (as the program's
# read-back does), and files that the switches do not name pass through.
#   flip        one byte of what is read has its low bit flipped, nothing else
#   read_error  a read covering the offset fails with EIO, another with EBADMSG
#   capacity    wrap, mirror and lost, as a fake card keeps what it is given
#   readonly    the switch file turns every change into EROFS and back
#   readonly_after  the write past the byte count is refused and turns it read-only
# Environment: NFTEST_FAULTFS, the daemon. Exit 77: cannot run here.
set -euo pipefail
skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
# shellcheck source=mount.sh
. "$(dirname "$0")/mount.sh"

case_name=${1:?usage: check.sh CASE}
[ "$(id -u)" = 0 ] || skip "needs root for mounts"
faultfs_usable
if [ -z "${FAULTFS_IN_NAMESPACE:-}" ]; then
  unshare --mount --propagation private true 2>/dev/null || skip "cannot create a mount namespace"
  FAULTFS_IN_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi

WORK=$(mktemp -d /tmp/faultfs-check.XXXXXX)
MNT=$WORK/mnt
trap 'unmount_faultfs "$MNT"; umount -l "$WORK/backing" 2>/dev/null; rm -rf "$WORK"' EXIT
mkdir "$WORK/backing" "$MNT"
mount -t tmpfs -o size=8m faultfs-backing "$WORK/backing"
BS=4096
head -c $((64 * BS)) /dev/urandom >"$WORK/data"

# put FILE: writes the 64 blocks of data to FILE in the mount, synced.
put() { dd if="$WORK/data" of="$MNT/$1" bs=$BS conv=fdatasync status=none; }
# get FILE [dd options...]: FILE's bytes as a reader gets them once the
# cached pages are dropped.
get() {
  local file=$1
  shift
  dd if="$MNT/$file" iflag=nocache count=0 status=none
  dd if="$MNT/$file" bs=$BS status=none "$@"
}
# block FILE K: block K of FILE as read back; data_block K: as written.
block() { get "$1" skip="$2" count=1; }
data_block() { dd if="$WORK/data" bs=$BS skip="$1" count=1 status=none; }
same() { cmp -s <(block "$1" "$2") <(data_block "$3"); }
# The files that no switch names read back as written.
untouched() {
  put other
  cmp -s <(get other) "$WORK/data" || fail "a file the switches do not name was changed"
}

case $case_name in
  flip)
    mount_faultfs "$WORK/backing" "$MNT" --file=/f --flip=$((5 * BS + 77))
    put f
    [ "$(stat -f -c %b "$MNT")" = "$(stat -f -c %b "$WORK/backing")" ] || fail "statfs is not the backing directory's"
    diff=$(cmp -l <(get f) "$WORK/data" || true)
    [ "$(echo "$diff" | wc -l)" = 1 ] && [ "$(echo "$diff" | awk '{print $1}')" = $((5 * BS + 78)) ] ||
      fail "expected one byte to differ, at $((5 * BS + 78)): $(echo "$diff" | head -3)"
    cmp -s "$WORK/backing/f" "$WORK/data" || fail "the stored file differs"
    untouched
    ;;
  read_error)
    for point in EIO:"Input/output error" EBADMSG:"Bad message"; do
      mount_faultfs "$WORK/backing" "$MNT" --file=/f --read-error=$((9 * BS + 1)):"${point%%:*}"
      put f
      same f 8 8 || fail "the block before the failing read differs"
      err=$(block f 9 2>&1 >/dev/null || true)
      [[ "$err" == *"${point#*:}"* ]] || fail "${point%%:*}: reading block 9: ${err:-no error}"
      untouched
      unmount_faultfs "$MNT"
    done
    ;;
  capacity)
    # 16 blocks kept, 64 given: blocks 16.. map to 0..15.
    for mode in wrap mirror lost; do
      mount_faultfs "$WORK/backing" "$MNT" --file=/f --capacity=$((16 * BS)):$mode
      put f
      case $mode in
        wrap) same f 0 48 && same f 20 52 && same f 63 63 || fail "wrap: blocks are not stored over the start" ;;
        mirror) same f 0 0 && same f 20 4 && same f 63 15 || fail "mirror: blocks past the capacity do not read as the start" ;;
        lost) [ "$(get f | wc -c)" = $((16 * BS)) ] && same f 15 15 || fail "lost: the file does not end at the capacity" ;;
      esac
      untouched
      unmount_faultfs "$MNT"
      rm -f "$WORK/backing/f" "$WORK/backing/other"
    done
    ;;
  readonly)
    mount_faultfs "$WORK/backing" "$MNT" --readonly-file="$WORK/ro"
    put f
    exec 8>>"$MNT/f"
    touch "$WORK/ro"
    for change in "echo x >&8" "echo x >'$MNT/new'" "echo x >>'$MNT/f'" "rm '$MNT/f'" "mkdir '$MNT/d'" \
                  "mv '$MNT/f' '$MNT/g'" "chmod 600 '$MNT/f'" "truncate -s 0 '$MNT/f'" "ln -s f '$MNT/l'"; do
      err=$(eval "$change" 2>&1) && fail "read-only, yet it worked: $change"
      [[ "$err" == *"Read-only file system"* ]] || fail "read-only: $change: $err"
    done
    cmp -s <(get f) "$WORK/data" || fail "read-only, the file does not read as written"
    rm "$WORK/ro"
    echo x >&8 && rm "$MNT/f" && mkdir "$MNT/d" || fail "writable again, a change failed"
    exec 8>&-
    ;;
  readonly_after)
    mount_faultfs "$WORK/backing" "$MNT" --file=/f --readonly-file="$WORK/ro" --readonly-after=$((10 * BS))
    err=$(dd if="$WORK/data" of="$MNT/f" bs=$BS status=none 2>&1) && fail "all 64 blocks were written"
    [[ "$err" == *"Read-only file system"* ]] || fail "the write past the count: $err"
    [ "$(cat "$WORK/ro")" = "$((10 * BS)) $BS" ] || fail "the switch file holds $(cat "$WORK/ro")"
    [ "$(stat -c %s "$MNT/f")" = $((10 * BS)) ] || fail "the file holds $(stat -c %s "$MNT/f") bytes"
    ! touch "$MNT/new" 2>/dev/null || fail "read-only, yet a file was created"
    rm "$WORK/ro"
    put f
    cmp -s <(get f) "$WORK/data" || fail "writable again, the file does not read as written"
    ;;
  *) fail "unknown case $case_name" ;;
esac
echo "PASS: $case_name"
