#!/bin/bash
# The medium named at start and its wear in each pass line, in a tmpfs root
# with a sysfs tree of the test's own bound at /sys, in the kernel's formats:
# an eMMC's partition mmcblk0p1 linked from /sys/dev/block/MAJ:MIN of the
# root's real device number, its life_time, pre_eol_info and a thermal zone.
# A driver on the host steps life_time from 0x01 to 0x0B and pre_eol_info
# from 0x01 to 0x03 between the passes: within a run, where a line sums the
# passes since the last it carries its last pass's wear; across restarts,
# each start's first pass line. A last start without /sys names the medium
# unknown and writes no wear. Every line the program wrote must parse
# (kernel_log_lines.h), checked by NFTEST_LINES_DUMP; the run's lines as
# nftest-report --console reads them (NFTEST_REPORT_BIN, under
# NFTEST_EMULATOR where set) name the card and its steps of wear.
. "$(dirname "$0")/lib.sh"
# A command that fails outside a check says where.
trap 'echo "FAIL: line $LINENO: status $?" >&2' ERR

[ -x "${NFTEST_LINES_DUMP:-}" ] || fail "NFTEST_LINES_DUMP does not name the lines' reader"
[ -x "${NFTEST_REPORT_BIN:-}" ] || skip "${NFTEST_REPORT_BIN:-nftest-report} is not built"

make_root tmpfs 16m
printf '[app]\nk = v\n' >"$SETTINGS"
mkdir -p "$ROOT/proc" "$ROOT/sys" "$ROOT/dev"
mount -t proc proc "$ROOT/proc"
# The lines go to a character device that keeps nothing; the trace holds them.
touch "$ROOT$NFTEST_KERNEL_LOG_PATH"
mount --bind /dev/null "$ROOT$NFTEST_KERNEL_LOG_PATH"

make_emmc_sysfs

# The lines written so far, parsed; their pass lines, and the count of them.
parsed() { [ -e "$WORK/trace" ] || return 0; kernel_log_written | "$NFTEST_LINES_DUMP"; }
passes_parsed() { parsed | grep '^pass ' || true; }
has_pass_lines() { [ "$(passes_parsed | wc -l)" -ge "$1" ]; }

medium="medium MMC device=mmcblk0p1 disk=mmcblk0 size=7818182656 fs=tmpfs manfid=0x000015 oemid=0x0100"
medium+=" name=8GTF4R serial=0x1a2b3c4d date=05/2019 fwrev=0x0700000000000000 mtd=- mtd_size=0 eraseblock=0"
# check_start EXPECTED-MEDIUM: the start line, then the medium line.
check_start() {
  local got
  got=$(parsed | sed -n 1,2p) || fail "a line does not parse: $(parsed | grep unreadable | head -n 3)"
  [ "$got" = "started"$'\n'"$1" ] || fail "the start's lines:
$got
expected the medium
$1"
}

# One run: a line per 10 s, each with its last pass's wear.
wear 0x01 0x01 0x01 41500
start_kernel_log_trace
wait_for 30 "pass 1's line" has_pass_lines 1
wear 0x05 0x01 0x01 41500  # read by no line: passes before the next line's last
sleep 3
wear 0x0A 0x02 0x02 -2750
wait_for 30 "the second pass line" has_pass_lines 2
wear 0x0B 0x0B 0x03 85000
wait_for 30 "the third pass line" has_pass_lines 3
stop_nftest
check_start "$medium"
got=$(passes_parsed | sed -n 's/^pass [0-9]*-[0-9]* //; 1,3p')
expected="life=0x01|0x01 pre_eol=0x01 ubi=- temp=41500
life=0x0A|0x02 pre_eol=0x02 ubi=- temp=-2750
life=0x0B|0x0B pre_eol=0x03 ubi=- temp=85000"
[ "$got" = "$expected" ] || fail "the pass lines' wear within a run:
$got
expected
$expected"
[ "$(passes_parsed | sed -n '2s/^pass \([0-9]*\)-.*/\1/p')" = 2 ] || fail "the second line does not begin at pass 2"
[ "$(passes_parsed | sed -n '2s/^pass 2-\([0-9]*\) .*/\1/p')" -gt 2 ] || fail "the second line covers one pass"
lines=$(kernel_log_written | wc -l)
# The same lines through the reader, as a capture of dmesg -r would hold them.
kernel_log_written >"$WORK/run.capture"
status=0
# shellcheck disable=SC2086
${NFTEST_EMULATOR:-} "$NFTEST_REPORT_BIN" --console "$WORK/run.capture" --json >"$WORK/report.json" || status=$?
[ "$status" -le 1 ] || fail "nftest-report --console: status $status"
/usr/bin/python3 "$(dirname "$0")/json_fields.py" "$WORK/report.json" \
  "['wear']['medium']['kind']='mmc'" "['wear']['medium']['serial']='0x1a2b3c4d'" \
  "['wear']['medium']['size_bytes']=7818182656" "['wear']['life_time_a']['first']='0x01'" \
  "['wear']['life_time_a']['last']='0x0B'" "['wear']['life_time_b']['last']='0x0B'" \
  "['wear']['pre_eol']['last']='0x03'" || fail "nftest-report --console read the run's lines otherwise (above)"

