#!/bin/bash
# Without a settings file the program ends at once with status 255, touches
# nothing and creates nothing, whatever arguments it is given but a first
# one of --help, -h or --version (command_line.sh).
. "$(dirname "$0")/lib.sh"

make_root tmpfs 16m
# The root's listing, "." included; ".." is the test's own work directory,
# which the captured output changes.
listing() { (cd "$ROOT" && ls -la --time-style=+%s | grep -v ' \.\.$'); }
before=$(listing)
for args in "" "--fill --help" "-x $NFTEST_SETTINGS_PATH"; do
  # shellcheck disable=SC2046,SC2086
  status=0; timeout 30 chroot "$ROOT" $(program) $args >"$WORK/stdout" 2>"$WORK/stderr" || status=$?
  [ "$status" = 255 ] || fail "exit status $status with arguments '$args', expected 255"
  [ ! -s "$WORK/stdout" ] && [ ! -s "$WORK/stderr" ] || fail "the program printed something"
done
[ ! -e "$SETTINGS" ] || fail "a settings file was created"
[ ! -e "$SCRATCH" ] || fail "the scratch file was created"
after=$(listing)
[ "$before" = "$after" ] || fail "the root changed: $(diff <(echo "$before") <(echo "$after"))"
echo "PASS: exits 255 without a settings file and leaves the root as it was"
