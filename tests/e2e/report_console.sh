#!/bin/bash
# nftest-report --console on captured kernel logs, the real binary (under
# NFTEST_EMULATOR where set): the captures of tests/e2e/captures/ (a board's
# dmesg of two starts, two boots' serial consoles of a medium that gave back
# the run log an earlier boot found, a failing read in a LAVA job log),
# captures derived from them by their stamps (a board without a clock,
# one boot listed twice in two styles), a run that slows down, a rack with a board slow among its peers (a
# warning that fails nothing), broken input, a stream of a GiB with a line of
# 64 MiB under a memory limit, captures it cannot read, and captures beside
# a settings file. Each: the exit status, the text, the JSON (valid, and
# its fields), the cases. Needs no root: it runs no nftest. The start line
# of the captures it makes up comes from NFTEST_START_LINE, the program's
# own formatting of it (start_line.cpp).
# Usage: NFTEST_REPORT_BIN=... NFTEST_START_LINE=... report_console.sh
set -euo pipefail
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIPPED: $*"; exit 77; }
captures=$(cd "$(dirname "$0")/captures" && pwd)
[ -n "${NFTEST_REPORT_BIN:-}" ] || fail "NFTEST_REPORT_BIN is not set"
[ -x "$NFTEST_REPORT_BIN" ] || skip "$NFTEST_REPORT_BIN is not built"
[ -z "${NFTEST_EMULATOR:-}" ] || [ -x "$NFTEST_EMULATOR" ] || skip "the emulator $NFTEST_EMULATOR is not installed"
command -v python3 >/dev/null || fail "python3 is not installed"
[ -n "${NFTEST_START_LINE:-}" ] || fail "NFTEST_START_LINE is not set"
# A start of the program whose run log held nothing, as the program writes it.
started=$("$NFTEST_START_LINE" 0 0) || fail "$NFTEST_START_LINE: exit status $?"
work=$(mktemp -d /tmp/nftest-report-console.XXXXXX)
trap 'rm -rf "$work"' EXIT

report() {
  if [ -n "${NFTEST_EMULATOR:-}" ]; then "$NFTEST_EMULATOR" "$NFTEST_REPORT_BIN" "$@"; else "$NFTEST_REPORT_BIN" "$@"; fi
}

# run WANT ARGS...: the report's output in $work/out; its exit status must be WANT.
run() {
  local want=$1 status=0
  shift
  report "$@" >"$work/out" 2>"$work/err" || status=$?
  [ "$status" = "$want" ] || fail "$*: exit status $status, expected $want: $(cat "$work/out" "$work/err")"
}

# expect_text CAPTURE EXIT LINE...: the text report of CAPTURE exits EXIT and holds each LINE.
expect_text() {
  local capture=$1 want=$2 line
  shift 2
  run "$want" --console "$capture"
  for line in "$@"; do
    grep -qxF -- "$line" "$work/out" || fail "$(basename "$capture"): no line '$line' in:
$(cat "$work/out")"
  done
}

# expect_cases CAPTURE EXIT CASES: the cases of CAPTURE, exactly.
expect_cases() {
  run "$2" --cases --console "$1"
  [ "$(cat "$work/out")" = "$3" ] || fail "$(basename "$1"): cases
$(cat "$work/out")
expected
$3"
}

# expect_json CAPTURE EXIT CHECKS...: valid JSON, one object, each CHECK
# "PATH=VALUE" (PATH a Python subscript of the object, VALUE a Python expression).
expect_json() {
  local capture=$1 want=$2
  shift 2
  run "$want" --json --console "$capture"
  python3 -m json.tool "$work/out" >/dev/null || fail "$(basename "$capture"): invalid JSON: $(cat "$work/out")"
  python3 "$(dirname "$0")/json_fields.py" "$work/out" "$@" || fail "$(basename "$capture"): JSON fields differ (above)"
}

# A busybox board's dmesg: two starts, the second finding what the first saved.
healthy=$captures/healthy.dmesg
expect_text "$healthy" 0 "  dmesg, 16 lines, 2 starts; 0 lines of the program skipped, 0 repeated and left out, 0 lines cut at 4096 bytes" \
  "  start 2, line 9: the run log held 4 passes (crc 8f5d43f9); passes 1-5 in 2 lines" "  outliers: none"
