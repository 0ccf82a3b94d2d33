# The board's initramfs: static busybox, the guest's /init, the modules of
# the medium with their dependencies, and for raw NAND the tools that make a
# UBI volume. It is rebuilt for every boot; it takes well under a second.

# medium_modules MEDIUM FS: the modules /init loads, in order.
medium_modules() {
  case "$1:$2" in
    emmc:ext4 | emmc:ext2) echo virtio_mmio virtio_blk crc32c_generic ext4 ;;
    emmc:f2fs) echo virtio_mmio virtio_blk crc32c_generic f2fs ;;
    emmc:vfat) echo virtio_mmio virtio_blk nls_cp437 nls_ascii nls_utf8 vfat ;;
    nand:*) echo deflate zstd ;; # UBIFS's compressors; nandsim, ubi and ubifs follow
    ram:*) echo ;;
    *) fail "no file system $2 on medium $1" ;;
  esac
}

# module_closure MODDIR NAME...: the paths (relative to MODDIR) of the
# modules NAME and of everything they depend on, per modules.dep.
module_closure() {
  local moddir=$1
  shift
  awk -v names="$*" '
    BEGIN { n = split(names, want, " "); for (i = 1; i <= n; i++) { gsub("-", "_", want[i]); wanted[want[i]] = 1 } }
    {
      path = $1; sub(":$", "", path)
      base = path; sub(".*/", "", base); sub("\\.ko$", "", base); gsub("-", "_", base)
      if (base in wanted) { print path; for (i = 2; i <= NF; i++) print $i; found[base] = 1 }
    }
    END { for (w in wanted) if (!(w in found)) { print "missing module " w > "/dev/stderr"; exit 1 } }
  ' "$moddir/modules.dep" | sort -u
}

# build_initramfs ARCH OUT CONF [ROOTFS_TREE] [LAB_DIR]: writes the
# gzip-compressed cpio OUT. CONF is sourced by /init (MEDIUM, FS, MODULES,
# ...); ROOTFS_TREE becomes /rootfs (the tree /init copies onto NAND or a
# tmpfs); LAB_DIR becomes /lab, which /init mounts on the root as /lab.
build_initramfs() {
  local arch=$1 out=$2 conf=$3 tree=${4:-} labdir=${5:-}
  local parts=$LAB_CACHE/$arch version stage
  version=$(cat "$parts/kernel-version")
  stage=$(mktemp -d)
  mkdir -p "$stage/bin" "$stage/sbin" "$stage/lib/modules/$version"
  install -m 0755 "$parts/busybox" "$stage/bin/busybox"
  install -m 0755 "$LAB_DIR/guest/init" "$stage/init"
  cp "$conf" "$stage/lab.conf"
  local moddir=$parts/root/lib/modules/$version names path
  # shellcheck disable=SC1090
  names=$(. "$conf"; echo "$MODULES"; if [ "$MEDIUM" = nand ]; then echo nandsim ubi ubifs; fi)
  # shellcheck disable=SC2086
  for path in $(module_closure "$moddir" $names); do
    mkdir -p "$stage/lib/modules/$version/$(dirname "$path")"
    cp "$moddir/$path" "$stage/lib/modules/$version/$path"
  done
  cp "$moddir"/modules.dep "$moddir"/modules.alias "$stage/lib/modules/$version/"
  if grep -q '^MEDIUM=nand' "$conf"; then
    # mtd-utils is linked dynamically: its loader and libc come from the cross toolchain.
    install -m 0755 "$parts/root/usr/sbin/ubimkvol" "$stage/sbin/ubimkvol"
    cp /usr/arm-linux-gnueabihf/lib/ld-linux-armhf.so.3 /usr/arm-linux-gnueabihf/lib/libc.so.6 "$stage/lib/"
  fi
  [ -n "$tree" ] && cp -a "$tree" "$stage/rootfs"
  [ -n "$labdir" ] && cp -a "$labdir" "$stage/lab"
  (cd "$stage" && find . | LC_ALL=C sort | cpio -o -H newc --quiet -R 0:0) | gzip -1 >"$out"
  rm -rf "$stage"
}
