#!/bin/bash
# Every pass's blocks reach the device: on a loop-mounted image, the sectors
# written to the loop device over three whole passes add up to at least 95%
# of the bytes the passes filled, also where the scratch file is deleted
# before write-back would come (ext2) and where the file system compresses
# (btrfs with zstd).
# Argument: ext2, ext4, btrfs or btrfs-zstd.
. "$(dirname "$0")/lib.sh"

fs=${1:?usage: medium.sh FILESYSTEM}
case $fs in
  ext2) make_root ext2 96m -b 4096 ;;
  ext4) make_root ext4 96m -b 4096 ;;
  btrfs) make_root btrfs 256m ;;
  btrfs-zstd)
    make_root btrfs 256m
    mount -o remount,compress=zstd "$ROOT" || skip "btrfs cannot mount with compress=zstd"
    ;;
  *) fail "unknown file system $fs" ;;
esac
printf '[app]\nk = v\n' >"$SETTINGS"
loop=$(findmnt -n -o SOURCE "$ROOT")
stat_file=/sys/block/$(basename "$loop")/stat
[ -r "$stat_file" ] || skip "no block statistics for $loop"
sync
written_before=$(awk '{print $7}' "$stat_file")

# Three whole passes: the program is stopped as it measures the root for
# the fourth. glibc calls statfs(2) or statfs64(2), depending on the architecture.
status=0
# shellcheck disable=SC2046
{ timeout 600 strace -f -qq -o "$WORK/trace" -y -s 0 -e trace=write,statfs,statfs64 \
    -e inject=statfs,statfs64:signal=KILL:when=4 \
    chroot "$ROOT" $(program) </dev/null >/dev/null 2>&1; } 2>/dev/null || status=$?
[ "$status" = 137 ] || fail "the program was not stopped at its fourth pass (status $status)"
[ "$(pass_entries)" = 3 ] || fail "expected 3 pass entries, found $(pass_entries)"
written=$(( ($(awk '{print $7}' "$stat_file") - written_before) * 512 ))
filled=$(grep -F "$NFTEST_SCRATCH_PATH>" "$WORK/trace" | sed -n -E 's/.* = ([0-9]+)$/\1/p' | awk '{s += $1} END {print s + 0}')
[ "$filled" -gt 0 ] || fail "no block reached the scratch file"
share=$(awk -v w="$written" -v f="$filled" 'BEGIN {printf "%.1f", 100 * w / f}')
awk -v w="$written" -v f="$filled" 'BEGIN {exit !(w >= 0.95 * f)}' ||
  fail "$fs: $written bytes reached the device of $filled filled ($share%)"
echo "PASS: $fs: 3 passes filled $filled bytes, $written bytes ($share%) reached the device"
