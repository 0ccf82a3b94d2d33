#!/bin/bash
# nftest on raw NAND that wears out (armhf: UBIFS on UBI on nandsim), its
# wear in the pass lines: nandsim's weakblocks= makes some eraseblocks fail
# their erase once they have been erased ERASES times (2 by default, the
# first at UBI's attach), and UBI then marks them bad. The board runs until
# a pass line reports a bad eraseblock and stops nftest there. Checks:
#   - the medium line names UBI's volume, the UBI device and the MTD device
#     beneath, as the guest's sysfs gives them;
#   - every line of nftest parses (NFTEST_LINES_DUMP);
#   - each pass line's UBI max erase count and bad eraseblocks are UBI's
#     own sysfs as the board read it just before or just after that line
#     (it samples them every 0.1 s), the last line's too, after which the
#     board stops nftest;
#   - the first bad eraseblock shows in the line of the pass where UBI
#     marked it: the kernel's first "as bad" comes after the line before
#     it, which still reports none.
# Arguments: [ERASES [WEAK_BLOCKS [LIMIT]]] (the lab's figure: lab/failing-medium.md).
. "$(dirname "$0")/lib.sh"
[ -x "${NFTEST_LINES_DUMP:-}" ] || fail "NFTEST_LINES_DUMP does not name the lines' reader"
NFTEST_REPORT=${NFTEST_REPORT:-$REPO_DIR/build-host/nftest-report}
[ -x "$NFTEST_REPORT" ] || fail "no $NFTEST_REPORT (cmake --build --preset host builds it)"
erases=${1:-2} weak=${2:-14} limit=${3:-240}
BOARD_ARCH=armhf
BOARD_MEDIUM=nand
BOARD_RAM=256
# 32 MiB of small-page NAND: 512-byte pages, 16 KiB eraseblocks, 2048 of
# them, of which UBI keeps 40 for bad ones: a pass fills some 24 MiB.
NANDSIM_GEOMETRY="first_id_byte=0x20 second_id_byte=0x75"
# WEAK eraseblocks, spread over the flash from 200 on, every 128th.
BOARD_NAND="weakblocks=$(seq 200 128 $((200 + 128 * (weak - 1))) | awk -v e="$erases" '{printf "%s%d:%d", (NR > 1 ? "," : ""), $1, e}')"
{ echo '#!/bin/sh'; echo "LIMIT=$limit"; cat "$(dirname "$0")/ubi_wear.guest"; } >"$WORK/guest"
chmod +x "$WORK/guest"
boot_board "$WORK/guest" $((limit + 120))

kmsg=$(tr -d '\r' <"$CONSOLE" | sed -n 's/^lab: kmsg //p')
parsed=$(echo "$kmsg" | "$NFTEST_LINES_DUMP") || fail "a line of nftest does not parse: $(echo "$parsed" | grep unreadable)"
read -r _ volume_bytes _ <<<"$(report 'sysfs volume')"
read -r _ mtd_bytes eraseblock mtd_name <<<"$(report 'sysfs mtd')"
expected="medium UBI device=ubi0_0 disk=ubi0 size=$volume_bytes fs=ubifs manfid=- oemid=- name=- serial=- date=- fwrev=-"
expected+=" mtd=$mtd_name mtd_size=$mtd_bytes eraseblock=$eraseblock"
got=$(echo "$parsed" | grep '^medium ' | head -n 1)
[ "$got" = "$expected" ] || fail "the medium line:
$got
the guest's sysfs:
$expected"

# The pass lines' UBI figures, "FIRST-LAST MAX_EC BAD" each, in order.
ubi_lines=$(echo "$parsed" | sed -n -E 's/^pass ([0-9]+-[0-9]+) .* ubi=([0-9]+)\/([0-9]+) .*/\1 \2 \3/p')
[ -n "$ubi_lines" ] || fail "no pass line with UBI's wear: $(echo "$parsed" | head -n 5)"
[ "$(echo "$parsed" | grep -c '^pass ')" = "$(echo "$ubi_lines" | wc -l)" ] ||
  fail "pass lines without UBI's wear: $(echo "$parsed" | grep '^pass ' | grep -v 'ubi=[0-9]')"
