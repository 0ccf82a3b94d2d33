#!/bin/bash
# Killed at random moments of fills and saves of a settings file of more than
# a megabyte, the program never damages it: after every kill the file holds
# all of the other software's lines, byte for byte, followed by nothing or by
# a well-formed run log, and at most one temporary file lies beside it.
# Arguments: the root's file system (tmpfs or ext4), the number of kills, and
# the seed of their delays (NFTEST_SEED, or a fresh one), printed to replay them.
. "$(dirname "$0")/lib.sh"

fs=${1:-tmpfs}
kills=${2:-20}
seed=${3:-${NFTEST_SEED:-$RANDOM}}
RANDOM=$seed
note "seed $seed"
if [ "$fs" = tmpfs ]; then make_root tmpfs 24m; else make_root ext4 64m -b 4096; fi

make_settings 3000 10 >"$WORK/original"
size=$(stat -c %s "$WORK/original")
[ "$size" -gt 1048576 ] || fail "the settings file is only $size bytes"
cp "$WORK/original" "$SETTINGS"
printf '\n\n[%s]\n' "$NFTEST_RUN_SECTION" >"$WORK/run_header"

check_settings() {
  cmp -s -n "$size" "$WORK/original" "$SETTINGS" || fail "kill $1: other sections damaged"
  # After them: nothing, or the run log's header.
  if [ "$(stat -c %s "$SETTINGS")" -gt "$size" ]; then
    cmp -s -i "$size:0" -n "$(stat -c %s "$WORK/run_header")" "$SETTINGS" "$WORK/run_header" ||
      fail "kill $1: unexpected bytes after the other sections: $(tail -c +"$((size + 1))" "$SETTINGS" | head -c 16)"
  fi
  check_run_log
  [ "$(stray_temporaries)" -le 1 ] || fail "kill $1: $(stray_temporaries) copies beside the settings file"
}

# The kills fall within three times the time a first run takes to save its
# first pass here (under this machine's load, on this root, natively or
# emulated): before the first save, within it, and in the passes after it.
# (The kill used to come a second or more after its delay, the time to scan
# /proc; within a second of the start, no run of an emulated build on ext4
# lived to save.)
begin=$EPOCHREALTIME
start_nftest
wait_for_passes 1
first_save_cs=$(awk -v b="$begin" -v e="$EPOCHREALTIME" 'BEGIN {printf "%d", (e - b) * 100 + 1}')
stop_nftest
rm -f "$SCRATCH"
find "$ROOT" -maxdepth 1 -name "*$NFTEST_TEMP_SUFFIX" -delete
cp "$WORK/original" "$SETTINGS"
note "the first save came $((first_save_cs / 100)).$(printf '%02d' $((first_save_cs % 100))) s after the start"
for i in $(seq 1 "$kills"); do
  delay=$((RANDOM * 32768 + RANDOM))
  delay=$((delay % (3 * first_save_cs)))
  delay=$((delay / 100)).$(printf '%02d' $((delay % 100)))
  note "kill $i of $kills after $delay s (seed $seed)"
  start_nftest
  sleep "$delay"
  stop_nftest
  check_settings "$i"
done
[ "$(pass_entries)" -gt 0 ] || fail "no run ever saved its log"
# The file the last kill left loads: a program that could not load it would
# have ended at once with status 255, which stop_nftest reports.
start_nftest
sleep 2
stop_nftest

# Kills at the steps of a save where a power cut hurts most, by strace
# delivering SIGKILL as the program enters the call, in the first save of a
# run on the original file. The save syncs the temporary file (fsync #1),
# renames it over the settings file, and syncs the directory (fsync #2):
# before the rename the file is as it was and the temporary file lies beside
# it; after the rename the file holds the new log and nothing lies beside it.
command -v strace >/dev/null || fail "strace is not installed"
# glibc renames with rename(2) on some architectures and renameat(2) on others.
renames=rename,renameat,renameat2
for point in fsync:1:old $renames:1:old fsync:2:new; do
  IFS=: read -r calls when expect <<<"$point"
  call=${calls%%,*}
  # A killed fill leaves the scratch file filling the root; the next run
  # would delete it first anyway, and the original needs the room.
  rm -f "$SCRATCH"
  cp "$WORK/original" "$SETTINGS"
printf '\n\n[%s]\n' "$NFTEST_RUN_SECTION" >"$WORK/run_header"
  status=0
  # shellcheck disable=SC2046
  { timeout 120 strace -f -qq -o /dev/null -e trace="$calls" -e inject="$calls:signal=KILL:when=$when" \
      chroot "$ROOT" $(program) </dev/null >/dev/null 2>&1; } 2>/dev/null || status=$?
  [ "$status" = 137 ] || fail "the program was not killed at $call #$when (status $status)"
  check_settings "at $call #$when"
  if [ "$expect" = old ]; then
    cmp -s "$WORK/original" "$SETTINGS" || fail "killed at $call #$when: the settings file changed"
    [ "$(stray_temporaries)" = 1 ] || fail "killed at $call #$when: expected the temporary file"
  else
    [ "$(pass_entries)" = 1 ] || fail "killed at $call #$when: the first pass entry is not in place"
    [ "$(stray_temporaries)" = 0 ] || fail "killed at $call #$when: a temporary file is left"
  fi
done
echo "PASS: $kills random kills and 3 kills within a save on $fs, the $size-byte settings file intact after each"
