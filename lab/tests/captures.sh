#!/bin/bash
# The kernel log as labs capture it, from one boot of a busybox board
# (arm64, a 40 MiB eMMC whose blocks written to 80% to 85% of it are stored
# with a byte changed, so that every pass has a read err line and bad
# blocks; nftest restarted once, so that a second start finds the run log).
# On the board (captures.guest): util-linux's dmesg, dmesg -T, dmesg -x,
# dmesg --color=always, busybox's dmesg, and two dumps of the boot in one
# file, taken from the disk image once the board is off. On the host: the
# serial console on a pseudo-terminal (qemu's -serial pty) logged by
# picocom, in which util-linux's dmesg --color=always runs at the shell's prompt. Each
# capture goes through nftest-report --console --json and must read as the
# board's plain dmesg does (tests/e2e/same_reading.py).
# Arguments: bad_blocks (the default, as above) or healthy (the same board
# with an eMMC that keeps what it is given); then the console: quiet (the
# default: loglevel=4, the err lines alone shown live), stamped (loglevel=7:
# every line of the program shown live, with the kernel's stamps, before
# the listing at the prompt) or unstamped (loglevel=7 printk.time=0: the
# same without stamps; busybox's dmesg then lists the boot without them too).
# NFTEST_CAPTURES_KEEP=DIR keeps the captures there (the fixtures of
# tests/e2e/captures/ came from them).
. "$(dirname "$0")/lib.sh"
. "$LAB_DIR/lib/media.sh"
. "$LAB_DIR/lib/captures.sh"
NFTEST_REPORT=${NFTEST_REPORT:-$REPO_DIR/build-host/nftest-report}
[ -x "$NFTEST_REPORT" ] || fail "no $NFTEST_REPORT (cmake --build --preset host builds it)"
command -v picocom >/dev/null || skip "picocom is not installed (lab/lib/deps.sh installs it)"
command -v debugfs >/dev/null || skip "debugfs is not installed (e2fsprogs)"

case=${1:-bad_blocks}
console=${2:-quiet}
BOARD_ARCH=arm64
case "$console" in
  quiet) ;;
  stamped) BOARD_KERNEL_LOG="loglevel=7" ;;
  unstamped) BOARD_KERNEL_LOG="loglevel=7 printk.time=0" ;;
  *) fail "unknown console $console" ;;
esac
BOARD_SIZE=40M
case "$case" in
  bad_blocks)
    read -r bad_start bad_end <<<"$(range_sectors "$BOARD_SIZE" 0.80 0.85)"
    corrupt_range_board "$BOARD_SIZE" "$bad_start" "$bad_end" "$WORK/extra"
    ;;
  healthy) ;;
  *) fail "unknown case $case" ;;
esac
util_linux_dmesg_root "$BOARD_ARCH" "$WORK/root-extra"
BOARD_ROOT_EXTRA=$WORK/root-extra
BOARD_RUN=$(dirname "$0")/captures.guest
prepare_board "$WORK/board"

# The console on a pseudo-terminal, as a serial line reaches a lab's PC,
# and picocom on it logging what it shows; its keys come from a pipe.
BOARD_CONSOLE=$CONSOLE BOARD_STATUS=
"${QEMU_CMD[@]}" -display none -monitor none -serial pty </dev/null >"$CONSOLE.qemu" 2>&1 &
BOARD_PID=$!
PICOCOM_PID=
trap 'board_test_end $?; [ -z "$PICOCOM_PID" ] || kill "$PICOCOM_PID" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  pty=$(sed -nE 's/.*char device redirected to (\/dev\/pts\/[0-9]+).*/\1/p' "$CONSOLE.qemu")
  [ -z "$pty" ] || break
  board_running || fail "qemu ended before it gave the console's pseudo-terminal"
  sleep 0.1