read -r last_passes last_ec last_bad <<<"$(echo "$ubi_lines" | tail -n 1)"
[ "$last_bad" -ge 1 ] || fail "no pass line reports a bad eraseblock within ${limit}s: $(echo "$ubi_lines" | tr '\n' '|')"
# Line K read UBI's sysfs between the board's last sample with K - 1 lines
# and its first with K.
samples=$(tr -d '\r' <"$CONSOLE" | sed -n 's/^.*lab: ubi-sample //p')
k=0
while read -r passes ec bad; do
  k=$((k + 1))
  around=$(echo "$samples" | awk -v k="$k" '$1 == k - 1 {before = $2 " " $3} $1 == k && !after {after = $2 " " $3} END {print before "|" after}')
  [ "$ec $bad" = "${around%|*}" ] || [ "$ec $bad" = "${around#*|}" ] ||
    fail "passes $passes: max ec $ec, bad peb $bad; UBI's sysfs before and after that line: $around"
done <<<"$ubi_lines"
read -r stop_ec stop_bad <<<"$(report ubi-at-stop)"

# The line before the first that reports a bad eraseblock reports none,
# and came before the kernel's first "as bad"; that first line after it.
first_bad_line=$(echo "$ubi_lines" | awk '$3 > 0 {print NR; exit}')
[ "$first_bad_line" -ge 2 ] || fail "pass 1's line already reports a bad eraseblock: $(echo "$ubi_lines" | head -n 1)"
before=$(echo "$ubi_lines" | sed -n "$((first_bad_line - 1))p")
[ "$(echo "$before" | cut -d ' ' -f 3)" = 0 ] || fail "the line before the first bad one: $before"
# The kernel's time of each line: the program's pass lines and UBI's marks, in order.
order=$(echo "$kmsg" | awk -v p="$NFTEST_KERNEL_LOG_PREFIX" '
  index($0, p) && / saved: / { print "line" }
  /as bad/ && !index($0, p) { print "mark" }' | awk '$1 == "mark" && !m { m = 1; print "mark at line " n } $1 == "line" { n++ }')
[ "$order" = "mark at line $((first_bad_line - 1))" ] ||
  fail "UBI's first mark ($order) is not between pass lines $((first_bad_line - 1)) and $first_bad_line: $(echo "$ubi_lines" | tr '\n' '|')"
# nftest-report --console reads the same from the guest's dmesg.
echo "$kmsg" >"$WORK/dmesg"
"$NFTEST_REPORT" --json --console "$WORK/dmesg" >"$WORK/report.json" 2>/dev/null || true
/usr/bin/python3 "$REPO_DIR/tests/e2e/json_fields.py" "$WORK/report.json" "['wear']['medium']['kind']='ubi'" \
  "['wear']['medium']['mtd_name']='$mtd_name'" "['wear']['ubi']['last_max_erase_count']=$last_ec" \
  "['wear']['ubi']['last_bad_eraseblocks']=$last_bad" "['wear']['ubi']['first_bad_eraseblocks']=0" ||
  fail "nftest-report --console read the guest's dmesg otherwise (above)"
read -r end_ec end_bad <<<"$(report ubi-at-end)"
note "UBI wear: $(echo "$ubi_lines" | awk '{printf "%spasses %s: max ec %s, bad %s", (NR > 1 ? "; " : ""), $1, $2, $3}')"
note "first bad eraseblock in the line of passes $(echo "$ubi_lines" | sed -n "${first_bad_line}p" | cut -d ' ' -f 1); at stop max ec $stop_ec, bad $stop_bad; 2 s later $end_ec, $end_bad; $(report pass-entries) passes; $(report stopped-at)"
note "UBI's sysfs as the board sampled it (lines max-ec bad): $(echo "$samples" | tr '\n' '|')"
