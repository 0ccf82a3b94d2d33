#!/bin/bash
# The init script under busybox init, as a device boots it: it starts
# nftest at boot, whose passes land in the settings file; "status" reports
# it; "stop" ends it and removes the scratch file of the interrupted fill.
. "$(dirname "$0")/lib.sh"
BOARD_SIZE=128M
boot_board "$(dirname "$0")/init_script.guest" 240

started=$(grep -o '^nftest started (pid [0-9]*)' "$CONSOLE" | grep -o '[0-9]*') ||
  fail "the init script did not start nftest at boot; console: $(tail -n 20 "$CONSOLE")"
[ "$(report running-at-boot)" = "$started" ] || fail "nftest at boot was pid $started, at the check '$(report running-at-boot)'"
[ "$(report status)" = "nftest is running (pid $started), exit 0" ] || fail "status: $(report status)"
[ "$(report scratch-before-stop)" = "$NFTEST_SCRATCH_PATH" ] || fail "no fill was running before the stop"
[ "$(report stop)" = "nftest stopped" ] || fail "stop: $(report stop)"
[ "$(report scratch-after-stop)" = absent ] || fail "stop left $NFTEST_SCRATCH_PATH"
[ "$(report running-after-stop)" = none ] || fail "nftest still runs after stop: $(report running-after-stop)"
[ "$(report status-after-stop)" = "nftest is not running, exit 3" ] || fail "status after stop: $(report status-after-stop)"
note "init script: started pid $started at boot, status, stop and its cleanup as the README says"
