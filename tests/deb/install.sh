#!/bin/bash
# The Debian package on a minimal Debian 12 root of its architecture, as a
# Debian-based board has it (tests/deb/debian_root.sh: cached, programs run
# under qemu-user), with a settings file of other software at its place:
#   install   apt-get installs it; dpkg -L lists the archive's files; it
#             starts nothing and enables nothing, and update-rc.d enables
#             and disables it for boot;
#   run       the installed nftest runs and logs its passes;
#   init      the init script starts, reports and stops it, cleaning up;
#   remove    apt-get remove while it runs stops it, removes its scratch
#             file and a stray save copy, and leaves no file of the package
#             but the init script (a conffile);
#   purge     removes the init script, its runlevel links and the link of
#             "systemctl enable"; the settings file stays byte for byte;
#   upgrade   from an older version (an extra file, another init script)
#             while it runs: stops it, leaves nothing of the older version.
# The Debian root is the lower layer of an overlay whose upper layer is a
# small tmpfs, so that "/" of every step, and so each fill, is that tmpfs:
# the cached root and the machine's root are never filled.
# Usage: install.sh ARCH DIST_DIR BUILD_DIR
#   DIST_DIR   where scripts/build-release.sh left nftest_VERSION_ARCH.deb
#              and nftest-VERSION-ARCH.tar.gz
#   BUILD_DIR  a build tree (its deploy/debian/ makes the older package)
# Environment: as tests/e2e/lib.sh (NFTEST_BIN: the build of ARCH).
arch=${1:?usage: install.sh ARCH DIST_DIR BUILD_DIR}
dist=${2:?usage: install.sh ARCH DIST_DIR BUILD_DIR}
build=${3:?usage: install.sh ARCH DIST_DIR BUILD_DIR}
. "$(dirname "$0")/../e2e/lib.sh"
. "$(dirname "$0")/debian_root.sh"

reason=$(debian_binfmt_usable "$arch") || skip "$reason"
deb=$dist/nftest_${NFTEST_VERSION}_$arch.deb
archive=$dist/nftest-$NFTEST_VERSION-$arch.tar.gz
[ -f "$deb" ] && [ -f "$archive" ] || skip "no $deb or $archive (scripts/build-release.sh builds them)"
trap 'cleanup; debian_binfmt_unregister' EXIT
debian_binfmt_register "$arch" >"$WORK/binfmt" || skip "$(cat "$WORK/binfmt")"
tarball=$(debian_root_tarball "$arch") || fail "no Debian root for $arch"

