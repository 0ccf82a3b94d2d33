#!/bin/bash
# A root with more than 2 GiB free is filled whole: a pass ends with no
# failure entry. For a 32-bit build this needs large-file support; under
# qemu-user on a 64-bit kernel a file opened without O_LARGEFILE is not held
# to 2 GiB as it is on a real 32-bit ARM kernel, so the flag is checked too,
# in the emulator's trace of the program's own calls.
. "$(dirname "$0")/lib.sh"

make_root tmpfs 2300m
: >"$SETTINGS"
read -r bsize bfree _ <<<"$(root_statfs)"
[ $((bsize * bfree)) -gt $((2 * 1024 * 1024 * 1024)) ] || fail "only $((bsize * bfree)) bytes free"

if [ -n "${NFTEST_EMULATOR:-}" ]; then
  open_call=$(timeout 60 chroot "$ROOT" /emulator -strace /nftest 2>&1 | grep -m1 -F "\"$NFTEST_SCRATCH_PATH\",O_" || true)
  [ -n "$open_call" ] || fail "no open of the scratch file in the emulator's trace"
  if readelf -h "$NFTEST_BIN" | grep -q 'Class: *ELF32'; then
    [[ "$open_call" == *O_LARGEFILE* ]] || fail "opened without O_LARGEFILE: $open_call"
  fi
  note "$open_call"
  rm -f "$SCRATCH"
  : >"$SETTINGS"
fi

start_nftest
wait_for_passes 1 600
stop_nftest
check_single_run
[ -z "$(failure_entries)" ] || fail "the fill of $((bsize * bfree)) bytes was refused: $(failure_entries)"
echo "PASS: a pass filled $((bsize * (bfree - 1))) bytes with no failure entry"
