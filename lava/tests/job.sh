#!/bin/bash
# Runs one job of lava/jobs/ with LAVA's own dispatcher (lava-run, no
# server) on the virtual armhf board, reads its test cases from lava-run's
# log and asserts them:
#   endurance       every case passes; the refused writes at ext4's reserve,
#                   one a pass, are one case (err-entries); where the kernel
#                   log names the medium, its size and full writes are cases
#   failing-medium  the failure entries of the reads the eMMC refused (one
#                   case with their count, and the first one's pass and
#                   block), the outliers and the verdict fail, and of the kernel log's
#                   capture the bad blocks and its verdict; every other case
#                   passes
#   power-cuts      every case of every boot passes, the boots after a cut
#                   found the run log that the cut left, and nftest-report
#                   --console on the job log finds every start and no lost
#                   save (NFTEST_REPORT: the host's nftest-report)
# LAVA clones the repository's committed HEAD for the test definition.
# Skips (77) where lava-run, the device-type templates or qemu-system-arm
# are missing. Usage: lava/tests/job.sh JOB [DURATION]
set -euo pipefail
lava_dir=$(cd "$(dirname "$0")/.." && pwd)
. "$lava_dir/../lab/lib/board.sh"
job=$1 duration=${2:-30}
[ -f "$lava_dir/jobs/$job.yaml" ] || fail "no job $lava_dir/jobs/$job.yaml"

command -v lava-run >/dev/null || skip "lava-run is not installed (Debian's lava-dispatcher; lava/tests/setup.sh installs it)"
templates=$LAB_CACHE/lava-server/usr/share/lava-server/device-types
[ -f "$templates/qemu.jinja2" ] || skip "no device-type templates in $templates (lava/tests/setup.sh unpacks lava-server)"
require_qemu armhf
revision=$(git -C "$REPO_DIR" rev-parse HEAD 2>/dev/null) ||
  skip "$REPO_DIR is no git checkout: LAVA takes the test definition from git"
git -C "$REPO_DIR" diff --quiet HEAD -- lava ||
  note "lava/ has uncommitted changes: LAVA runs the committed test definition ($revision)"

work=$(mktemp -d /tmp/nftest-lava-job.XXXXXX)
# NFTEST_LAVA_LOGS: a directory that keeps lava-run's log of the job, JOB.log.
keep_log() { [ -z "${NFTEST_LAVA_LOGS:-}" ] || cp "$work/lava.log" "$NFTEST_LAVA_LOGS/$job.log" 2>/dev/null || true; }
trap 'keep_log; rm -rf "$work"' EXIT
fs=ext4 poweroff=normal
[ "$job" != power-cuts ] || poweroff="cut"
# On ext4 (and ext2) every fill ends at the file system's reserve with a
# refused write, and a pass with a refused write is not read back; on FAT
# the fill writes every free block but one, and every pass is read back.
[ "$job" != failing-medium ] || fs=vfat
bash "$lava_dir/board/build.sh" armhf "$work/board" 32M "$fs" "$poweroff"
if [ "$job" = failing-medium ]; then
  # A sector three quarters into the disk: free on the fresh file system
  # (the first boot's files take its first 2 MiB), so every fill covers it.
  sector=49152
  printf '[inject-error]\nevent = "read_aio"\niotype = "read"\nerrno = "5"\nsector = "%d"\nonce = "off"\n' \
    "$sector" >"$work/board/faults"
fi
/usr/bin/python3 "$lava_dir/devices/render.py" "$lava_dir/devices/qemu-armhf.jinja2" "$templates" >"$work/device.yaml"
sed -e "s|@BOARD@|$work/board|g; s|@REPOSITORY@|file://$REPO_DIR|g; s|@REVISION@|$revision|g" \
  -e "s|@DURATION@|$duration|g; s|@DURATION2@|$((duration + 7))|g" \
  "$lava_dir/jobs/$job.yaml" >"$work/job.yaml"

start=$SECONDS
# The job id names lava-run's directory under /var/lib/lava/dispatcher/tmp: one per test.
status=0
timeout 600 lava-run --job-id "$$" --output-dir "$work/out" --device "$work/device.yaml" \
  "$work/job.yaml" >"$work/lava.out" 2>"$work/lava.log" || status=$?
