# A board's kernel, modules and static tools: Debian 12's own packages for
# the board's architecture, downloaded with apt-get download and unpacked
# into the cache, $LAB_CACHE/ARCH:
#   vmlinuz        the kernel
#   root/          the unpacked packages (lib/modules/VERSION with modules.dep)
#   busybox        the static busybox
#   kernel-version the modules' directory name
# mtd-utils (armhf only: arm64's kernel has no nandsim) lands in root/ too.

# kernel_flavour ARCH: the flavour of Debian's kernel package for ARCH.
kernel_flavour() { if [ "$1" = armhf ]; then echo armmp; else echo "$1"; fi; }

# The packages of a board of ARCH, the kernel's ABI as the meta package has
# it. apt-cache names a dependency of a foreign architecture with its ":ARCH"
# and one of the host's own architecture without it.
board_packages() {
  local arch=$1 flavour abi
  flavour=$(kernel_flavour "$arch")
  abi=$(apt_locked apt-cache depends "linux-image-$flavour:$arch" 2>/dev/null |
    sed -n "s/^ *Depends: linux-image-\([0-9][^:]*-$flavour\)\(:$arch\)\{0,1\}\$/\1/p" | head -n 1)
  [ -n "$abi" ] || fail "apt knows no linux-image-$flavour:$arch (is $arch added with dpkg --add-architecture?)"
  echo "linux-image-$abi:$arch busybox-static:$arch"
  [ "$arch" = armhf ] && echo "mtd-utils:$arch"
  return 0
}

fetch_board_parts_locked() {
  local arch=$1 dir=$LAB_CACHE/$1
  [ -f "$dir/ready" ] && return 0
  rm -rf "$dir"
  mkdir -p "$dir/debs" "$dir/root"
  local packages
  packages=$(board_packages "$arch" | tr '\n' ' ')
  note "downloading $packages"
  # shellcheck disable=SC2086
  (cd "$dir/debs" && apt_locked apt-get download -qq $packages) || fail "apt-get download $packages failed"
  local deb
  for deb in "$dir"/debs/*.deb; do dpkg -x "$deb" "$dir/root"; done
  local version
  version=$(ls "$dir/root/lib/modules")
  [ "$(echo "$version" | wc -w)" = 1 ] || fail "not one kernel in $dir/root/lib/modules: $version"
  # Debian generates modules.dep on install; an unpacked package has none.
  depmod -b "$dir/root" "$version"
  cp "$dir/root/boot/vmlinuz-$version" "$dir/vmlinuz"
  cp "$dir/root/bin/busybox" "$dir/busybox"
  echo "$version" >"$dir/kernel-version"
  touch "$dir/ready"
}

# fetch_board_parts ARCH: fills the cache for ARCH, once. amd64 is the
# systemd board's other architecture.
fetch_board_parts() {
  [ "$1" = amd64 ] || check_arch "$1"
  [ -f "$LAB_CACHE/$1/ready" ] || with_cache_lock fetch_board_parts_locked "$1"
}
