#!/bin/bash
# The board's machine (qemu_command) starts with qemu-system-arm alone, as
# Debian installs it without its recommends: no ipxe-qemu, whose boot ROMs
# a default NIC would need (qemu ends at once: failed to find romfile). Each
# architecture's machine runs, in a private mount namespace where the ROMs'
# directory is hidden, a dummy kernel for 3 s; it must still run then.
set -euo pipefail
. "$(dirname "$0")/../lib/common.sh"
. "$LAB_DIR/lib/deps.sh"
. "$LAB_DIR/lib/qemu.sh"
[ "$(id -u)" = 0 ] || skip "hiding the ROMs needs a mount namespace, which needs root"
unshare --mount --propagation private true 2>/dev/null || skip "cannot create a mount namespace"
work=$(mktemp -d /tmp/nftest-machine-starts.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir "$work/empty"
head -c 4096 /dev/zero >"$work/kernel"
head -c 512 /dev/zero >"$work/initrd"
truncate -s 1M "$work/disk.img"

for arch in armhf arm64; do
  require_qemu "$arch"
  qemu_command "$arch" 64 "$work/kernel" "$work/initrd" "$work/disk.img"
  status=0
  unshare --mount --propagation private bash -c '
    for dir in /usr/lib/ipxe /usr/share/ipxe; do [ ! -d "$dir" ] || mount --bind "$0" "$dir"; done
    shift
    exec timeout 3 "$@"' "$work/empty" -- "${QEMU_CMD[@]}" -display none -monitor none \
    -serial "file:$work/console" </dev/null >"$work/qemu.out" 2>&1 || status=$?
  [ "$status" = 124 ] || fail "$arch: the machine ended at once (status $status): $(head -c 500 "$work/qemu.out")"
done
echo "PASS: both machines start without ipxe-qemu's ROMs"