/usr/bin/python3 "$lava_dir/tests/results.py" "$work/lava.log" >"$work/results"
note "lava-run: status $status in $((SECONDS - start)) s; cases:"
grep -v '^lava ' "$work/results" || true
# console: the board's last lines in lava-run's log.
console() { grep '"lvl": "target"' "$work/lava.log" | sed 's/.*"msg": "\(.*\)"}$/\1/' | tail -n 30; }
[ "$status" = 0 ] || fail "lava-run exited with status $status; its log's end: $(tail -n 5 "$work/lava.log")"
grep -qx 'lava job pass' "$work/results" || fail "the job did not pass: $(grep '^lava job' "$work/results"); console: $(console)"

# result DEFINITION CASE: the case's result ("" when it is missing).
result() { awk -v d="$1" -v c="$2" '$1 == d && $2 == c { print $3 }' "$work/results" | tail -n 1; }
# measurement DEFINITION CASE
measurement() { awk -v d="$1" -v c="$2" '$1 == d && $2 == c { sub(/\.0$/, "", $4); print $4 }' "$work/results" | tail -n 1; }
# expect DEFINITION RESULT CASE...: each CASE is there with RESULT.
expect() {
  local definition=$1 want=$2 c
  shift 2
  for c in "$@"; do
    [ "$(result "$definition" "$c")" = "$want" ] ||
      fail "$definition: case $c is '$(result "$definition" "$c")', expected $want; console: $(console)"
  done
}
# failed DEFINITION: the definition's failed cases.
failed() { awk -v d="$1" '$1 == d && $3 == "fail" { print $2 }' "$work/results"; }
checks="before-settings-loads before-other-sections-intact before-run-log-well-formed nftest-runs"
stopped="nftest-ran-until-stopped after-settings-loads after-other-sections-intact after-run-log-well-formed"
# The cases of the kernel log captured during the run.
console="bytes-written lost-saves starts"

# The job log as LAVA's server keeps it (output.yaml): lava-run writes each
# entry as a line "{...}", the server the same entries as a YAML list,
# "- {...}", the form nftest-report reads.
sed 's/^{/- {/' "$work/lava.log" >"$work/job-log.yaml"
report=${NFTEST_REPORT:-$REPO_DIR/build-host/nftest-report}
[ -x "$report" ] || fail "no nftest-report at $report (NFTEST_REPORT)"
# same_console_cases: nftest-report --cases on the job log, on the host,
# gives the cases of the board's console that the job log holds, unwrapped
# by hand (the board's messages of level target or feedback, one line each,
# as a serial console carries them): the reader reads LAVA's log as the
# console it wraps. Against the board's own capture (lava/nftest.sh: dmesg
# on the board) the job log can only lack lines, never hold more: the
# serial console carries the kernel's lines as the console's log level and
# its pace let it, and loses some under load (the start line, a first
# pass's failure line: seen on two cores), so the job log's passes, bytes
# and bad blocks are at most the board's.
same_console_cases() {
  "$report" --cases --console "$work/job-log.yaml" >"$work/host-cases" 2>&1 || true
  /usr/bin/python3 - "$work/lava.log" >"$work/console.txt" <<'PY'
import json, sys
for line in open(sys.argv[1], encoding="utf-8", errors="replace"):
    line = line.strip()
    if not line.startswith("{"):
        continue
    try:
        entry = json.loads(line)
    except ValueError:
        continue
    if entry.get("lvl") in ("target", "feedback") and isinstance(entry.get("msg"), str):
        print(entry["msg"])
PY
  "$report" --cases --console "$work/console.txt" >"$work/console-cases" 2>&1 || true
  diff "$work/console-cases" "$work/host-cases" >"$work/cases.diff" ||
    fail "the job log reads otherwise than the console it holds: $(cat "$work/cases.diff")"
  local c over=
  for c in console-passes bytes-written bad-blocks; do
    local host board
    host=$(awk -v c="$c" '$1 == c { sub(/\.0$/, "", $3); print $3 }' "$work/host-cases")
    board=$(measurement 0_nftest "$c")
    board=${board%.0}
    [ "${host:-0}" -le "${board:-0}" ] || over="$over $c: job log $host, board $board;"
  done
  [ -z "$over" ] || fail "the job log holds more than the board's capture:$over"
  [ "$(awk '$1 == "console-verdict" { print $2 }' "$work/host-cases")" = "$(result 0_nftest console-verdict)" ] ||
    fail "the job log's console-verdict is not the board's: $(tr '\n' ' ' <"$work/host-cases")"
  note "the job log's console read on the host: $(tr '\n' ' ' <"$work/host-cases")"
}

