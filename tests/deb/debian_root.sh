# Shared by the package tests: a minimal Debian 12 root file system of a
# foreign architecture (armhf, arm64), with sysvinit as its init system,
# built once with mmdebstrap and cached
# as a tarball beside the lab's downloads, and the emulator that runs its
# programs.
#
# Foreign programs run under Debian's qemu-user-static through binfmt_misc
# entries of this file's own (nftest-deb-ARCH), registered for the caller's
# lifetime and removed afterwards: another user's qemu-arm or qemu-aarch64
# entry (a lab board's, say) is neither needed nor touched. The caller runs
# in a private mount namespace, so a binfmt_misc mount made here disappears
# with it.
#
# Cache: $NFTEST_LAB_CACHE/debian-root/ARCH/rootfs.tar (default
# /var/cache/nftest-lab), rebuilt when missing or when the command that makes
# it changes; one build at a time per architecture.

DEBIAN_ROOT_CACHE=${NFTEST_LAB_CACHE:-/var/cache/nftest-lab}/debian-root

# debian_qemu ARCH: the static emulator's binfmt interpreter for ARCH.
debian_qemu() {
  case "$1" in
    armhf) echo /usr/libexec/qemu-binfmt/arm-binfmt-P ;;
    arm64) echo /usr/libexec/qemu-binfmt/aarch64-binfmt-P ;;
    *) return 1 ;;
  esac
}

# debian_binfmt_usable ARCH: prints why programs of ARCH cannot run here,
# and fails, when they cannot.
debian_binfmt_usable() {
  local qemu
  qemu=$(debian_qemu "$1") || { echo "unknown architecture $1"; return 1; }
  [ -x "$qemu" ] || { echo "qemu-user-static is not installed ($qemu)"; return 1; }
  command -v mmdebstrap >/dev/null || { echo "mmdebstrap is not installed"; return 1; }
}

DEBIAN_BINFMT_ENTRIES=()

# debian_binfmt_register ARCH: registers the emulator for ARCH's ELF files
# (fix-binary, so that it also runs inside a chroot). Fails with a message
# where binfmt_misc cannot be used.
debian_binfmt_register() {
  local arch=$1 name=nftest-deb-$1-$$ magic mask dir=/proc/sys/fs/binfmt_misc
  case "$arch" in
    armhf)
      magic='\x7f\x45\x4c\x46\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x28\x00'
      mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff' ;;
    arm64)
      magic='\x7f\x45\x4c\x46\x02\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\xb7\x00'
      mask='\xff\xff\xff\xff\xff\xff\xff\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff' ;;
  esac
  if [ ! -e "$dir/register" ]; then
    mount -t binfmt_misc binfmt_misc "$dir" 2>/dev/null || { echo "cannot mount binfmt_misc"; return 1; }
  fi
  [ "$(cat "$dir/status")" = enabled ] || { echo "binfmt_misc is disabled on this machine"; return 1; }
  # Entries of runs that were killed before they could remove theirs.
  local entry
  for entry in "$dir"/nftest-deb-*-*; do
    [ -e "$entry" ] && ! kill -0 "${entry##*-}" 2>/dev/null && echo -1 >"$entry"
  done
  echo ":$name:M:0:$magic:$mask:$(debian_qemu "$arch"):PF" >"$dir/register" 2>/dev/null ||
    { echo "cannot register $name with binfmt_misc"; return 1; }
  DEBIAN_BINFMT_ENTRIES+=("$name")
}

# Removes the entries registered by debian_binfmt_register.
debian_binfmt_unregister() {
  local name
  for name in "${DEBIAN_BINFMT_ENTRIES[@]}"; do
    [ ! -e "/proc/sys/fs/binfmt_misc/$name" ] || echo -1 >"/proc/sys/fs/binfmt_misc/$name"
  done
  DEBIAN_BINFMT_ENTRIES=()
}

# debian_root_tarball ARCH: prints the cached root file system tarball of
# ARCH, building it first when it is missing or was made by another command
# (minutes under emulation). Needs the emulator registered.
debian_root_tarball() {
  local arch=$1 dir=$DEBIAN_ROOT_CACHE/$1
  # A board's init system: without one, invoke-rc.d runs no init script.
  # sysvinit, where the init script matters (the systemd board, lab/systemd,
  # runs the unit).
  local cmd=(mmdebstrap --quiet --variant=minbase --architectures="$arch" --include=sysvinit-core bookworm)
  mkdir -p "$dir"
  (
    flock 9
    if [ ! -s "$dir/rootfs.tar" ] || [ "$(cat "$dir/rootfs.cmd" 2>/dev/null)" != "${cmd[*]}" ]; then
      echo "-- building the $arch Debian root (once; cached in $dir)" >&2
      local began=$SECONDS
      rm -f "$dir/rootfs.new.tar"
      "${cmd[@]}" "$dir/rootfs.new.tar" >&2 || { echo "FAIL: mmdebstrap failed" >&2; exit 1; }
      mv "$dir/rootfs.new.tar" "$dir/rootfs.tar"
      echo "${cmd[*]}" >"$dir/rootfs.cmd"
      echo "-- $arch Debian root built in $((SECONDS - began)) s" >&2
    fi
  ) 9>"$dir/lock" || return 1
  echo "$dir/rootfs.tar"
}