expect_cases "$healthy" 0 "console-passes pass 9 passes
bytes-written pass 254803968 bytes
write-throughput pass 11324621 bytes/s
read-throughput pass 125829120 bytes/s
bad-blocks pass 0 blocks
lost-saves pass 0 saves
starts pass 2 starts
console-verdict pass"
expect_json "$healthy" 0 "['status']='ok'" "['format']='dmesg'" "['all']['passes']=9" "['all']['bad_blocks']=0" \
  "['starts'][0]['failures'][0]={'line': 3, 'pass': 1, 'kind': 'err', 'block': 6912, 'reason': 'No space left on device'}" \
  "['starts'][0]['last_line']={'pass': 4, 'saved': True, 'crc': '8f5d43f9'}" \
  "['starts'][1]['held_passes']=4" "['starts'][1]['held_crc']='8f5d43f9'" "['lost_saves']=[]" "['unverified']=[]" \
  "['all']['first_bad']=None" "['outliers']=[]"

# Two boots' serial consoles of an eMMC whose write cache ignored flushes,
# cut off after pass 1's save: the second start found the run log the first found.
lost=$captures/lost.console
expect_text "$lost" 1 "    lost saves: start 2: the medium gave back the run log as start 1 found it; 1 saved passes lost" \
  "  outliers: lost saves (1, 1 passes)"
expect_json "$lost" 1 "['format']='dmesg'" \
  "['lost_saves']=[{'start': 2, 'kind': 'same_as_previous_loaded', 'saved_pass': 1, 'found_passes': 0, 'lost_passes': 1}]" \
  "['outliers']=['lost_saves']"
run 1 --cases --console "$lost"
grep -qx 'lost-saves fail 1 saves' "$work/out" || fail "lost.console: $(cat "$work/out")"
# The second boot says nothing the first did not: the reading keeps its
# lost save, and says it cannot tell it from the first boot listed again.
expect_text "$lost" 1 "    undecided: nothing it says tells it from an earlier start listed again (no line differs, none is new); read as a start of its own, which keeps a lost save"
expect_json "$lost" 1 "['starts'][0]['undecided']=False" "['starts'][1]['undecided']=True"

# Repeats told by what the lines say, not by their stamps (the captures
# derived by derive.py): a lying eMMC on a board without a clock, whose
# boots give the same stamps, loses its saves; a failing card's pass line
# after a wrapped ring buffer is its own; one boot listed twice in two
# styles, or with the clock stepped between, and a shell's /proc/version
# leave a healthy board healthy.
for capture in no-clock.dmesg no-clock.journal; do
  expect_text "$captures/$capture" 1 "  outliers: lost saves (4, 4 passes)"
done
expect_text "$captures/wrapped.dmesg" 1 "  outliers: bad blocks"
for capture in twice.dmesg-t.console twice.journal.console twice.unstamped.console stepped.dmesg-t proc-version.dmesg; do
  expect_text "$captures/$capture" 0 "  outliers: none"
done

# A LAVA job log: the board's console only, a sector that fails its reads.
lava=$captures/failing.lava
expect_json "$lava" 1 "['format']='lava'" "['all']['passes']=9" "['all']['bad_blocks']=9" \
  "['all']['first_bad']={'pass': 1, 'passes': 1, 'bytes_written': 32178176}" "['outliers']=['bad_blocks']" \
  "['starts'][0]['failures'][0]={'line': 15, 'pass': 1, 'kind': 'read', 'block': 5808, 'reason': 'Input/output error'}"
run 1 --cases --console "$lava"
grep -qx 'bad-blocks fail 10 blocks' "$work/out" && grep -qx 'console-verdict fail' "$work/out" ||
  fail "failing.lava: $(cat "$work/out")"

