# The host's packages that a board needs, installed from Debian's archive.

LAB_HOST_PACKAGES=(qemu-system-arm qemu-system-x86 e2fsprogs f2fs-tools btrfs-progs cpio kmod
  gzip util-linux g++-arm-linux-gnueabihf g++-aarch64-linux-gnu picocom)

# Installs what is missing; the foreign architectures make apt-get download
# find the boards' kernels and static tools.
install_host_packages() {
  local missing=() p
  for p in "${LAB_HOST_PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  local arch need_update=
  for arch in armhf arm64; do
    dpkg --print-foreign-architectures | grep -qx "$arch" || { as_root "$REPO_DIR/scripts/apt-locked" dpkg --add-architecture "$arch"; need_update=1; }
  done
  if [ -n "$need_update" ] || [ ${#missing[@]} -gt 0 ]; then
    apt_get update -qq
  fi
  if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    apt_get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
  fi
}

# qemu_binary ARCH: the system emulator of a board of ARCH.
qemu_binary() { if [ "$1" = armhf ]; then echo qemu-system-arm; else echo qemu-system-aarch64; fi; }

# Skips unless the emulator of ARCH is installed and offers TCG, the
# emulation that runs without hardware virtualisation.
require_qemu() {
  local qemu
  qemu=$(qemu_binary "$1")
  command -v "$qemu" >/dev/null || skip "$qemu is not installed (Debian's qemu-system-arm)"
  "$qemu" -accel help 2>/dev/null | grep -qx tcg || skip "$qemu offers no TCG emulation"
}