# Restarts: each start's first pass gets its line at once.
for step in 02 03 04 05 06 07 08 09; do
  wear "0x$step" 0x01 0x02 40000
  rm -f "$WORK/trace"
  start_kernel_log_trace
  wait_for 30 "pass 1's line at life time 0x$step" has_pass_lines 1
  stop_nftest
  check_start "$medium"
  got=$(passes_parsed | sed -n 1p)
  [ "$got" = "pass 1-1 life=0x$step|0x01 pre_eol=0x02 ubi=- temp=40000" ] || fail "at life time 0x$step: $got"
  lines=$((lines + $(kernel_log_written | wc -l)))
  kernel_log_written >>"$WORK/restarts.capture"
done
# The restarts' lines as one capture: the wear ledger's steps where the
# driver set them (0x02 before the capture, 0x03 to 0x09 each at its
# start's first line), the bytes per 10% of rated life between the first
# and the last step crossed, and the projection to its end (0x0B), from
# the bytes the pass lines say were written.
status=0
# shellcheck disable=SC2086
${NFTEST_EMULATOR:-} "$NFTEST_REPORT_BIN" --console "$WORK/restarts.capture" --json >"$WORK/restarts.json" || status=$?
[ "$status" -le 1 ] || fail "nftest-report --console of the restarts: status $status"
/usr/bin/python3 - "$WORK/restarts.json" <<'PY' || fail "the wear ledger of the restarts is not the driver's (above)"
import json, sys
r = json.load(open(sys.argv[1]))["inputs"][0]
bytes_at, total = [], 0  # the bytes written up to each start's first line
for s in r["starts"]:
    total += s["figures"]["bytes_written"]
    bytes_at.append(total)
a = r["wear"]["life_time_a"]
problems = []
steps = {s["step"]: s for s in a["steps"]}
want = {"0x%02X" % (k + 2): (k == 0, bytes_at[k]) for k in range(8)}
for name, (before, written) in want.items():
    got = steps.get(name)
    if got is None or got["crossed"] == before or got["bytes_written"] != written:
        problems.append(f"step {name}: {got}, the driver set it at {written} bytes{' (before the capture)' if before else ''}")
per_tenth = (bytes_at[7] - bytes_at[1]) / 6
if a["bytes_per_tenth"] != round(per_tenth):
    problems.append(f"bytes per 10%: {a['bytes_per_tenth']}, the driver's steps give {per_tenth:.0f}")
end = a["end"]
if end is None or end["reached"] or abs(end["bytes_written"] - (bytes_at[7] + 2 * per_tenth)) > 1:
    problems.append(f"the end: {end}, projected {bytes_at[7] + 2 * per_tenth:.0f} bytes")
print("\n".join(problems))
sys.exit(1 if problems else 0)
PY

# Without /sys: the medium unknown, its type mountinfo's; no wear.
umount "$ROOT/sys"
rm -f "$WORK/trace"
start_kernel_log_trace
wait_for 30 "pass 1's line without /sys" has_pass_lines 1
stop_nftest
check_start "medium unknown device=- disk=- size=0 fs=tmpfs manfid=- oemid=- name=- serial=- date=- fwrev=- mtd=- mtd_size=0 eraseblock=0"
got=$(passes_parsed | sed -n 1p)
[ "$got" = "pass 1-1 life=-|- pre_eol=- ubi=- temp=-" ] || fail "without /sys: $got"
[ "$(kernel_log_written | sed -n 2p)" = "<6>$NFTEST_KERNEL_LOG_PREFIX${NFTEST_MEDIUM_MESSAGE}unknown; fs tmpfs" ] ||
  fail "the medium line without /sys: $(kernel_log_written | sed -n 2p)"
lines=$((lines + $(kernel_log_written | wc -l)))
check_single_run
echo "PASS: medium and wear: $lines lines of 10 starts parsed, life time 0x01 to 0x0B, pre-EOL 0x01 to 0x03"
