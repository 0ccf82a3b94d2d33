#!/bin/bash
# nftest-report --console on captures of one boot taken in several ways
# (tests/e2e/captures/README.md says how each was made), the real binary
# (under NFTEST_EMULATOR where set): each must read as that boot's plain
# dmesg does (same_reading.py): of a busybox board with bad blocks, two
# dumps appended to one file, dmesg --color=always, the serial console
# logged by picocom (CRLF, the shell's prompt, dmesg at it with colours),
# consoles that showed every line live with stamps and without
# (printk.time=0) before that dmesg, busybox's dmesg without stamps, and
# the plain dmesg gzipped; of the systemd board, journalctl -k. The
# references themselves are checked for what the boards did. Needs no root.
# Usage: NFTEST_REPORT_BIN=... report_captures.sh
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }
here=$(cd "$(dirname "$0")" && pwd)
captures=$here/captures
[ -n "${NFTEST_REPORT_BIN:-}" ] || fail "NFTEST_REPORT_BIN is not set"
[ -x "$NFTEST_REPORT_BIN" ] || skip "$NFTEST_REPORT_BIN is not built"
[ -z "${NFTEST_EMULATOR:-}" ] || [ -x "$NFTEST_EMULATOR" ] || skip "the emulator $NFTEST_EMULATOR is not installed"
work=$(mktemp -d /tmp/nftest-report-captures.XXXXXX)
trap 'rm -rf "$work"' EXIT

# reading CAPTURE: its --json reading in $work/NAME.json.
reading() {
  local out=$work/$(basename "$1").json
  if [ -n "${NFTEST_EMULATOR:-}" ]; then
    "$NFTEST_EMULATOR" "$NFTEST_REPORT_BIN" --json --console "$1" >"$out" 2>/dev/null || true
  else
    "$NFTEST_REPORT_BIN" --json --console "$1" >"$out" 2>/dev/null || true
  fi
  /usr/bin/python3 -m json.tool "$out" >/dev/null || fail "$(basename "$1"): invalid JSON: $(head -c 2000 "$out")"
}
# expect_json CAPTURE CHECKS...: fields of its reading (json_fields.py).
expect_json() {
  local capture=$1
  shift
  reading "$capture"
  /usr/bin/python3 "$here/json_fields.py" "$work/$(basename "$capture").json" "$@" ||
    fail "$(basename "$capture"): JSON fields differ (above)"
}

# The references: what the boards did.
expect_json "$captures/bad-blocks.dmesg" "['status']='ok'" "['format']='dmesg'" "['boots']=1" \
  "['all']['passes']=11" "['all']['bad_blocks']=5632" "['read_err_lines']=11" "['lost_saves']=[]" \
  "['starts'][0]['failures'][3]['pass']=4" "['starts'][1]['failures'][6]['pass']=7" "['starts'][1]['held_passes']=4" \
  "['starts'][1]['held_crc']='c38adb4f'" "['starts'][0]['last_line']['crc']='c38adb4f'" \
  "['starts'][0]['failures'][0]['reason']='data differs; the write of block 6761 was refused: No space left on device'"
expect_json "$captures/restarts.dmesg" "['status']='ok'" "['format']='dmesg'" "['boots']=1" \
  "['all']['passes']=2" "['all']['bad_blocks']=0" "['lost_saves']=[]" \
  "['starts'][0]['pass_lines']=2" "['starts'][1]['held_passes']=2" "['starts'][1]['held_crc']='b41d0557'" \
  "['starts'][2]['held_passes']=2" "['starts'][2]['pass_lines']=0"

# Every other capture of the same boot reads as its reference.
gzip -9 -c "$captures/bad-blocks.dmesg" >"$work/bad-blocks.dmesg.gz"
failed=
for capture in "$captures/bad-blocks.twice.dmesg" "$captures/bad-blocks.color.dmesg" "$captures/bad-blocks.serial" \
  "$work/bad-blocks.dmesg.gz"; do
  reading "$capture"
  /usr/bin/python3 "$here/same_reading.py" "$work/bad-blocks.dmesg.json" "$work/$(basename "$capture").json" || failed+=" $(basename "$capture")"
done
# A serial console that showed two starts' err lines live, of alike pass
# numbers and blocks, before the listing of the boot.
reading "$captures/live-restart.dmesg"
reading "$captures/live-restart.serial"
/usr/bin/python3 "$here/same_reading.py" "$work/live-restart.dmesg.json" "$work/live-restart.serial.json" ||
  failed+=" live-restart.serial"
# The same board's boots with a console that showed every line live, with
# the kernel's stamps and without (printk.time=0), before the listing at
# its prompt; busybox's dmesg of the boot without stamps.
for c in stamped unstamped; do
  reading "$captures/console-$c.dmesg"
  reading "$captures/console-$c.serial"
  /usr/bin/python3 "$here/same_reading.py" "$work/console-$c.dmesg.json" "$work/console-$c.serial.json" ||
    failed+=" console-$c.serial"
done
reading "$captures/console-unstamped.busybox.dmesg"
/usr/bin/python3 "$here/same_reading.py" "$work/console-unstamped.dmesg.json" "$work/console-unstamped.busybox.dmesg.json" ||
  failed+=" console-unstamped.busybox.dmesg"
reading "$captures/restarts.journal"
/usr/bin/python3 "$here/same_reading.py" "$work/restarts.dmesg.json" "$work/restarts.journal.json" || failed+=" restarts.journal"
[ -z "$failed" ] || fail "read otherwise than the plain dmesg of their boot:$failed"
echo "PASS: repeated dumps, colours, a CRLF serial log with a prompt, consoles that showed every line with stamps and without, a gzipped dmesg and journalctl -k read as the plain dmesg"
