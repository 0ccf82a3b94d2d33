#!/bin/bash
# nftest on an eMMC that slows down or fails in part (ext4 over
# device-mapper, armhf, 256 MiB of RAM), read from what the console shows
# of nftest's kernel-log lines and from nftest-report --console on it.
# Arguments: the case, and an nftest binary to boot in place of the
# release archive's (another build, to compare; its checks may fail).
#   slowing     12 MiB served by nbdkit at 0.5 MiB/s, lowered to 0.25 MiB/s
#               once the lines cover 8 passes and to 1/6 MiB/s once they
#               cover 10, a ballast leaving passes of about 0.5 MiB; each
#               line's read-back throughput is its rate within 20%, its
#               write throughput no more than the rate, and nftest-report
#               calls the medium slowed
#   slowing_long  the same with passes of 3 MiB (about 8 minutes): the
#               write throughput too within 20%
#   corrupt     64 MiB, 4 KiB blocks written to 40% to 45% of it stored
#               with a byte changed: pass 1's line counts as bad exactly the
#               scratch file's blocks there (FIEMAP on the board)
#   unreadable  75% to 80% of it fails its reads from the end of pass 1's
#               fill on (dm-error loaded before the read-back): the same count
#   half_bad    wrong data from 50% of the disk to its end, over half of the
#               fill: the same count, and nftest-report's half-bad milestone
#               in pass 1
. "$(dirname "$0")/lib.sh"
. "$LAB_DIR/lib/media.sh"
case=${1:-corrupt}
BOARD_BINARY=${2:-}
BOARD_RAM=256
NFTEST_REPORT=${NFTEST_REPORT:-$REPO_DIR/build-host/nftest-report}
[ -x "$NFTEST_REPORT" ] || fail "no $NFTEST_REPORT (cmake --build --preset host builds it)"
# Every line of nftest on the console: info at loglevel 7, none lost to
# /dev/kmsg's rate limit.
BOARD_KERNEL_LOG="loglevel=7 printk.devkmsg=on"
MIB=8388608 # bits per second in 1 MiB/s

# console_lines: nftest's pass lines on the console as "FIRST LAST BLOCKS
# BLOCK_BYTES WRITE_S READ_S BAD": the kernel's own, not the copies that
# the board's script prints ("lab: line ...").
console_lines() {
  [ -f "$CONSOLE" ] || return 0
  tr -d '\r' <"$CONSOLE" | grep -v 'lab: line ' |
    sed -nE "s/.*\] $NFTEST_KERNEL_LOG_PREFIX"'pass(es)? ([0-9]+)(-[0-9]+)? (not )?saved: ([0-9]+) blocks of ([0-9]+) bytes written in ([0-9.]+) s, read back in ([0-9.]+) s, ([0-9]+) bad;.*/\2 =\3 \5 \6 \7 \8 \9/p' |
    awk '{ $2 = $2 == "=" ? $1 : substr($2, 3); print }'
}
# covered: the last pass the console's lines cover, 0 before the first.
covered() { console_lines | awk 'END { print NR ? $2 : 0 }'; }

start_guest() {
  { echo '#!/bin/sh'; echo "$1"; cat "$(dirname "$0")/media.guest"; } >"$WORK/guest"
  chmod +x "$WORK/guest"
  BOARD_RUN=$WORK/guest
}

