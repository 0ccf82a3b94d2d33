#!/bin/bash
# A file size limit (RLIMIT_FSIZE, with SIGXFSZ ignored so that the write
# fails with EFBIG instead of killing the program) refuses the fill at a
# known block: every pass logs one short write there, then its pass entry.
. "$(dirname "$0")/lib.sh"

make_root tmpfs 32m
printf '[app]\nk = v\n' >"$SETTINGS"
read -r bsize _ <<<"$(root_statfs)"
limit_blocks=10
# ulimit -f counts 1024-byte units. Every write(2) of the fill is one whole
# block at a block-aligned offset, each in its block's own fwrite
# (fill_faults.sh has the pattern), so with the limit at block 10 that
# block's fwrite comes up short.
(
  trap '' XFSZ
  ulimit -f $((limit_blocks * bsize / 1024))
  exec chroot "$ROOT" $(program) </dev/null >"$WORK/stdout" 2>"$WORK/stderr"
) &
NFTEST_PID=$!
wait_for_passes 3
stop_nftest

check_single_run
failures=$(failure_entries)
[ -n "$failures" ] || fail "no failure entry"
bad=$(echo "$failures" | awk -v j=$limit_blocks '$2 != j || length($1) != 4' || true)
[ -z "$bad" ] || fail "failure entries not at block $limit_blocks with a 4-digit key: $bad"
# One failure per pass, each right before its pass entry.
[ "$(run_section | head -n 4 | sed 's/^[0-9]* = //' | tr '\n' '|')" = \
  "$NFTEST_ERR_MESSAGE$limit_blocks|${NFTEST_PASS_MESSAGE}1|$NFTEST_ERR_MESSAGE$limit_blocks|${NFTEST_PASS_MESSAGE}2|" ] ||
  fail "unexpected run log: $(run_section | head -n 4)"
echo "PASS: every pass logged a short write at block $limit_blocks"