began=$SECONDS
lower=$WORK/debian
mkdir -p "$lower" "$WORK/upper"
tar -xpf "$tarball" -C "$lower" --numeric-owner
# A package file needs no package lists, and apt's caches of them would
# fill the small upper layer.
rm -rf "$lower"/var/lib/apt/lists/* "$lower"/var/cache/apt/*.bin
mount -t tmpfs -o size=64m,mode=0755 nftest-upper "$WORK/upper"
mkdir "$WORK/upper/upper" "$WORK/upper/work"
mount -t overlay nftest-debian -o "lowerdir=$lower,upperdir=$WORK/upper/upper,workdir=$WORK/upper/work" "$ROOT" ||
  skip "cannot mount an overlay file system"
mount -t proc proc "$ROOT/proc"
mount --bind /dev/null "$ROOT/dev/null"
note "Debian root of $arch ready in $((SECONDS - began)) s"

# in_debian COMMAND...: runs COMMAND in the Debian root, as a shell there would.
in_debian() {
  chroot "$ROOT" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C DEBIAN_FRONTEND=noninteractive "$@"
}
# apt STEP ARGS...: apt-get ARGS in the Debian root; fails the test, with its output, when it fails.
apt() {
  local step=$1
  shift
  local t=$SECONDS
  in_debian apt-get -y -q -o Dpkg::Use-Pty=0 "$@" >"$WORK/apt.$step" 2>&1 ||
    fail "apt-get $* failed: $(tail -n 20 "$WORK/apt.$step")"
  note "$step: apt-get $* took $((SECONDS - t)) s"
}
package_status() { in_debian dpkg-query -W -f='${Status} ${Version}' nftest 2>/dev/null || true; }

# The archive's files, as the device's paths: the one list of the release.
mkdir "$WORK/archive"
tar xzf "$archive" -C "$WORK/archive"
(cd "$WORK/archive" && find . -type f | sed 's|^\.||' | sort) >"$WORK/files"
# installed_files: the package's files as dpkg lists them (directories aside).
installed_files() {
  local path
  in_debian dpkg -L nftest | while read -r path; do [ -d "$ROOT$path" ] || echo "$path"; done | sort
}
check_installed_as_archive() {
  installed_files >"$WORK/listed"
  diff -u "$WORK/files" "$WORK/listed" >"$WORK/diff" || fail "$1: dpkg -L nftest lists other files: $(cat "$WORK/diff")"
  local file
  while read -r file; do
    cmp -s "$WORK/archive$file" "$ROOT$file" || fail "$1: $file is not the archive's"
  done <"$WORK/files"
}
no_program_in_root() {
  local p
  for p in /proc/[0-9]*; do
    ! in_root "$p" || fail "$1: a process runs in the root: $(tr '\0' ' ' <"$p/cmdline")"
  done
}
# The links that would start the test at boot: S links of the init script,
# the unit's link in a .wants directory.
enabling_links() {
  find "$ROOT"/etc/rc?.d -name 'S[0-9][0-9]nftest' 2>/dev/null
  find "$ROOT"/etc/systemd/system -path '*.wants/nftest.service' 2>/dev/null
  return 0
}
# What a fill or a save cut short leaves, for a stop to remove.
leftovers() { touch "$SCRATCH" "$SETTINGS$NFTEST_TEMP_SUFFIX"; }
check_no_leftovers() {
  local f
  for f in "$SCRATCH" "$SETTINGS$NFTEST_TEMP_SUFFIX"; do
    [ ! -e "$f" ] || fail "$1 left ${f#"$ROOT"}"
  done
  # /var/run is a symlink to /run, which only the root resolves.
  ! in_debian test -e /var/run/nftest.pid || fail "$1 left /var/run/nftest.pid"
}
# The settings file as installed on the device, and checks on it.
make_settings 3 4 >"$WORK/settings"
reset_settings() { cp "$WORK/settings" "$SETTINGS"; }
check_other_sections() {
  cmp -s -n "$(stat -c %s "$WORK/settings")" "$WORK/settings" "$SETTINGS" ||
    fail "$1: the settings file's other sections changed"
}
# pause_with_room: stops the test (SIGSTOP) at a moment when "/" has room
# for dpkg's records. While a fill holds the root full, apt-get and dpkg
# fail with ENOSPC before the package's prerm can stop the test: an owner
# stops it first, or happens on such a moment.
pause_with_room() {
  local tries=0
  until signal_programs_in_root STOP; [ $(($(stat -f -c '%a * %S' "$ROOT") / 1048576)) -ge 24 ]; do
    signal_programs_in_root CONT
    tries=$((tries + 1))
    [ "$tries" -lt 200 ] || fail "the root never had 24 MiB free at 200 pauses"
    sleep 0.05
  done
}
# gone PID: that process has ended (a zombie not yet reaped by whichever
# process adopted it counts as ended).
gone() { [ ! -e "/proc/$1/stat" ] || [ "$(sed 's/.*) //' "/proc/$1/stat" | cut -d' ' -f1)" = Z ]; }
# check_stopped WHAT: the test that NFTEST_PID names has ended, within the
# moment a killed emulator takes to go.
check_stopped() {
  local tries=0
  until gone "$NFTEST_PID"; do
    tries=$((tries + 1))
    [ "$tries" -lt 50 ] || fail "$1: the test still runs"
    sleep 0.1
  done
  NFTEST_PID=
}
init() { in_debian /etc/init.d/nftest "$@"; }
# start_by_init: the init script starts the test; NFTEST_PID is its pid.
start_by_init() {
  init start >"$WORK/init.out" 2>&1 || fail "init script start failed: $(cat "$WORK/init.out")"
  NFTEST_PID=$(in_debian cat /var/run/nftest.pid)
}

reset_settings

# install: apt-get on the package file; dpkg knows every file; nothing runs.
cp "$deb" "$ROOT/tmp/"
apt install install "/tmp/${deb##*/}"
[ "$(package_status)" = "install ok installed $NFTEST_VERSION" ] || fail "install: dpkg says: $(package_status)"
check_installed_as_archive install
no_program_in_root install
[ -z "$(enabling_links)" ] || fail "install enabled the test: $(enabling_links)"
[ -n "$(find "$ROOT"/etc/rc?.d -name 'K[0-9][0-9]nftest')" ] || fail "install did not register the init script (stop links)"
cmp -s "$WORK/settings" "$SETTINGS" || fail "install changed the settings file"
[ ! -e "$SCRATCH" ] || fail "install left a scratch file"
# The owner's enabling, as the README gives it for a board without systemd, and back.
in_debian update-rc.d nftest enable >/dev/null 2>&1 || fail "update-rc.d nftest enable failed"
# S links in runlevels 2 to 5, and the unit's link, which update-rc.d makes too.
[ "$(enabling_links | wc -l)" = 5 ] || fail "update-rc.d nftest enable made these links: $(enabling_links)"
in_debian update-rc.d nftest disable >/dev/null 2>&1 || fail "update-rc.d nftest disable failed"
[ -z "$(enabling_links)" ] || fail "update-rc.d nftest disable left $(enabling_links)"

