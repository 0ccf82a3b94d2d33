#!/bin/bash
# The systemd unit and the SysV init script that `cmake --install` puts in
# place: the unit passes `systemd-analyze verify`, the script `sh -n`, and the
# script starts, reports and stops the real program in a throwaway root under
# BusyBox, the shell of many devices, removing the scratch file on stop.
# Argument: the build directory to install from.
. "$(dirname "$0")/lib.sh"

build=${1:?usage: service_files.sh BUILD_DIR}
stage=$WORK/stage
DESTDIR=$stage cmake --install "$build" >/dev/null
unit=$(find "$stage" -name nftest.service)
script=$(find "$stage" -path '*/init.d/nftest')
[ -f "$unit" ] && [ -x "$script" ] || fail "install did not put the unit and the init script in place"
[ -z "$(find "$stage" -path '*/systemd/system/*.wants*')" ] || fail "the unit is enabled on install"
bin=$(sed -n 's/^ExecStart=//p' "$unit")
[ -x "$stage$bin" ] || fail "ExecStart=$bin is not the installed binary"

sh -n "$script" || fail "sh -n rejects the init script"

if command -v systemd-analyze >/dev/null; then
  # verify checks that ExecStart exists: show it the installed binary at its
  # installed path, through an overlay in this private mount namespace.
  bindir=$(dirname "$bin")
  mkdir -p "$WORK/overlay"
  mount -t tmpfs overlay-store "$WORK/overlay"
  mkdir -p "$WORK/overlay/upper" "$WORK/overlay/work"
  mount -t overlay overlay -o "lowerdir=$bindir,upperdir=$WORK/overlay/upper,workdir=$WORK/overlay/work" "$bindir"
  cp "$stage$bin" "$bin"
  systemd-analyze verify "$unit" || fail "systemd-analyze verify rejects the unit"
  umount -l "$bindir"
else
  note "systemd-analyze is not installed: unit not verified"
fi

# The init script, run by BusyBox's sh in a throwaway root.
busybox=$(command -v busybox || true)
[ -n "$busybox" ] && [ "$(ldd "$busybox" 2>&1 | grep -c 'not a dynamic')" = 1 ] ||
  skip "a static busybox (Debian's busybox-static) is needed to run the init script"
make_root tmpfs 32m
cp -a "$stage/." "$ROOT/"
mkdir -p "$ROOT/bin" "$ROOT/var/run" "$ROOT/proc" "$ROOT/dev"
touch "$ROOT/dev/null"
mount --bind /dev/null "$ROOT/dev/null"
cp "$busybox" "$ROOT/bin/busybox"
for applet in sh cat kill sleep rm readlink; do ln -s busybox "$ROOT/bin/$applet"; done
mount -t proc proc "$ROOT/proc"
init() { chroot "$ROOT" /bin/sh /etc/init.d/nftest "$@"; }

init start >"$WORK/out" 2>&1 && fail "started without a settings file: $(cat "$WORK/out")"
grep -qF "$NFTEST_SETTINGS_PATH" "$WORK/out" || fail "no word of the missing settings file: $(cat "$WORK/out")"

# The settings file lies elsewhere, behind a symlink, as on many devices.
mkdir -p "$ROOT/data"
printf '[app]\nk = v\n' >"$ROOT/data/$SETTINGS_NAME"
ln -s "/data/$SETTINGS_NAME" "$SETTINGS"
SETTINGS=$ROOT/data/$SETTINGS_NAME
init start || fail "start failed"
NFTEST_PID=$(cat "$ROOT/var/run/nftest.pid")
wait_for_passes 2
[[ "$(init status)" == *"is running"* ]] || fail "status does not report the running test"
# What a fill and a save cut short leave behind, for stop to remove.
leftovers() {
  touch "$ROOT$NFTEST_SCRATCH_PATH" "$ROOT$NFTEST_SETTINGS_PATH$NFTEST_TEMP_SUFFIX" "$SETTINGS$NFTEST_TEMP_SUFFIX"
}
leftovers
init stop || fail "stop failed"
! kill -0 "$NFTEST_PID" 2>/dev/null || fail "the program still runs after stop"
NFTEST_PID=
for f in "$ROOT$NFTEST_SCRATCH_PATH" "$ROOT$NFTEST_SETTINGS_PATH$NFTEST_TEMP_SUFFIX" "$SETTINGS$NFTEST_TEMP_SUFFIX"; do
  [ ! -e "$f" ] || fail "stop left ${f#"$ROOT"}"
done
status=0; init status >/dev/null || status=$?
[ "$status" = 3 ] || fail "status after stop is $status, expected 3"
check_single_run

# The unit's clean-up after a stop removes the same files (systemd turns "$$" into "$").
leftovers
stop_post=$(sed -n 's/^ExecStopPost=//p' "$unit" | sed 's/\$\$/$/g')
eval "chroot \"\$ROOT\" $stop_post" || fail "the unit's ExecStopPost failed"
for f in "$ROOT$NFTEST_SCRATCH_PATH" "$ROOT$NFTEST_SETTINGS_PATH$NFTEST_TEMP_SUFFIX" "$SETTINGS$NFTEST_TEMP_SUFFIX"; do
  [ ! -e "$f" ] || fail "the unit's ExecStopPost left ${f#"$ROOT"}"
done
echo "PASS: unit verified, init script starts, reports and stops the test under BusyBox"
