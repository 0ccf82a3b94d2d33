#!/bin/sh
# nftest on a board, as a LAVA test or by hand (POSIX sh; busybox is
# enough). Checks the settings file as found, starts nftest in ROOT (chrooted
# unless ROOT is "/"), stops it after DURATION seconds, removes what a stop
# leaves and reports nftest-report's cases: of the settings file, and of the
# kernel log captured during the run (`dmesg -w` in the background; where
# dmesg cannot follow, as BusyBox's, `dmesg` at the end). Each result goes to
# lava-test-case where LAVA provides it, else to stdout as one line
# "NAME RESULT [MEASUREMENT UNITS]": the capture's include the wear ledger's
# figures where nftest's lines carry the medium and its wear (full writes,
# life time steps, UBI erase counts, temperatures; a ratio's measurement
# with decimals, which lava-test-case takes as it is). Always exits 0: LAVA
# runs the step under "set -e", and the verdict is in the cases.
#
# Usage: nftest.sh [--duration SECONDS] [--root DIR] [--reference FILE]
#                  [--leave-running true|false] [--show-run-log true|false]

# As src/formats/fixed_names.h defines them (the names test compares them).
NFTEST_SCRATCH_PATH='/testNF.tmp'
NFTEST_SETTINGS_PATH='/qzAppSU.ini'
NFTEST_TEMP_SUFFIX='.nftest.tmp'
NFTEST_RUN_SECTION='RUN'
NFTEST_PASS_MESSAGE='NF Test Times: '
NFTEST_ERR_MESSAGE='NF test err: '
NFTEST_EXCEPTION_MESSAGE='NF test exception: '
NFTEST_READ_ERR_MESSAGE='NF test read err: '
NFTEST_KERNEL_LOG_PREFIX='nftest: '

duration=600
root=/
reference=
leave_running=false
show_run_log=false
while [ $# -gt 0 ]; do
  case "$1" in
    --duration) duration=$2; shift ;;
    --root) root=$2; shift ;;
    --reference) reference=$2; shift ;;
    --leave-running) leave_running=$2; shift ;;
    --show-run-log) show_run_log=$2; shift ;;
    *) echo "nftest.sh: unknown argument '$1'" ;;
  esac
  shift
done

# case_result NAME RESULT [MEASUREMENT [UNITS]]
case_result() {
  if command -v lava-test-case >/dev/null 2>&1; then
    if [ -n "${4:-}" ]; then
      lava-test-case "$1" --result "$2" --measurement "$3" --units "$4"
    elif [ -n "${3:-}" ]; then
      lava-test-case "$1" --result "$2" --measurement "$3"
    else
      lava-test-case "$1" --result "$2"
    fi
  else
    echo "$1 $2${3:+ $3}${4:+ $4}"
  fi
}

# pass_if NAME CONDITION...: case NAME passes when CONDITION succeeds.
pass_if() {
  name=$1
  shift
  if "$@"; then case_result "$name" pass; else case_result "$name" fail; fi
}

case "$duration" in
  '' | *[!0-9]*) echo "nftest.sh: DURATION '$duration' is not a number of seconds; using 600"; duration=600 ;;
esac
root=${root%/}
settings=$root$NFTEST_SETTINGS_PATH
program=$root/usr/bin/nftest
report=$root/usr/bin/nftest-report
[ -x "$report" ] || report=$(command -v nftest-report)

# loads: a regular, readable file without a NUL byte, as nftest needs to start.
loads() {
  [ -f "$settings" ] && [ -r "$settings" ] && tr -d '\000' <"$settings" | cmp -s - "$settings"
}

# other_sections_intact: the settings file begins with the bytes of REFERENCE.
other_sections_intact() {
  [ -r "$reference" ] || return 1
  head -c "$(wc -c <"$reference")" "$settings" 2>/dev/null | cmp -s - "$reference"
}

