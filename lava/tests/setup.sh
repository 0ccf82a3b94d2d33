#!/bin/bash
# Before the LAVA jobs' tests: lava-run (Debian's lava-dispatcher, installed
# without its service) and lava-server's device-type templates, unpacked in
# the lab's cache. The board's parts are board.setup's.
set -euo pipefail
. "$(dirname "$0")/../deps.sh"
if ! install_quietly "${LAVA_DISPATCHER_PACKAGES[@]}"; then
  [ "$(id -u)" = 0 ] || skip "lava-dispatcher is missing and installing it needs root"
  fail "installing ${LAVA_DISPATCHER_PACKAGES[*]} failed"
fi
with_cache_lock fetch_device_types || fail "apt-get download lava-server failed"
note "lava-run $(dpkg-query -W -f='${Version}' lava-dispatcher); device types in $LAB_CACHE/lava-server"
