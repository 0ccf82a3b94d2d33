#!/bin/bash
# On ext4 the free count includes blocks that only root may fill (the -m
# reserve) and blocks not even root may fill (ext4's own reserved clusters).
# Run as an ordinary user, every pass ends in one short write once the
# blocks available to that user are used up, at about the same block.
. "$(dirname "$0")/lib.sh"

make_root ext4 64m -b 4096 -m 10
printf '[app]\nk = v\n' >"$SETTINGS"
chown "$NOBODY:$NOBODY" "$ROOT" "$SETTINGS"
read -r bsize bfree bavail <<<"$(root_statfs)"
start_nftest --userspec=$NOBODY:$NOBODY
wait_for_passes 3
stop_nftest

check_single_run
failures=$(failure_entries)
[ "$(echo "$failures" | wc -l)" -ge 3 ] || fail "expected one failure entry per pass: $failures"
# The user's share is about f_bavail, give or take the file's own extent
# blocks and the blocks of the last pass that the journal has not yet
# released: far below the f_bfree - 1 blocks that the fill asks for.
for blocks in $(echo "$failures" | awk '{print $2}'); do
  [ "$blocks" -le $((bavail + 16)) ] && [ "$blocks" -ge $((bavail - 64)) ] ||
    fail "ran out at block $blocks; f_bfree $bfree, f_bavail $bavail"
done
[ "$(stat -c %u "$SETTINGS")" = $NOBODY ] || fail "the settings file changed owner"
echo "PASS: as uid $NOBODY every pass ran out at block $blocks (f_bfree $bfree, f_bavail $bavail, $bsize-byte blocks)"