done
[ -n "$pty" ] || fail "qemu named no pseudo-terminal: $(cat "$CONSOLE.qemu")"
mkfifo "$WORK/keys"
picocom -q -b 115200 --logfile "$CONSOLE" "$pty" <"$WORK/keys" >/dev/null 2>&1 &
PICOCOM_PID=$!
exec 8>"$WORK/keys"
# prompts: the shell's prompts on the console so far.
prompts() { tr '\r' '\n' <"$CONSOLE" | grep -c '^/ # ' || true; }
wait_console "$CONSOLE" '^lab: captured' 300
sleep 1
printf '\r' >&8
wait_console "$CONSOLE" '^/ # ' 60
printf '/bin/dmesg --color=always\r' >&8
for _ in $(seq 300); do [ "$(prompts)" -ge 2 ] && break; sleep 0.1; done
[ "$(prompts)" -ge 2 ] || fail "no prompt after dmesg at the console's shell"
printf 'poweroff -f\r' >&8
wait_board_off 60
kill "$PICOCOM_PID" 2>/dev/null || true
wait "$PICOCOM_PID" 2>/dev/null || true
PICOCOM_PID=
exec 8>&-

debugfs -R "rdump /captures $WORK" "$WORK/board/emmc.img" >/dev/null 2>&1 || fail "no /captures on the eMMC"
cp "$CONSOLE" "$WORK/captures/serial.picocom"
[ -z "${NFTEST_CAPTURES_KEEP:-}" ] || { mkdir -p "$NFTEST_CAPTURES_KEEP" && cp "$WORK/captures/"* "$NFTEST_CAPTURES_KEEP/"; }
tr -d '\r' <"$CONSOLE" | grep -o 'lab: .*' | sed 's/^lab: /-- board: /'
for capture in "$WORK/captures/"*; do
  "$NFTEST_REPORT" --json --console "$capture" >"$capture.json" 2>/dev/null || true
  note "$(basename "$capture"): $(wc -l <"$capture") lines; $(/usr/bin/python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["inputs"][0]
a = r["all"]
print("%s, %s, %d starts, %d passes, %d bad, %d lost saves" % (r["status"], r["format"], len(r["starts"]), a["passes"], a["bad_blocks"], len(r["lost_saves"])))' "$capture.json")"
done

# The reference, plain dmesg: two starts, the second finding what the
# first saved; every pass with its line; bad blocks and a read err line,
# or (healthy) none.
/usr/bin/python3 - "$WORK/captures/plain.dmesg.json" "$case" <<'PY' || fail "the board's plain dmesg does not show what the board did (above)"
import json, sys
r = json.load(open(sys.argv[1]))["inputs"][0]
s = r["starts"]
problems = []
if r["status"] != "ok" or len(s) != 2: problems.append(f"status {r['status']}, {len(s)} starts, not 2")
elif s[1]["held_passes"] != s[0]["last_pass"] or s[1]["held_crc"] != s[0]["last_line"]["crc"]:
    problems.append(f"start 2 found {s[1]['held_passes']} passes (crc {s[1]['held_crc']}), start 1 saved {s[0]['last_line']}")
if r["all"]["passes"] < 4: problems.append(f"{r['all']['passes']} passes, not 4")
read_errs = sum(f["kind"] == "read" for x in s for f in x["failures"])
if sys.argv[2] == "healthy" and (r["all"]["bad_blocks"] or read_errs):
    problems.append(f"{r['all']['bad_blocks']} bad blocks, {read_errs} read err lines on a healthy eMMC")
if sys.argv[2] != "healthy" and (r["all"]["bad_blocks"] == 0 or not read_errs):
    problems.append("no bad block or no read err line")
if r["lost_saves"]: problems.append(f"lost saves {r['lost_saves']}")
print("\n".join(problems)); sys.exit(1 if problems else 0)
PY
cd "$WORK/captures"
/usr/bin/python3 "$REPO_DIR/tests/e2e/same_reading.py" plain.dmesg.json \
  wallclock.dmesg.json decoded.dmesg.json color.dmesg.json busybox.dmesg.json twice.dmesg.json serial.picocom.json ||
  fail "captures of the same boot read otherwise than its plain dmesg (above)"
note "dmesg, -T, -x, --color=always, busybox's, two dumps in one file, the serial console ($console) through picocom: one reading"
