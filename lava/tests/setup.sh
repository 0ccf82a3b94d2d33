#!/bin/bash
# Before the LAVA jobs' tests: lava-run (Debian's lava-dispatcher, installed
# without its service) and lava-server's device-type templates, unpacked in
# the lab's cache. The board's parts are board.setup's.
set -euo pipefail
. "$(dirname "$0")/../../lab/lib/common.sh"
. "$(dirname "$0")/../deps.sh"

# fetch_device_types: lava-server's device-type templates (qemu.jinja2,
# base.jinja2, ...) unpacked in $LAB_CACHE/lava-server, without installing it.
fetch_device_types() {
  local dir=$LAB_CACHE/lava-server
  [ -f "$dir/usr/share/lava-server/device-types/qemu.jinja2" ] && return 0
  mkdir -p "$dir.debs"
  (cd "$dir.debs" && apt_locked apt-get download -qq lava-server) || return 1
  rm -rf "$dir"
  dpkg -x "$dir".debs/lava-server_*.deb "$dir"
  rm -rf "$dir.debs"
}

if ! install_quietly "${LAVA_DISPATCHER_PACKAGES[@]}"; then
  [ "$(id -u)" = 0 ] || skip "lava-dispatcher is missing and installing it needs root"
  fail "installing ${LAVA_DISPATCHER_PACKAGES[*]} failed"
fi
with_cache_lock fetch_device_types || fail "apt-get download lava-server failed"
note "lava-run $(dpkg-query -W -f='${Version}' lava-dispatcher); device types in $LAB_CACHE/lava-server"
