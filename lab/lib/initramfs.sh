# The board's initramfs: static busybox, the guest's /init, the modules of
# the medium with their dependencies (in /lib/modules, loaded in the order of
# /modules.order), for raw NAND the tools that make a UBI volume, and for a
# device-mapper table (DM) the tool that sets it. It is rebuilt for every
# boot; it takes well under a second.

# medium_modules MEDIUM FS: the modules /init loads, in order.
medium_modules() {
  case "$1:$2" in
    emmc:ext4 | emmc:ext2) echo virtio_mmio virtio_blk crc32c_generic ext4 ;;
    # The MMC core and mmc_block are built into Debian's kernels: the PCI SD host alone.
    sd:ext4 | sd:ext2) echo sdhci-pci crc32c_generic ext4 ;;
    emmc:f2fs) echo virtio_mmio virtio_blk crc32_generic f2fs ;;
    emmc:btrfs) echo virtio_mmio virtio_blk crc32c_generic btrfs ;;
    nand:*) echo deflate zstd ;; # UBIFS's compressors; nandsim, ubi and ubifs follow
    ram:*) echo ;;
    *) fail "no file system $2 on medium $1" ;;
  esac
}

# module_load_order MODDIR NAME...: the paths (relative to MODDIR) of the
# modules NAME and of everything they depend on, per modules.dep, in an
# order that insmod can load them one by one.
module_load_order() {
  local moddir=$1
  shift
  awk -v names="$*" '
    function base(path) { sub(".*/", "", path); sub("\\.ko$", "", path); gsub("-", "_", path); return path }
    { path = $1; sub(":$", "", path); deps[base(path)] = $0 }
    END {
      n = split(names, want, " ")
      for (i = 1; i <= n; i++) {
        w = want[i]; gsub("-", "_", w)
        if (!(w in deps)) { print "missing module " w > "/dev/stderr"; exit 1 }
        m = split(deps[w], part, " "); sub(":$", "", part[1])
        for (j = m; j >= 2; j--) if (!(part[j] in seen)) { seen[part[j]] = 1; print part[j] }
        if (!(part[1] in seen)) { seen[part[1]] = 1; print part[1] }
      }
    }
  ' "$moddir/modules.dep"
}

# copy_unsigned MODULE OUT: MODULE without its appended signature, whose
# check under emulation costs about a second per module at boot. The kernel
# loads it all the same (signatures are not enforced), marked as tainted.
copy_unsigned() {
  local size tail
  size=$(stat -c %s "$1")
  tail=$(tail -c 28 "$1")
  if [ "$tail" = "~Module signature appended~" ]; then
    # struct module_signature (12 bytes, the last 4 the signature's length) precedes the marker.
    local siglen
    siglen=$(tail -c 32 "$1" | head -c 4 | od -An -tu1 | awk '{print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4}')
    head -c $((size - 28 - 12 - siglen)) "$1" >"$2"
  else
    cp "$1" "$2"
  fi
}

# build_initramfs ARCH OUT CONF [ROOTFS_TREE] [LAB_DIR] [EXTRA_DIR]: writes
# the gzip-compressed cpio OUT. CONF is sourced by /init (MEDIUM, FS,
# MODULES, ...); ROOTFS_TREE becomes /rootfs (the tree /init copies onto NAND
# or a tmpfs); LAB_DIR becomes /lab, which /init mounts on the root as /lab;
# EXTRA_DIR's files land at the initramfs's root (an executable /setup-root
# there prints the device /init mounts in place of /dev/vda).
build_initramfs() {
  local arch=$1 out=$2 conf=$3 tree=${4:-} labdir=${5:-} extra=${6:-}
  local parts=$LAB_CACHE/$arch version stage
  version=$(cat "$parts/kernel-version")
  stage=$(mktemp -d)
  mkdir -p "$stage/bin" "$stage/sbin" "$stage/lib/modules"
  install -m 0755 "$parts/busybox" "$stage/bin/busybox"
  local applet
  for applet in $BOARD_APPLETS switch_root; do ln -s busybox "$stage/bin/$applet"; done
  mkdir -p "$stage/proc" "$stage/sys" "$stage/dev" "$stage/newroot"
  install -m 0755 "$LAB_DIR/guest/init" "$stage/init"
  cp "$conf" "$stage/lab.conf"
  local moddir=$parts/root/lib/modules/$version names path
  # shellcheck disable=SC1090
  names=$(. "$conf"; echo "$MODULES"; if [ "$MEDIUM" = nand ]; then echo nandsim ubi ubifs; fi)
  # shellcheck disable=SC2086
  module_load_order "$moddir" $names >"$stage/modules.order"
  for path in $(cat "$stage/modules.order"); do
    copy_unsigned "$moddir/$path" "$stage/lib/modules/$(basename "$path")"
  done
  if grep -q '^MEDIUM=nand' "$conf"; then
    # mtd-utils is linked dynamically: its loader and libc come from the cross toolchain.
    install -m 0755 "$parts/root/usr/sbin/ubimkvol" "$stage/sbin/ubimkvol"
    cp /usr/arm-linux-gnueabihf/lib/ld-linux-armhf.so.3 /usr/arm-linux-gnueabihf/lib/libc.so.6 "$stage/lib/"
  fi
  if (. "$conf"; [ -n "${DM:-}" ]); then build_dmtable "$arch" "$stage/sbin/dmtable"; fi
  [ -n "$tree" ] && cp -a "$tree" "$stage/rootfs"
  [ -n "$labdir" ] && cp -a "$labdir" "$stage/lab"
  [ -n "$extra" ] && cp -a "$extra/." "$stage/"
  (cd "$stage" && find . | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0) | gzip -1 >"$out"
  rm -rf "$stage"
}
