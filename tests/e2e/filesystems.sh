#!/bin/bash
# The fill on one kind of root file system: the run log is well-formed, every
# block reaches the file system as one write(2) of exactly its block size, and
# a write is refused only where the file system itself ran out (ENOSPC).
# Argument: tmpfs, ext4-4k, ext4-1k, ext2, btrfs or overlay.
. "$(dirname "$0")/lib.sh"

fs=${1:?usage: filesystems.sh FILESYSTEM}
case $fs in
  tmpfs) make_root tmpfs 32m ;;
  ext4-4k) make_root ext4 64m -b 4096 ;;
  ext4-1k) make_root ext4 32m -b 1024 ;;
  ext2) make_root ext2 64m -b 4096 ;;
  btrfs) make_root btrfs 256m ;;
  overlay)
    # The settings file comes with the read-only lower layer.
    mkdir -p "$WORK/lower"
    printf '[app]\nk = v\n' >"$WORK/lower$NFTEST_SETTINGS_PATH"
    make_root overlay 32m
    ;;
  *) fail "unknown file system $fs" ;;
esac
[ -e "$SETTINGS" ] || printf '[app]\nk = v\n' >"$SETTINGS"
read -r bsize bfree bavail <<<"$(root_statfs)"
start_traced -y -s 0 -e trace=write
wait_for_passes 2 300
stop_nftest
check_single_run

# Completed writes to the scratch file, as "SIZE RESULT" (RESULT: bytes
# written or an errno name); a write the kill cut short has no result.
grep -F "$NFTEST_SCRATCH_PATH>" "$WORK/trace" |
  sed -n -E 's/.*, ([0-9]+)\) += (-1 )?([0-9]+|E[A-Z]+)( .*)?$/\1 \3/p' >"$WORK/writes"
[ -s "$WORK/writes" ] || fail "no write to the scratch file in the trace"
sizes=$(awk '{print $1}' "$WORK/writes" | sort -u)
[ "$sizes" = "$bsize" ] || fail "writes of $(echo "$sizes" | tr '\n' ' ')bytes, the block size is $bsize"
refused=$(awk '$2 !~ /^[0-9]+$/ || $2 != $1 {print $2}' "$WORK/writes" | sort | uniq -c)
failures=$(failure_entries | wc -l)
if [ "$failures" -gt 0 ]; then
  [ "$(awk '$2 !~ /^[0-9]+$/ {print $2}' "$WORK/writes" | sort -u)" = ENOSPC ] ||
    fail "$failures failure entries, but writes refused with: $refused"
else
  [ -z "$refused" ] || fail "writes refused ($refused) with no failure entry"
fi
outcome="no failure entry"
[ "$failures" -gt 0 ] && outcome="ENOSPC at block $(failure_entries | awk '{print $2}' | sort -u | tr '\n' ' ')"
echo "PASS: $fs, $bsize-byte blocks, f_bfree $bfree, f_bavail $bavail: $outcome"