case "$job" in
  endurance)
    # shellcheck disable=SC2086
    expect 0_nftest pass $checks $stopped passes err-entries outliers verdict $console bad-blocks console-verdict
    [ -z "$(failed 0_nftest)" ] || fail "failed cases on a healthy eMMC: $(failed 0_nftest | tr '\n' ' ')"
    # Every pass ends at the reserve: one case for all, none of its own.
    [ "$(measurement 0_nftest err-entries)" = "$(measurement 0_nftest passes)" ] ||
      fail "err-entries $(measurement 0_nftest err-entries), passes $(measurement 0_nftest passes)"
    # No case names a pass or a block: the names are the same in every job
    # (a life time step, "-0x06-", names a step of the medium's own scale).
    [ -z "$(awk '$1 == "0_nftest" && $2 ~ /[0-9]/ && $2 !~ /-0x[0-9a-f][0-9a-f](-|$)/' "$work/results")" ] ||
      fail "cases named by a number: $(awk '$1 == "0_nftest" && $2 ~ /[0-9]/' "$work/results" | head -n 3)"
    # The wear ledger's figures of the medium, where nftest's lines name it
    # (QEMU's card reports no life time, pre-EOL or temperature).
    if [ -n "$(result 0_nftest medium-size)" ]; then
      expect 0_nftest pass medium-size full-writes write-rate
      note "wear ledger: medium $(measurement 0_nftest medium-size) bytes, $(measurement 0_nftest full-writes) full writes"
    else
      note "no medium line in the kernel log: no wear ledger's cases"
    fi
    note "endurance: $(measurement 0_nftest passes) passes in ${duration} s, every case passed; err-entries $(measurement 0_nftest err-entries)"
    same_console_cases
    ;;
  failing-medium)
    # shellcheck disable=SC2086
    expect 0_nftest pass $checks $stopped passes $console
    expect 0_nftest fail read-err-outliers first-failure-pass first-failure-block outliers verdict bad-blocks console-verdict
    # The read err entries fold into one case with their count.
    read_errs=$(measurement 0_nftest read-err-outliers)
    [ "${read_errs:-0}" -gt 0 ] || fail "no read err entry counted; failed: $(failed 0_nftest | tr '\n' ' ')"
    others=$(failed 0_nftest |
      grep -Ev '^(read-err-outliers|first-failure-pass|first-failure-block|outliers|verdict|bad-blocks|console-verdict)$' || true)
    [ -z "$others" ] || fail "cases failed that the refused reads do not explain: $others"
    note "failing medium: $read_errs of $(measurement 0_nftest passes) passes had their read of sector $sector refused, the first in pass $(measurement 0_nftest first-failure-pass); outliers $(measurement 0_nftest outliers), verdict fail"
    same_console_cases
    ;;
  power-cuts)
    for boot in 0_nftest-boot1 1_nftest-boot2 2_nftest-boot3; do
      # shellcheck disable=SC2086
      expect "$boot" pass $checks
      [ -z "$(failed "$boot")" ] || fail "$boot: failed cases: $(failed "$boot" | tr '\n' ' ')"
    done
    # shellcheck disable=SC2086
    expect 2_nftest-boot3 pass $stopped passes outliers verdict $console bad-blocks console-verdict
    found2=$(measurement 1_nftest-boot2 before-run-log-well-formed)
    found3=$(measurement 2_nftest-boot3 before-run-log-well-formed)
    [ "${found2:-0}" -gt 0 ] && [ "${found3:-0}" -gt 0 ] ||
      fail "a boot after a cut found no run log (entries: $found2, $found3): the cuts came before the first save"
    # The job log's console holds each boot's lines of nftest, as the script
    # shows them from dmesg: every start must find what the boot before saved.
    "$report" --cases --console "$work/job-log.yaml" >"$work/console-cases" 2>&1 || true
    lost=$(awk '$1 == "lost-saves" {print $2, $3}' "$work/console-cases")
    starts=$(awk '$1 == "starts" {print $3}' "$work/console-cases")
    note "the job log's console: lost-saves $lost, starts ${starts:-none}"
    [ "${starts:-0}" -ge 3 ] || fail "the job log's console shows ${starts:-no} starts of nftest, not 3: $(cat "$work/console-cases")"
    [ "$lost" = "pass 0" ] ||
      fail "the job log's console: lost-saves is '$lost', expected pass 0: $("$report" --console "$work/job-log.yaml" | grep -i 'lost saves')"
    note "power cuts: 2 cuts; the run log after them had $found2 and $found3 entries; no save lost; last boot: $(measurement 2_nftest-boot3 passes) passes, every case passed"
    ;;
  *) fail "no assertions for job $job" ;;
esac
