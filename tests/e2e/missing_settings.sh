#!/bin/bash
# Without a settings file the program ends at once with status 255, touches
# nothing and creates nothing, whatever arguments it is given.
. "$(dirname "$0")/lib.sh"

make_root tmpfs 16m
before=$(cd "$ROOT" && ls -la --time-style=+%s)
for args in "" "--help" "-x $NFTEST_SETTINGS_PATH"; do
  # shellcheck disable=SC2046,SC2086
  status=0; timeout 30 chroot "$ROOT" $(program) $args >"$WORK/stdout" 2>"$WORK/stderr" || status=$?
  [ "$status" = 255 ] || fail "exit status $status with arguments '$args', expected 255"
  [ ! -s "$WORK/stdout" ] && [ ! -s "$WORK/stderr" ] || fail "the program printed something"
done
[ ! -e "$SETTINGS" ] || fail "a settings file was created"
[ ! -e "$SCRATCH" ] || fail "the scratch file was created"
after=$(cd "$ROOT" && ls -la --time-style=+%s)
[ "$before" = "$after" ] || fail "the root changed: $(diff <(echo "$before") <(echo "$after"))"
echo "PASS: exits 255 without a settings file and leaves the root as it was"
