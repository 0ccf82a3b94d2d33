# Mounting faultfs (faultfs.cpp) for a test. Needs root, /dev/fuse and the
# daemon's path in NFTEST_FAULTFS; the caller has skip and fail, and runs in
# a mount namespace of its own.

# faultfs_usable: skips the test (with the reason) where faultfs cannot run.
faultfs_usable() {
  [ -n "${NFTEST_FAULTFS:-}" ] || skip "faultfs is not built (libfuse3-dev and pkg-config are missing)"
  [ -x "$NFTEST_FAULTFS" ] || skip "$NFTEST_FAULTFS is not built"
  [ -c /dev/fuse ] || skip "no /dev/fuse"
  grep -qw fuse /proc/filesystems || modprobe fuse 2>/dev/null || skip "the kernel has no FUSE"
}

FAULTFS_PID=

# mount_faultfs BACKING MOUNTPOINT [switches...]: mounts faultfs over
# BACKING at MOUNTPOINT, its messages in MOUNTPOINT's parent/faultfs.log,
# and sets FAULTFS_PID.
mount_faultfs() {
  local backing=$1 mountpoint=$2 waited=0
  shift 2
  "$NFTEST_FAULTFS" "$backing" "$mountpoint" "$@" >"$(dirname "$mountpoint")/faultfs.log" 2>&1 &
  FAULTFS_PID=$!
  until [ "$(findmnt -n -o FSTYPE "$mountpoint" 2>/dev/null)" = fuse ]; do
    kill -0 "$FAULTFS_PID" 2>/dev/null || fail "faultfs did not mount: $(cat "$(dirname "$mountpoint")/faultfs.log")"
    [ "$waited" -lt 100 ] || fail "faultfs did not mount within 10 s"
    sleep 0.1
    waited=$((waited + 1))
  done
}

# unmount_faultfs MOUNTPOINT: unmounts it; the daemon ends with the mount.
unmount_faultfs() {
  umount -l "$1" 2>/dev/null || true
  if [ -n "$FAULTFS_PID" ]; then
    kill "$FAULTFS_PID" 2>/dev/null || true
    wait "$FAULTFS_PID" 2>/dev/null || true
  fi
  FAULTFS_PID=
}