case "$case" in
  slowing | slowing_long)
    BOARD_SIZE=12M
    # A ballast leaves passes of about 0.5 MiB, or 3 MiB (the ext4 reserve
    # takes 61 blocks of the free ones): at the first rate each writes and
    # reads back for 1 s, or 6 s.
    free_kib=768 strict_write=0 limit=400
    [ "$case" != slowing_long ] || free_kib=3328 strict_write=1 limit=1200
    rate=$WORK/rate
    set_rate "$rate" $((MIB / 2))
    slowing_board "$rate" $((MIB / 2)) "$WORK/extra"
    nbdkit_require "$BOARD_NBDKIT_CHAIN"
    image_with_free "$WORK/emmc.img" "$BOARD_SIZE" "$free_kib"
    BOARD_IMAGE=$WORK/emmc.img
    start_guest "PASSES=20 LIMIT=$limit"
    prepare_board "$WORK/board"
    qemu_no_request_merging
    board_start "$CONSOLE"
    # "PASSES RATE" pairs: once the lines cover PASSES, RATE. Each change
    # follows a line at once, so that a line's passes ran at one rate.
    set -- 8 $((MIB / 4)) 10 $((MIB / 6))
    echo "0 $((MIB / 2))" >"$WORK/rates"
    begun=$SECONDS
    while board_running; do
      if [ $# -gt 0 ] && [ "$(covered)" -ge "$1" ]; then
        set_rate "$rate" "$2"
        echo "$(covered) $2" >>"$WORK/rates"
        note "rate $(awk -v r="$2" -v m=$MIB 'BEGIN {printf "%.3f", r / m}') MiB/s after pass $(covered), at $((SECONDS - begun)) s"
        shift 2
      fi
      [ $((SECONDS - begun)) -lt $((limit + 200)) ] || { board_cut; fail "the board did not power itself off within $((limit + 200)) s"; }
      sleep 0.2
    done
    grep -q 'lab: done' "$CONSOLE" || fail "the board powered off before its script reported 'lab: done'"
    ;;
  corrupt | unreadable | half_bad)
    BOARD_SIZE=64M
    case "$case" in
      corrupt) from=0.40 to=0.45 ;;
      # Late in the file: the read-back has begun before the range fails.
      unreadable) from=0.75 to=0.80 ;;
      half_bad) from=0.50 to=1 ;;
    esac
    read -r bad_start bad_end <<<"$(range_sectors "$BOARD_SIZE" "$from" "$to")"
    fault_table=
    if [ "$case" = unreadable ]; then
      BOARD_DM="0 $(size_sectors "$BOARD_SIZE") linear /dev/vda 0"
      fault_table=$(unreadable_range_table "$BOARD_SIZE" "$bad_start" "$bad_end")
    else
      corrupt_range_board "$BOARD_SIZE" "$bad_start" "$bad_end" "$WORK/extra"
    fi
    build_fiemap "$BOARD_ARCH" "$WORK/fiemap"
    BOARD_LAB_FILES=$WORK/fiemap
    start_guest "PASS=1 LIMIT=240 FAULT_TABLE='$fault_table'"
    prepare_board "$WORK/board"
    board_start "$CONSOLE"
    wait_board_off 600
    grep -q 'lab: done' "$CONSOLE" || fail "the board powered off before its script reported 'lab: done'"
    ;;
  *) fail "unknown case $case" ;;
esac

tr -d '\r' <"$CONSOLE" | grep -o 'lab: .*' | grep -v '^lab: extent ' | sed "s/^lab: /-- $case: /"
console_lines | sed "s/^/-- $case: passes, blocks, bytes, write s, read s, bad: /"
"$NFTEST_REPORT" --console "$CONSOLE" >"$WORK/report" 2>&1 || true
sed "s/^/-- $case: nftest-report: /" "$WORK/report"
"$NFTEST_REPORT" --json --console "$CONSOLE" >"$WORK/report.json" 2>/dev/null || true
# figure KEY.KEY...: a figure of the capture in nftest-report's JSON, "null"
# where it has none.
figure() {
  /usr/bin/python3 -c '
import json, sys
value = json.load(open(sys.argv[1]))["inputs"][-1]
for key in sys.argv[2].split("."):
    value = value.get(key) if isinstance(value, dict) else None
print("null" if value is None else str(value).lower())' "$WORK/report.json" "$1" || echo null
}
[ -n "$(console_lines)" ] || fail "the console shows no pass line of nftest"

