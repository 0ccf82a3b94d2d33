# The board's machine: qemu's "virt" board with a Cortex-A15 (armhf) or a
# Cortex-A53 (arm64), TCG emulation, the disk on virtio-blk over MMIO with
# qemu's writeback cache (a SIGKILL of qemu loses the guest's page cache,
# as a power cut does, and keeps what the guest submitted). One CPU: under
# TCG a second one makes every module load and page-table change crawl.

# The kernel's console log level: 4 shows errors and warnings; 7 also the
# info lines (nftest's line per save), with printk.devkmsg=on so that the
# kernel does not rate-limit what a program writes to /dev/kmsg.
QEMU_KERNEL_LOG="loglevel=4"

. "$(dirname "${BASH_SOURCE[0]}")/nbdkit.sh"

# The kind of disk qemu_command gives the board: virtio (virtio-blk over
# MMIO) or sd (an SD card, "QEMU!", on a PCI SD host controller; the board
# without the high memory map, whose PCI window a 32-bit board cannot reach).
QEMU_DISK=virtio

# qemu_command ARCH RAM_MIB KERNEL INITRD [IMAGE [SOCKET]]: sets the array
# QEMU_CMD. With SOCKET the disk is the NBD drive there (IMAGE served by
# nbdkit, lib/nbdkit.sh), else the file IMAGE, as QEMU_DISK says.
qemu_command() {
  local arch=$1 ram=$2 kernel=$3 initrd=$4 image=${5:-} socket=${6:-} machine=virt
  [ "$QEMU_DISK" != sd ] || machine=virt,highmem=off
  if [ "$arch" = armhf ]; then
    QEMU_CMD=(qemu-system-arm -M "$machine" -cpu cortex-a15)
  else
    # Not "-cpu max": emulating its pointer authentication costs seconds of boot.
    QEMU_CMD=(qemu-system-aarch64 -M "$machine" -cpu cortex-a53)
  fi
  # No network: without -nic none the board gets qemu's default NIC, whose
  # boot ROM (efi-virtio.rom) is in ipxe-qemu, which a qemu-system-arm
  # installed without its recommends lacks; qemu then ends at once.
  QEMU_CMD+=(-accel tcg -smp 1 -m "$ram" -no-reboot -nic none
    -kernel "$kernel" -initrd "$initrd" -append "console=ttyAMA0 $QEMU_KERNEL_LOG panic=-1")
  if [ -n "$socket" ]; then
    QEMU_CMD+=(-drive "if=none,id=disk,cache=writeback,$(nbdkit_drive "$socket")"
      -device virtio-blk-device,drive=disk)
  elif [ -n "$image" ] && [ "$QEMU_DISK" = sd ]; then
    QEMU_CMD+=(-device sdhci-pci -drive "if=none,id=card0,format=raw,cache=writeback,file=$image"
      -device sd-card,drive=card0)
  elif [ -n "$image" ]; then
    QEMU_CMD+=(-drive "if=none,id=disk,format=raw,cache=writeback,file=$image"
      -device virtio-blk-device,drive=disk)
  fi
}

# The eMMC's server, where nbdkit serves it (set by prepare_board): the
# image and the socket (empty: none), the filter chain BOARD_NBDKIT_CHAIN.
BOARD_NBDKIT_IMAGE= BOARD_NBDKIT_SOCKET= BOARD_NBDKIT_CHAIN=${BOARD_NBDKIT_CHAIN:-}

# board_start CONSOLE_LOG: starts QEMU_CMD in the background (first the
# eMMC's nbdkit, where it has one), its console in CONSOLE_LOG and qemu's
# own output in CONSOLE_LOG.qemu, and sets BOARD_PID, BOARD_CONSOLE and
# BOARD_STATUS (empty while it runs).
board_start() {
  BOARD_CONSOLE=$1 BOARD_STATUS=
  [ -z "$BOARD_NBDKIT_SOCKET" ] || nbdkit_start "$BOARD_NBDKIT_IMAGE" "$BOARD_NBDKIT_SOCKET" "$BOARD_NBDKIT_CHAIN"
  "${QEMU_CMD[@]}" -display none -monitor none -serial "file:$1" </dev/null >"$1.qemu" 2>&1 &
  BOARD_PID=$!
}

# board_cut: the power cut, SIGKILL of the machine and of its eMMC's
# nbdkit, both in one kill. The kill and the waits follow each other with
# no process started between them: once reaped, a pid may be another
# process's.
board_cut() {
  [ -n "$BOARD_PID" ] || [ -n "${NBDKIT_PID:-}" ] || return 0
  kill -KILL $BOARD_PID ${NBDKIT_PID:-} 2>/dev/null || true
  [ -z "$BOARD_PID" ] || wait "$BOARD_PID" 2>/dev/null || true
  [ -z "${NBDKIT_PID:-}" ] || wait "$NBDKIT_PID" 2>/dev/null || true
  BOARD_PID= NBDKIT_PID=
  BOARD_STATUS="killed by the lab" NBDKIT_STATUS="killed by the lab"
}

# board_running: whether qemu still runs; once it has ended, reaps it, sets
# BOARD_STATUS to its exit status (127: already reaped, status lost) and
# stops the eMMC's nbdkit.
board_running() {
  [ -n "$BOARD_PID" ] || return 1
  kill -0 "$BOARD_PID" 2>/dev/null && return 0
  local status=0
  wait "$BOARD_PID" 2>/dev/null || status=$?
  BOARD_PID= BOARD_STATUS="exit status $status"
  nbdkit_stop
  return 1
}

# board_evidence: what the last boot left to explain a failure, on stderr:
# qemu's exit status and the last lines of its own output and of the console.
board_evidence() {
  [ -n "${BOARD_CONSOLE:-}" ] || return 0
  {
    echo "--- qemu: ${BOARD_STATUS:-still running}; its own output, last lines (${BOARD_CONSOLE##*/}.qemu):"
    tail -n 15 "$BOARD_CONSOLE.qemu" 2>/dev/null || echo "(none)"
    echo "--- the console, last lines (${BOARD_CONSOLE##*/}):"
    tr -d '\r' <"$BOARD_CONSOLE" 2>/dev/null | tail -n 25 || echo "(none)"
    echo "---"
  } >&2
}

# wait_console LOG PATTERN SECONDS: waits until a line of the console matches
# the extended regular expression PATTERN; fails when the board stops or
# reports a failed boot first, or SECONDS pass.
wait_console() {
  local log=$1 pattern=$2 limit=$3 start=$SECONDS
  until grep -qE -- "$pattern" "$log" 2>/dev/null; do
    if grep -q '^lab: boot failed' "$log" 2>/dev/null; then
      fail "$(grep -m1 '^lab: boot failed' "$log")"
    fi
    board_running || { grep -qE -- "$pattern" "$log" && return 0; fail "the board stopped before '$pattern' on its console (waited $((SECONDS - start))s of ${limit}s)"; }
    [ $((SECONDS - start)) -lt "$limit" ] || fail "no '$pattern' on the console after ${limit}s (the board still ran)"
    sleep 0.1
  done
}

# wait_board_off SECONDS: waits for the board to power itself off.
wait_board_off() {
  local limit=$1 start=$SECONDS
  while board_running; do
    [ $((SECONDS - start)) -lt "$limit" ] || { board_cut; fail "the board did not power itself off within ${limit}s"; }
    sleep 0.2
  done
}