# malformed_lines: the run log's lines that are no entry nftest writes.
malformed_lines() {
  awk -v header="[$NFTEST_RUN_SECTION]" -v pass="$NFTEST_PASS_MESSAGE" -v err="$NFTEST_ERR_MESSAGE" \
    -v exc="$NFTEST_EXCEPTION_MESSAGE" -v readerr="$NFTEST_READ_ERR_MESSAGE" '
    /^\[/ { inrun = (tolower($0) == tolower(header)); next }
    !inrun || $0 == "" { next }
    {
      n = index($0, " = ")
      key = substr($0, 1, n - 1); value = substr($0, n + 3)
      ok = 0
      if (n > 0 && key ~ /^[0-9]+$/) {
        if (length(key) >= 3 && index(value, pass) == 1) rest = substr(value, length(pass) + 1)
        else if (length(key) >= 4 && index(value, err) == 1) rest = substr(value, length(err) + 1)
        else if (length(key) >= 4 && index(value, exc) == 1) rest = substr(value, length(exc) + 1)
        else if (length(key) >= 4 && index(value, readerr) == 1) rest = substr(value, length(readerr) + 1)
        else rest = ""
        ok = rest ~ /^[0-9]+$/
      }
      if (!ok) print
    }' "$settings"
}

# run_log_entries: the run log's lines, blank lines left out.
run_log_entries() {
  awk -v header="[$NFTEST_RUN_SECTION]" '/^\[/ { inrun = (tolower($0) == tolower(header)); next } inrun && $0 != ""' "$settings"
}

# check_settings PREFIX: the settings file's cases, named PREFIX-...
check_settings() {
  pass_if "$1-settings-loads" loads
  [ -z "$reference" ] || pass_if "$1-other-sections-intact" other_sections_intact
  bad=$(malformed_lines 2>/dev/null | wc -l)
  if loads && [ "$bad" -eq 0 ]; then
    case_result "$1-run-log-well-formed" pass "$(run_log_entries | wc -l)" entries
  else
    malformed_lines 2>/dev/null | head -n 5 | sed 's/^/malformed run log line: /'
    case_result "$1-run-log-well-formed" fail "$bad" malformed-lines
  fi
}

# kernel_log: nftest's lines in the kernel's log.
kernel_log() { dmesg 2>/dev/null | grep -F "$NFTEST_KERNEL_LOG_PREFIX"; }
# show_kernel_log: the last of them since this run started: what it said
# about failures. All of them with SHOW_RUN_LOG, for a farm that reads the
# job's log as the board's console.
show_kernel_log() {
  if [ "$show_run_log" = true ]; then
    kernel_log | tail -n "+$((kernel_log_before + 1))"
  else
    kernel_log | tail -n "+$((kernel_log_before + 1))" | tail -n 20
  fi
}

# The kernel log's capture: on a RAM file system where there is one, never
# on the root that the fill makes full.
capture_dir=${TMPDIR:-/tmp}
for dir in /dev/shm /run; do
  if [ -d "$dir" ] && [ -w "$dir" ]; then capture_dir=$dir; break; fi
done
capture=$(mktemp "$capture_dir/nftest-kernel-log.XXXXXX")
capture_pid=
# start_capture: follows the kernel log into $capture where dmesg can (the
# buffer since boot first, then every new line); else it is read at the end.
start_capture() {
  if dmesg --help 2>&1 | grep -q -e '--follow'; then
    dmesg -w >"$capture" 2>/dev/null &
    capture_pid=$!
  fi
}
# end_capture: the capture complete.
end_capture() {
  if [ -n "$capture_pid" ]; then
    sleep 1
    kill "$capture_pid" 2>/dev/null
    wait "$capture_pid" 2>/dev/null
    capture_pid=
  else
    dmesg >"$capture" 2>/dev/null
  fi
}
# report_capture: nftest-report's text and cases of the kernel log captured.
report_capture() {
  [ -n "$report" ] || return 0
  "$report" --console "$capture"
  "$report" --console "$capture" --cases >"$capture.cases"
  while read -r name result measurement units; do
    case_result "$name" "$result" "$measurement" "$units"
  done <"$capture.cases"
  rm -f "$capture.cases"
}

echo "nftest.sh: nftest in $root/ for $duration s; settings file $settings"
kernel_log_before=$(kernel_log | wc -l)
check_settings before
start_capture

# nftest writes to the kernel's log through /dev/kmsg: a chrooted run sees the board's.
bound_dev=
if [ -n "$root" ] && [ -d "$root/dev" ] && [ ! -e "$root/dev/kmsg" ]; then
  mount -o bind /dev "$root/dev" && bound_dev=$root/dev
fi

if [ -z "$root" ]; then
  "$program" </dev/null >/dev/null 2>&1 &
else
  chroot "$root" /usr/bin/nftest </dev/null >/dev/null 2>&1 &
fi
pid=$!
sleep 1
if kill -0 "$pid" 2>/dev/null; then
  case_result nftest-runs pass
else
  wait "$pid"
  status=$?
  echo "nftest exited at once with status $status (255: no usable settings file $settings)"
  case_result nftest-runs fail "$status" status
  [ -z "$bound_dev" ] || umount "$bound_dev"
  end_capture
  report_capture
  rm -f "$capture"
  exit 0
fi

# Sleeping in steps keeps the run's end within a second of DURATION.
elapsed=1
while [ "$elapsed" -lt "$duration" ] && kill -0 "$pid" 2>/dev/null; do
  sleep 1
  elapsed=$((elapsed + 1))
done

if [ "$leave_running" = true ]; then
  echo "nftest.sh: nftest (pid $pid) left running after $elapsed s"
  show_kernel_log
  # A run that goes on has no complete capture to report: the follower stops.
  [ -z "$capture_pid" ] || end_capture
  rm -f "$capture"
  exit 0
fi

if kill -0 "$pid" 2>/dev/null; then
  case_result nftest-ran-until-stopped pass "$elapsed" seconds
  kill -TERM "$pid"
  wait "$pid"
else
  wait "$pid"
  case_result nftest-ran-until-stopped fail "$elapsed" seconds
fi
# What a stop leaves: the interrupted fill's scratch file, a save's temporary copy.
rm -f "$root$NFTEST_SCRATCH_PATH" "$settings$NFTEST_TEMP_SUFFIX"
[ -z "$bound_dev" ] || umount "$bound_dev"
show_kernel_log

end_capture
check_settings after
if [ -z "$report" ]; then
  echo "nftest.sh: no nftest-report in $root/usr/bin or on PATH"
  case_result nftest-report fail
  rm -f "$capture"
  exit 0
fi
# The board's own eMMC health beside its file: the report names this sysfs.
"$report" --sysfs /sys "$settings"
# For a farm that puts the boards' run logs side by side: the section, each line marked.
[ "$show_run_log" != true ] || { echo "[$NFTEST_RUN_SECTION]"; run_log_entries; } | sed 's/^/nftest-run-log: /'
cases=$(mktemp)
"$report" --cases "$settings" >"$cases"
count=0
while read -r name result measurement units; do
  case_result "$name" "$result" "$measurement" "$units"
  count=$((count + 1))
done <"$cases"
rm -f "$cases"
[ "$count" -gt 0 ] || case_result nftest-report fail
report_capture
rm -f "$capture"
exit 0