# run: the installed binary, "/" being the small upper layer.
t=$SECONDS
chroot "$ROOT" /usr/bin/nftest </dev/null >"$WORK/stdout" 2>"$WORK/stderr" &
NFTEST_PID=$!
wait_for_passes 2
stop_nftest
check_single_run
check_other_sections run
note "run: 2 passes of the installed nftest in $((SECONDS - t)) s"

# init: start, status, stop and its clean-up.
reset_settings
start_by_init
wait_for_passes 2
[[ "$(init status)" == *"is running"* ]] || fail "init: status does not report the running test"
leftovers
init stop >"$WORK/init.out" 2>&1 || fail "init script stop failed: $(cat "$WORK/init.out")"
check_stopped "init stop"
check_no_leftovers "init stop"
status=0; init status >/dev/null || status=$?
[ "$status" = 3 ] || fail "init: status after stop is $status, expected 3"
check_single_run
check_other_sections init

# remove: while the test runs, with a save's stray copy beside the settings file.
reset_settings
start_by_init
wait_for_passes 1
pause_with_room
touch "$SETTINGS$NFTEST_TEMP_SUFFIX"
apt remove remove nftest
check_stopped remove
no_program_in_root remove
check_no_leftovers remove
[ "$(package_status)" = "deinstall ok config-files $NFTEST_VERSION" ] || fail "remove: dpkg says: $(package_status)"
while read -r file; do
  case "$file" in
    /etc/*) cmp -s "$WORK/archive$file" "$ROOT$file" || fail "remove: the conffile $file is gone or changed" ;;
    *) [ ! -e "$ROOT$file" ] || fail "remove left $file" ;;
  esac
done <"$WORK/files"
check_single_run
check_other_sections remove

# purge: the conffile, its runlevel links and the owner's enable link go; the settings file stays.
cp "$SETTINGS" "$WORK/settings.removed"
mkdir -p "$ROOT/etc/systemd/system/multi-user.target.wants"
ln -s /usr/lib/systemd/system/nftest.service "$ROOT/etc/systemd/system/multi-user.target.wants/nftest.service"
apt purge purge nftest
[ -z "$(package_status)" ] || [[ "$(package_status)" == "unknown ok not-installed"* ]] || fail "purge: dpkg says: $(package_status)"
while read -r file; do
  [ ! -e "$ROOT$file" ] || fail "purge left $file"
done <"$WORK/files"
leftover_links=$(find "$ROOT/etc" -name '*nftest*' \( -type l -o -name '*.dpkg-*' \))
[ -z "$leftover_links" ] || fail "purge left $leftover_links"
cmp -s "$WORK/settings.removed" "$SETTINGS" || fail "remove or purge changed the settings file"

# upgrade: from an older version with one more file and another init script, while it runs.
old=$WORK/old
mkdir "$old"
cp -a "$WORK/archive/." "$old/"
echo "notes of an older release" >"$old/usr/share/doc/nftest/NEWS.old"
echo "# an older release's script" >>"$old/etc/init.d/nftest"
bash "$(dirname "$0")/../../deploy/debian/build-deb.sh" "$old" "$build" 0.9.0 "$arch" "$ROOT/tmp/nftest_0.9.0_$arch.deb"
apt install-old install "/tmp/nftest_0.9.0_$arch.deb"
[ "$(package_status)" = "install ok installed 0.9.0" ] || fail "upgrade: dpkg says, for the older package: $(package_status)"
reset_settings
start_by_init
wait_for_passes 1
pause_with_room
apt upgrade install "/tmp/${deb##*/}"
[ "$(package_status)" = "install ok installed $NFTEST_VERSION" ] || fail "upgrade: dpkg says: $(package_status)"
check_stopped upgrade
no_program_in_root upgrade
check_no_leftovers upgrade
check_installed_as_archive upgrade
stale=$(find "$ROOT/etc" "$ROOT/usr" \( -name 'NEWS.old' -o -name '*.dpkg-*' \) -print)
[ -z "$stale" ] || fail "upgrade left $stale"
[ -z "$(enabling_links)" ] || fail "upgrade enabled the test: $(enabling_links)"
check_single_run
check_other_sections upgrade
echo "PASS: $arch package installed, run, started and stopped, removed while running, purged and upgraded on Debian 12 in $((SECONDS - began)) s"
