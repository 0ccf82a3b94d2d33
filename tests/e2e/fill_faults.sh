#!/bin/bash
# Faults while filling, each in a fresh tmpfs root:
#   write_eio        a block write refused with EIO in the first pass
#   sync_eio         the sync at the end of the second pass's fill fails with EIO
#   statfs_fails     statfs failing on every call: passes paced 1, 2, 4 s
#   scratch_is_dir   a non-empty directory standing at the scratch path: paced too
#   leftover_scratch a scratch file left by a killed run
. "$(dirname "$0")/lib.sh"

case_name=${1:?usage: fill_faults.sh CASE}
make_root tmpfs 32m
printf '[app]\nk = v\n' >"$SETTINGS"

case $case_name in
  write_eio)
    # The fill's writes count from 1 (the settings file loads with read(2)).
    # The stream is unbuffered, so write #k is block k-1's own and fails in
    # that block's fwrite (the unit test EveryBlockReachesTheFileInItsOwnFwrite
    # pins that).
    for point in 1:0 8:7 9:8; do
      IFS=: read -r k block <<<"$point"
      printf '[app]\nk = v\n' >"$SETTINGS"
      start_traced -e trace=write -e inject=write:error=EIO:when=$k
      wait_for_passes 3
      stop_nftest
      check_single_run
      [ "$(failure_entries)" = "0000 $block" ] ||
        fail "write #$k refused: expected one failure entry at block $block: $(failure_entries)"
      [ "$(run_section | head -n 2 | tr '\n' '|')" = "0000 = $NFTEST_ERR_MESSAGE$block|001 = ${NFTEST_PASS_MESSAGE}1|" ] ||
        fail "the failure is not in the first pass: $(run_section | head -n 2)"
    done
    ;;
  sync_eio)
    start_traced -e trace=fdatasync,statfs,statfs64 -e inject=fdatasync:error=EIO:when=2 -e signal=none
    wait_for_passes 3
    stop_nftest
    check_single_run
    # The entry counts the blocks that pass handed to the file: f_bfree - 1.
    bfree=$(sed -n 's/.*statfs.*f_bfree=\([0-9]*\).*/\1/p' "$WORK/trace" | sed -n 2p)
    [ -n "$bfree" ] || fail "no second statfs in the trace"
    [ "$(failure_entries)" = "0001 $((bfree - 1))" ] ||
      fail "expected one failure entry, 0001 $((bfree - 1)): $(failure_entries)"
    [ "$(run_section | sed -n 2,3p | tr '\n' '|')" = "0001 = $NFTEST_ERR_MESSAGE$((bfree - 1))|002 = ${NFTEST_PASS_MESSAGE}2|" ] ||
      fail "the failure is not in the second pass: $(run_section | head -n 4)"
    ;;
  statfs_fails)
    # glibc calls statfs(2) or statfs64(2), depending on the architecture.
    start_traced --seccomp-bpf -ttt -e trace=statfs,statfs64,openat,open,nanosleep,clock_nanosleep,clock_nanosleep_time64 \
      -e inject=statfs,statfs64:error=EIO
    wait_for_passes 4
    stop_nftest
    check_single_run
    check_paced 1 2 4
    [ -z "$(failure_entries)" ] || fail "failure entries without a fill: $(failure_entries)"
    ! grep -qF "$NFTEST_SCRATCH_PATH" "$WORK/trace" || fail "the scratch file was opened: $(grep -m1 -F "$NFTEST_SCRATCH_PATH" "$WORK/trace")"
    ;;
  scratch_is_dir)
    mkdir "$SCRATCH"
    echo keep >"$SCRATCH/file"
    start_paced_trace
    wait_for_passes 3
    stop_nftest
    check_single_run
    check_paced 1 2
    [ -z "$(failure_entries)" ] || fail "failure entries: $(failure_entries)"
    [ "$(cat "$SCRATCH/file")" = keep ] || fail "the directory at the scratch path was changed"
    ;;
  leftover_scratch)
    # A killed run's scratch file holds most of the root; the first pass
    # must delete it before it measures, and so fill the whole root.
    read -r bsize free_before _ <<<"$(root_statfs)"
    dd if=/dev/zero of="$SCRATCH" bs="$bsize" count=$((free_before * 3 / 4)) status=none
    start_traced -e trace=unlink,unlinkat,statfs,statfs64 -e signal=none
    wait_for_passes 2
    stop_nftest
    check_single_run
    [ -z "$(failure_entries)" ] || fail "failure entries: $(failure_entries)"
    first=$(grep -m2 -E 'unlink|statfs' "$WORK/trace")
    [[ "${first%%$'\n'*}" == *"$NFTEST_SCRATCH_PATH"*' = 0' ]] || fail "the first call is not the deletion of the scratch file: $first"
    bfree=$(echo "$first" | sed -n '2s/.*f_bfree=\([0-9]*\).*/\1/p')
    [ -n "$bfree" ] && [ "$bfree" -gt $((free_before * 3 / 4)) ] ||
      fail "the free space was measured with the old scratch file in place: $first"
    ;;
  *) fail "unknown case $case_name" ;;
esac
echo "PASS: $case_name"
