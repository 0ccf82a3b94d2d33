#!/bin/bash
# The watcher of a rack (deploy/metrics) as `cmake --install` puts it in
# place: the units not enabled, the service running the installed script
# with the installed settings (systemd-analyze verify, where it and root
# are there); the script, run by the system's sh on two racks (a rack of
# BOARD.ini beside BOARD.console, tests/rack/make_rack.py, and a folder per
# board of captured consoles), writes nftest.prom into its directory only
# by renaming a synced temporary file of that directory over it, then syncs
# the directory (seen in strace's trace); not again before its interval;
# nothing where the reader fails; an empty file for a rack of no board.
# Skipped (77) without strace.
# Usage: tests/metrics/watcher.sh NFTEST_REPORT SOURCE_DIR BUILD_DIR
set -euo pipefail
report=$1 source=$2 build=$3
command -v strace >/dev/null || { echo "SKIPPED: strace is not installed"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

DESTDIR=$work/stage cmake --install "$build" >/dev/null
stage=$work/stage
service=$stage/usr/lib/systemd/system/nftest-metrics.service
timer=$stage/usr/lib/systemd/system/nftest-metrics.timer
[ -f "$service" ] && [ -f "$timer" ] || fail "install did not put nftest-metrics.service and .timer in place"
[ -z "$(find "$stage" -path '*.wants*')" ] || fail "a unit is enabled on install"
read -r script conf <<<"$(sed -n 's/^ExecStart=//p' "$service")"
[ -x "$stage$script" ] || fail "ExecStart=$script is not the installed script"
[ -f "$stage$conf" ] || fail "the service's settings $conf are not installed"
grep -q "^DIRECTORY=/var/lib/prometheus/node-exporter$" "$stage$conf" || fail "the settings' default directory is not node_exporter's"
sh -n "$stage$script" || fail "sh -n rejects the script"
if command -v systemd-analyze >/dev/null && [ "$(id -u)" = 0 ] && command -v unshare >/dev/null; then
  mkdir "$work/overlay"
  # verify checks that ExecStart exists: the script at its installed path,
  # in an overlay of the nearest folder above it, in a mount namespace of its own.
  unshare -m bash -c 'set -e; dir=$(dirname "$2"); top=$dir
    while [ ! -d "$top" ]; do top=$(dirname "$top"); done
    mount -t tmpfs verify "$5"; mkdir "$5/upper" "$5/work"
    mount -t overlay overlay -o "lowerdir=$top,upperdir=$5/upper,workdir=$5/work" "$top"
    mkdir -p "$dir"; cp "$1$2" "$2"
    systemd-analyze verify --man=no "$3" "$4"' - "$stage" "$script" "$service" "$timer" "$work/overlay" ||
    fail "systemd-analyze verify rejects the units"
fi

# Two racks: BOARD.ini beside BOARD.console, and a folder per board.
mkdir -p "$work/rack1" "$work/rack2/b1" "$work/rack2/b2" "$work/textfile" "$work/empty"
/usr/bin/python3 "$source/tests/rack/make_rack.py" "$work/rack1"
cp "$source/tests/e2e/captures/lost.console" "$work/rack2/b1/console.log"
cp "$source/tests/e2e/captures/healthy.dmesg" "$work/rack2/b2/console.log"
settings=$work/metrics.conf
sed -e "s|^FOLDERS=.*|FOLDERS=\"$work/rack1 $work/rack2\"|" -e "s|^DIRECTORY=.*|DIRECTORY=$work/textfile|" \
  "$stage$conf" >"$settings"
out=$work/textfile/nftest.prom
run() { NFTEST_REPORT=$report strace -f -y -qq -o "$work/trace" -e trace=openat,rename,renameat,renameat2,fsync \
  sh "$stage$script" "$settings"; }

run || fail "the watcher failed"
[ -s "$out" ] || fail "no $out"
for board in healthy failing lost-saves slow b1 b2; do
  grep -q "^nftest_passes_total{board=\"$board\"" "$out" || fail "no series of board $board in $out"
done
if command -v promtool >/dev/null; then
  promtool check metrics <"$out" || fail "promtool check metrics rejects $out"
fi
# Written under another name in the directory, synced, renamed, the directory synced.
awk -v out="$out" -v dir="$work/textfile" '
  /open(at)?\(.*O_(WRONLY|RDWR)/ && index($0, "\"" out "\"") { print "opened for writing: " $0; bad = 1 }
  /fsync\(/ && index($0, "<" dir "/.nftest.prom.") { synced = 1 }
  /rename(at2?)?\(/ && index($0, "\"" out "\"") { if (!synced) { print "renamed before its sync: " $0; bad = 1 }
                                              if (!index($0, dir "/.nftest.prom.")) { print "renamed from elsewhere: " $0; bad = 1 }
                                              renamed = 1; next }
  renamed && /fsync\(/ && index($0, "<" dir ">") { dirsynced = 1 }
  END { if (!renamed) print "never renamed over " out
        else if (!dirsynced) print "the directory is not synced after the rename"
        exit bad || !renamed || !dirsynced }' "$work/trace" || fail "the watcher's writes (above)"
[ -z "$(find "$work/textfile" -name '.nftest.prom.*')" ] || fail "a temporary file is left"

# Not due: the file stays as it is.
before=$(stat -c '%i %Y' "$out")
sleep 1.1
run || fail "the watcher failed before its interval"
[ "$(stat -c '%i %Y' "$out")" = "$before" ] || fail "rewritten before its interval"

# The reader fails: the old file stays, nothing is left beside it.
sed -i 's/^INTERVAL=.*/INTERVAL=0/' "$settings"
cp "$out" "$work/old.prom"
status=0
NFTEST_REPORT=/bin/false sh "$stage$script" "$settings" 2>"$work/err" || status=$?
[ "$status" = 1 ] || fail "with the reader failing the watcher's status is $status"
cmp -s "$out" "$work/old.prom" || fail "a failing reader changed $out"
[ -z "$(find "$work/textfile" -name '.nftest.prom.*')" ] || fail "a temporary file is left after a failure"

# A rack of no board: an empty exposition.
sed -i "s|^FOLDERS=.*|FOLDERS=$work/empty|" "$settings"
NFTEST_REPORT=$report sh "$stage$script" "$settings" || fail "the watcher failed on an empty rack"
[ -f "$out" ] && [ ! -s "$out" ] || fail "an empty rack's $out is not empty"
echo "PASS: the watcher wrote $(wc -l <"$work/old.prom") lines of two racks by rename, kept them on failure"