case "$case" in
  slowing | slowing_long)
    [ "$(covered)" -ge 20 ] || fail "the lines cover $(covered) passes, not 20"
    # Each line against the rate its passes ran at: the last change made
    # before its first pass began. Short passes write below the rate (the
    # open and the sync's wait weigh in them; pass 1 also shares the eMMC
    # with the boot): with the write time leaving out the making of the
    # blocks, the quick case's lines showed 64% of the rate for pass 1 and
    # 82% to 91% after it. The quick case holds their writes to no more
    # than the rate; the long one, whose passes write for 6 s or more, to
    # the rate within 20%.
    console_lines | awk -v mib=$MIB -v strict="$strict_write" -v c="$case" '
      NR == FNR { after[NR] = $1; rate[NR] = $2 / mib; n = NR; next }
      {
        r = 0
        for (i = 1; i <= n; i++) if (after[i] < $1) r = rate[i]
        bytes = $3 * $4 / 1048576
        w = $5 > 0 ? bytes / $5 : 0; rd = $6 > 0 ? bytes / $6 : 0
        printf "-- %s: passes %d-%d at %.3f MiB/s: written at %.3f MiB/s, read back at %.3f MiB/s\n", c, $1, $2, r, w, rd
        if ((strict && w < 0.8 * r) || w > 1.2 * r) { bad = bad sprintf(" %d-%d written at %.3f MiB/s of %.3f;", $1, $2, w, r) }
        if (rd < 0.8 * r || rd > 1.2 * r) { bad = bad sprintf(" %d-%d read back at %.3f MiB/s of %.3f;", $1, $2, rd, r) }
      }
      END { if (bad != "") { print "FAIL: throughput off the rate by more than 20%:" bad > "/dev/stderr"; exit 1 } }
    ' "$WORK/rates" - || exit 1
    [ "$(figure all.bad_blocks)" = 0 ] || fail "a medium that only slows gave back $(figure all.bad_blocks) bad blocks"
    [ "$(figure all.slowed)" = true ] || fail "nftest-report --console does not call the medium slowed"
    # Its first and last pass's throughput, against the first rate and the last.
    for direction in write read; do
      for end in "first $((MIB / 2))" "last $((MIB / 6))"; do
        set -- $end
        got=$(figure "all.${direction}_throughput.$1")
        low=0.8
        [ "$direction" = read ] || [ "$strict_write" = 1 ] || low=0
        awk -v got="$got" -v bits="$2" -v low=$low 'BEGIN { r = bits / 8; exit !(got != "null" && got >= low * r && got <= 1.2 * r) }' ||
          fail "nftest-report: the $1 pass's $direction throughput is $got bytes/s, the rate $(($2 / 8))"
      done
    done
    ;;
  corrupt | unreadable | half_bad)
    expected=$(tr -d '\r' <"$CONSOLE" | extents_in_range "$bad_start" "$bad_end") || fail "the scratch file's extents are not known"
    read -r _ _ blocks _ _ _ bad <<<"$(console_lines | head -n 1)"
    note "$case: sectors $bad_start-$bad_end; pass 1 wrote $blocks blocks, $expected of them in the range; its line: $bad bad"
    [ "$expected" -gt 0 ] || fail "no block of the scratch file lies in the range"
    [ "$bad" = "$expected" ] || fail "pass 1's line counts $bad bad blocks; $expected of the scratch file's blocks lie in the range"
    [ "$(figure all.bad_blocks)" = "$bad" ] || fail "nftest-report --console counts $(figure all.bad_blocks) bad blocks, the line $bad"
    cause="data differs"
    [ "$case" != unreadable ] || cause="Input/output error"
    console_failures() { tr -d '\r' <"$CONSOLE" | grep -o "$NFTEST_KERNEL_LOG_PREFIX"'pass 1: .*' || true; }
    console_failures | grep -qF "$NFTEST_READ_ERR_MESSAGE" || fail "the console shows no read err line of pass 1"
    console_failures | grep -F "$NFTEST_READ_ERR_MESSAGE" | grep -qF "($cause" ||
      fail "pass 1's read err line is not '$cause': $(console_failures | head -n 1)"
    if [ "$case" = half_bad ]; then
      [ $((bad * 2)) -ge "$blocks" ] || fail "the range holds $bad of the $blocks blocks, not half"
      [ "$(figure all.half_bad.pass)" = 1 ] || fail "nftest-report --console puts the half-bad milestone at pass $(figure all.half_bad.pass), not 1"
    fi
    ;;
esac
