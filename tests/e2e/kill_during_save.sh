#!/bin/bash
# Killed at random moments of fills and saves of a settings file of more than
# a megabyte, the program never damages it: after every kill the file holds
# all of the other software's lines, byte for byte, followed by nothing or by
# a well-formed run log, and at most one temporary file lies beside it.
# Arguments: the root's file system (tmpfs or ext4) and the number of kills.
. "$(dirname "$0")/lib.sh"

fs=${1:-tmpfs}
kills=${2:-20}
if [ "$fs" = tmpfs ]; then make_root tmpfs 24m; else make_root ext4 64m -b 4096; fi

# Other software's sections, written in the layout the INI library writes, so
# that a saved file must begin with exactly these bytes.
awk 'BEGIN {
  for (s = 1; s <= 3000; s++) {
    if (s > 1) printf "\n\n"
    printf "[device.section%04d]\n", s
    for (k = 0; k < 10; k++) printf "key%02d = value of key %d in section %d\n", k, k, s
  }
}' >"$WORK/original"
size=$(stat -c %s "$WORK/original")
[ "$size" -gt 1048576 ] || fail "the settings file is only $size bytes"
cp "$WORK/original" "$SETTINGS"

check_settings() {
  cmp -s -n "$size" "$WORK/original" "$SETTINGS" || fail "kill $1: other sections damaged"
  local rest
  rest=$(od -An -c -j "$size" -N 8 "$SETTINGS" | tr -d ' ')
  [ -z "$rest" ] || [ "$rest" = '\n\n[RUN]\n' ] || fail "kill $1: unexpected bytes after the other sections: $rest"
  check_run_log
  [ "$(stray_temporaries)" -le 1 ] || fail "kill $1: $(stray_temporaries) temporary files"
}

for i in $(seq 1 "$kills"); do
  start_nftest
  sleep "0.$((RANDOM % 10))$((RANDOM % 10))"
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
  rm -f "$ROOT/testNF.tmp"
  cp "$WORK/original" "$SETTINGS"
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
