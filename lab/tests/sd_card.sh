#!/bin/bash
# nftest on an SD card (armhf): ext4 on partition 1 of qemu's sd-card
# ("QEMU!", 64 MiB) on a PCI SD host controller. The start's medium line
# must name the card as the guest's own sysfs names it (type SD and its
# identity, the disk's size), and every line nftest wrote must parse
# (kernel_log_lines.h, read by NFTEST_LINES_DUMP).
. "$(dirname "$0")/lib.sh"
[ -x "${NFTEST_LINES_DUMP:-}" ] || fail "NFTEST_LINES_DUMP does not name the lines' reader"
NFTEST_REPORT=${NFTEST_REPORT:-$REPO_DIR/build-host/nftest-report}
[ -x "$NFTEST_REPORT" ] || fail "no $NFTEST_REPORT (cmake --build --preset host builds it)"
BOARD_ARCH=armhf
BOARD_MEDIUM=sd
BOARD_SIZE=64M
boot_board "$(dirname "$0")/sd_card.guest" 300

[ "$(report root-mount)" = "/dev/mmcblk0p1 ext4" ] || fail "the root is $(report root-mount)"
# sysfs ATTRIBUTE: what the guest read of it ("lab: sysfs ATTRIBUTE VALUE").
sysfs() { tr -d '\r' <"$CONSOLE" | sed -n "s/^.*lab: sysfs $1 //p" | tail -n 1; }
# The card qemu makes: a check that this is the board the test means.
[ "$(sysfs type)/$(sysfs manfid)/$(sysfs name)/$(sysfs serial)" = "SD/0x0000aa/QEMU!/0xdeadbeef" ] ||
  fail "not qemu's SD card: $(sysfs type)/$(sysfs manfid)/$(sysfs name)/$(sysfs serial)"
kmsg=$(tr -d '\r' <"$CONSOLE" | sed -n 's/^lab: kmsg //p')
parsed=$(echo "$kmsg" | "$NFTEST_LINES_DUMP") || fail "a line of nftest does not parse: $(echo "$parsed" | grep unreadable)"
expected="medium SD device=mmcblk0p1 disk=mmcblk0 size=$(($(sysfs size) * 512)) fs=ext4"
for f in manfid oemid name serial date fwrev; do expected+=" $f=$(sysfs "$f")"; done
expected+=" mtd=- mtd_size=0 eraseblock=0"
got=$(echo "$parsed" | grep '^medium ' | head -n 1)
[ "$got" = "$expected" ] || fail "the medium line:
$got
the guest's sysfs:
$expected"
[ "$(echo "$parsed" | sed -n 1p)" = started ] || fail "the medium line does not follow the start line: $parsed"
echo "$parsed" | grep -q '^pass 1-1 ' || fail "no line of pass 1"
# nftest-report --console reads the same from the guest's dmesg.
echo "$kmsg" >"$WORK/dmesg"
"$NFTEST_REPORT" --json --console "$WORK/dmesg" >"$WORK/report.json" 2>/dev/null || true
/usr/bin/python3 "$REPO_DIR/tests/e2e/json_fields.py" "$WORK/report.json" "['wear']['medium']['kind']='sd'" \
  "['wear']['medium']['serial']='$(sysfs serial)'" "['wear']['medium']['date']='$(sysfs date)'" \
  "['wear']['medium']['size_bytes']=$(($(sysfs size) * 512))" ||
  fail "nftest-report --console read the guest's dmesg otherwise (above)"
note "SD card: $(echo "$kmsg" | grep -o "${NFTEST_MEDIUM_MESSAGE}.*" | head -n 1)"