# A serial console of 20 passes whose last 10 take 2.5 times as long; from standard input.
{
  echo "$started"
  for p in $(seq 1 20); do
    t=10
    [ "$p" -le 10 ] || t=25
    printf 'nftest: pass %d saved: 2500 blocks of 4096 bytes written in %d.0 s, read back in 1.0 s, 0 bad; run log crc %08x\r\n' "$p" "$t" "$p"
  done
} >"$work/slowed.serial"
report --json --console - <"$work/slowed.serial" >"$work/slowed.json" && fail "slowed: exit status 0"
python3 -c "
import json, sys
r = json.load(open(sys.argv[1]))['inputs'][0]
w = r['all']['write_throughput']
assert r['format'] == 'serial' and r['all']['slowed'] and w['slowed'] and not r['all']['read_throughput']['slowed'], r
assert (w['first'], w['median'], w['last'], w['slowest']) == (1024000, 409600, 409600, 409600), w
assert r['outliers'] == ['slowed'], r['outliers']" "$work/slowed.json" || fail "slowed: $(cat "$work/slowed.json")"

# A rack of two healthy boards and one a tenth as quick: slow among its
# peers, a warning that fails nothing (exit status 0, every case passes).
sed -E 's/written in ([0-9]+)\.([0-9]) s/written in \1\2.0 s/' "$healthy" >"$work/slow.dmesg"
cp "$healthy" "$work/peer.dmesg"
run 0 --console "$healthy" "$work/slow.dmesg" "$work/peer.dmesg"
grep -Eq '^slow +pass, slow +9 .* 1\.1 MB/s +125\.8 MB/s +0 +-$' "$work/out" &&
  grep -qxF 'board slow: pass, slow (slow: write 1.1 MB/s, below half the rack'"'"'s median of 11.3 MB/s)' "$work/out" &&
  grep -Eq '^healthy +pass +9 .* 11\.3 MB/s +125\.8 MB/s +0 +-$' "$work/out" || fail "a slow board: $(cat "$work/out")"
run 0 --cases --console "$healthy" "$work/slow.dmesg" "$work/peer.dmesg"
[ -z "$(grep -v ' pass' "$work/out")" ] || fail "a slow board's cases: $(cat "$work/out")"
run 0 --json --console "$healthy" "$work/slow.dmesg" "$work/peer.dmesg"
python3 -c "
import json, sys
r = json.load(open(sys.argv[1]))
assert r['verdict'] == 'pass' and r['boards'][0]['name'] == 'slow', r['boards']
assert r['boards'][0]['warnings'] == ['slow'] and r['boards'][0]['verdict'] == 'pass', r['boards'][0]
assert [b['warnings'] for b in r['boards'][1:]] == [[], []], r['boards']" "$work/out" || fail "a slow board's JSON: $(cat "$work/out")"

# Broken input: binary bytes, a line cut short, numbers too large, other
# programs' look-alike lines, a line past the length kept, no last newline.
{
  echo "[    1.000000] $started"
  printf '\000\377\376\033[0m\000garbage\n'
  echo "[    2.000000] nftest: pass 1 saved: 10 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log crc 0000"
  echo "[    3.000000] nftest: pass 99999999999999999999 saved: 10 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log crc 00000001"
  echo "[    3.500000] nftest: pass 1 saved: 9223372036854775807 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log crc 00000001"
  echo "[    4.000000] foo[12]: nftest: pass 1 saved: 10 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 9 bad; run log crc 00000001"
  echo "[    4.000000] xnftest: pass 1 saved: 10 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 9 bad; run log crc 00000001"
  printf '[    5.000000] nftest: pass 1 saved: 10 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log crc 00000001%5000s\n' ''
  head -c 10000 /dev/urandom | tr -d '\n'
  echo
  printf '[    6.000000] nftest: pass 2 saved: 10 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log crc 00000002'
} >"$work/broken.dmesg"
expect_json "$work/broken.dmesg" 0 "['status']='ok'" "['lines']=10" "['skipped_lines']=4" "['cut_lines']=2" \
  "['all']['passes']=1" "['starts'][0]['last_pass']=2" "['all']['bad_blocks']=0"

