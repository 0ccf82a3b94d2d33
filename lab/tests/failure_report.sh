#!/bin/bash
# A board test that fails says why: on its stderr qemu's exit status and the
# last lines of qemu's own output and of the console, and the directory
# under NFTEST_LAB_BUILD where its files are kept. The failing test is a
# board whose "qemu" (a stand-in) writes a console line and an error and
# ends at once, as a qemu that cannot start does; a test that passes keeps
# nothing.
set -euo pipefail
. "$(dirname "$0")/../lib/common.sh"
out=$(mktemp -d /tmp/nftest-failure-report.XXXXXX)
trap 'rm -rf "$out"' EXIT

# board_case EXIT: a board test whose stand-in qemu ends with status EXIT
# (0 after reporting "lab: done"); its stderr in $out/stderr.
board_case() {
  cat >"$out/case.sh" <<CASE
. "$LAB_DIR/tests/lib.sh"
QEMU_CMD=(bash -c 'console=\${*: -1}; echo "lab: initramfs at 1.5 s" >"\${console#file:}"
  [ $1 = 0 ] && echo "lab: done" >>"\${console#file:}"
  echo "qemu-system-arm: could not load kernel" >&2; exit $1' qemu)
board_start "\$CONSOLE"
wait_board_off 30
grep -q 'lab: done' "\$CONSOLE" || fail "the board powered off before its script reported 'lab: done'"
CASE
  local status=0
  NFTEST_LAB_BUILD=$out/build NFTEST_LAB_TEST=board.case bash "$out/case.sh" >/dev/null 2>"$out/stderr" || status=$?
  [ "$status" != "$LAB_SKIP" ] || skip "$(cat "$out/stderr")"
  echo "$status"
}

[ "$(board_case 0)" = 0 ] || fail "the passing board failed: $(cat "$out/stderr")"
[ ! -e "$out/build/failed" ] || fail "a passing board kept files: $(ls -R "$out/build/failed")"

[ "$(board_case 1)" = 1 ] || fail "the failing board did not fail: $(cat "$out/stderr")"
for want in "FAIL: the board powered off before its script reported 'lab: done'" "qemu: exit status 1" \
  "qemu-system-arm: could not load kernel" "lab: initramfs at 1.5 s" "kept in $out/build/failed/board.case-"; do
  grep -qF -- "$want" "$out/stderr" || fail "the failure report lacks '$want': $(cat "$out/stderr")"
done
kept=$(sed -n 's/.*kept in \(.*\)$/\1/p' "$out/stderr")
[ -s "$kept/console" ] && [ -s "$kept/console.qemu" ] || fail "no console or qemu output kept in $kept: $(ls "$kept")"
echo "PASS: a failed board reports qemu's status, its output and the console, and keeps them in the build tree"
