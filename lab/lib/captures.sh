# The console's captures on a busybox board (lab/tests/captures.sh, after
# lib/board.sh): util-linux's dmesg of the board's architecture, Debian's
# own binary with the libraries it links (libtinfo from Debian's package,
# the loader and libc from the cross toolchain's copy of Debian's glibc), in
# place of busybox's dmesg, which has no -T, -x or --color.

# The triplet of ARCH's libraries and its loader.
capture_triplet() { if [ "$1" = armhf ]; then echo arm-linux-gnueabihf; else echo aarch64-linux-gnu; fi; }
capture_loader() { if [ "$1" = armhf ]; then echo ld-linux-armhf.so.3; else echo ld-linux-aarch64.so.1; fi; }

fetch_util_linux_locked() {
  local dir=$LAB_CACHE/$1/util-linux
  [ -f "$dir/ready" ] && return 0
  rm -rf "$dir"
  mkdir -p "$dir/debs" "$dir/root"
  note "downloading util-linux:$1 libtinfo6:$1"
  (cd "$dir/debs" && apt_locked apt-get download -qq "util-linux:$1" "libtinfo6:$1") ||
    fail "apt-get download util-linux:$1 libtinfo6:$1 failed"
  local deb
  for deb in "$dir"/debs/*.deb; do dpkg -x "$deb" "$dir/root"; done
  [ -x "$dir/root/bin/dmesg" ] || fail "util-linux:$1 has no /bin/dmesg"
  touch "$dir/ready"
}

# util_linux_dmesg_root ARCH DIR: a tree for BOARD_ROOT_EXTRA with
# util-linux's /bin/dmesg and what it links, in the board's /lib (the
# loader's own directory, searched by default).
util_linux_dmesg_root() {
  local arch=$1 dir=$2 triplet loader cross
  [ -f "$LAB_CACHE/$arch/util-linux/ready" ] || with_cache_lock fetch_util_linux_locked "$arch"
  triplet=$(capture_triplet "$arch") loader=$(capture_loader "$arch") cross=/usr/$(capture_triplet "$arch")/lib
  [ -f "$cross/$loader" ] || fail "no $cross/$loader (the cross toolchain, g++-$triplet)"
  mkdir -p "$dir/bin" "$dir/lib"
  install -m 0755 "$LAB_CACHE/$arch/util-linux/root/bin/dmesg" "$dir/bin/dmesg"
  cp -L "$LAB_CACHE/$arch/util-linux/root/lib/$triplet/libtinfo.so.6" "$dir/lib/"
  cp -L "$cross/$loader" "$cross/libc.so.6" "$dir/lib/"
}