# A GiB of other lines and one of 64 MiB, streamed through a pipe to a
# process that may not map 64 MiB: the pass line at the end is still read.
(
  # An emulator maps more than the program; only the program itself is held to it.
  [ -n "${NFTEST_EMULATOR:-}" ] || ulimit -v 65536
  {
    echo "[    1.000000] $started"
    # yes ends on the closed pipe.
    yes '[   12.345678] usb 1-1: new high-speed USB device number 2 using ehci-platform and other words' |
      head -c 1073741824 || true
    echo
    head -c 67108864 /dev/zero
    echo
    echo "[    9.000000] nftest: pass 1 saved: 10 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log crc 00000001"
  } | report --json --console - >"$work/big.json"
) || fail "a GiB through a pipe: exit status $?"
python3 -c "
import json, sys
r = json.load(open(sys.argv[1]))['inputs'][0]
assert r['cut_lines'] == 1 and r['lines'] > 10000000 and r['all']['passes'] == 1, r" "$work/big.json" ||
  fail "a GiB through a pipe: $(head -c 2000 "$work/big.json")"

# Captures it cannot read, or without a line of the program: status 2.
printf 'just the kernel\n' >"$work/other.dmesg"
mkdir "$work/dir"
for capture in "$work/missing" "$work/dir" "$work/other.dmesg"; do
  run 2 --console "$capture"
  run 2 --cases --console "$capture"
  [ "$(cat "$work/out")" = "console-passes fail 0 passes
lost-saves skip
console-verdict fail" ] || fail "$capture: cases $(cat "$work/out")"
  run 2 --json --console "$capture"
  python3 -m json.tool "$work/out" >/dev/null || fail "$capture: invalid JSON: $(cat "$work/out")"
done
run 2 --console

# Beside a settings file: a line per board, worst first, then each board's
# blocks, the settings file's as without the capture; one object; the
# cases of both, prefixed by their boards' names, and one verdict.
printf '[RUN]\n000 = NF Test Times: 1\n' >"$work/s.ini"
run 0 "$work/s.ini"
cp "$work/out" "$work/alone"
run 1 "$work/s.ini" --console "$lost"
grep -Eq '^lost +fail +[0-9]+ .* pass 1, lost save .* 1 \(1 passes\) +-$' "$work/out" &&
  grep -Eq '^s +pass +1 ' "$work/out" || fail "the rack's lines of a file and a capture: $(cat "$work/out")"
[ "$(sed -n '/^board s: pass$/,$p' "$work/out" | sed 1d)" = "$(cat "$work/alone")" ] ||
  fail "the settings file's block changed beside a capture: $(cat "$work/out")"
grep -qxF "$lost (kernel log)" "$work/out" || fail "no capture after the settings file: $(cat "$work/out")"
run 1 --json "$work/s.ini" --console "$lost" "$healthy"
python3 -c "
import json, sys
r = json.load(open(sys.argv[1]))
assert [(o['type'], o.get('file', o.get('capture'))) for o in r['inputs']] == [
    ('settings-file', sys.argv[2]), ('capture', sys.argv[3]), ('capture', sys.argv[4])], r
assert (r['verdict'], r['exit_status']) == ('fail', 1), r
assert [i['verdict'] for i in r['inputs']] == ['pass', 'fail', 'pass'], r['inputs']
boards = {b['name']: b for b in r['boards']}
assert r['boards'][0]['name'] == 'lost' and boards['lost']['first_failure'] == {'pass': 1, 'kind': 'lost save'}, r['boards']
assert boards['lost']['lost_saves'] == 1 and boards['lost']['lost_passes'] == 1, boards['lost']
assert boards['healthy']['write_throughput'] == 11324621 and boards['s']['write_throughput'] is None, r['boards']" \
  "$work/out" "$work/s.ini" "$lost" "$healthy" || fail "JSON of a file and two captures: $(cat "$work/out")"
run 1 --cases "$work/s.ini" --console "$lost"
grep -qx 's-passes pass 1 passes' "$work/out" && grep -qx 'lost-lost-saves fail 1 saves' "$work/out" &&
  [ "$(tail -n 1 "$work/out")" = "verdict fail" ] || fail "cases of a file and a capture: $(cat "$work/out")"
echo "PASS: nftest-report --console reads dmesg, serial and LAVA captures, broken and huge ones"
