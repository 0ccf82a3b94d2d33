# Shared by the end-to-end tests: each runs the real nftest binary as a
# device would, chrooted into a throwaway root file system of its own inside
# a private mount namespace, and reads the settings file it leaves there.
#
# Environment:
#   NFTEST_BIN       the nftest binary under test (required)
#   NFTEST_NAMES     the program's fixed names, as the build writes them (required)
#   NFTEST_EMULATOR  a static qemu-user emulator to run it with (optional)
#   NFTEST_REPORT    this machine's nftest-report, which reads the program's
#                    kernel-log lines (check_pass_lines)
# Exit status 77 marks a test that cannot run here (CTest shows it skipped).

set -euo pipefail

SKIP=77
NOBODY=65534

skip() { echo "SKIPPED: $*"; exit "$SKIP"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }

[ -n "${NFTEST_BIN:-}" ] || fail "NFTEST_BIN is not set"
[ -r "${NFTEST_NAMES:-}" ] || fail "NFTEST_NAMES does not name the fixed names file"
# shellcheck source=../../cmake/names.sh.in
. "$NFTEST_NAMES"
# shellcheck source=../run_log.sh
. "$(dirname "${BASH_SOURCE[0]}")/../run_log.sh"
# shellcheck source=../faultfs/mount.sh
. "$(dirname "${BASH_SOURCE[0]}")/../faultfs/mount.sh"
# A cross build or its emulator that is not there is a test that cannot run here.
[ -x "$NFTEST_BIN" ] || skip "$NFTEST_BIN is not built"
[ -z "${NFTEST_EMULATOR:-}" ] || [ -x "$NFTEST_EMULATOR" ] || skip "the emulator $NFTEST_EMULATOR is not installed"
[ "$(id -u)" = 0 ] || skip "needs root for mount namespaces, mounts and chroot"

# Re-run the calling script in a private mount namespace, so that every
# mount it makes disappears with it, whatever way it ends.
if [ -z "${NFTEST_IN_NAMESPACE:-}" ]; then
  command -v unshare >/dev/null || skip "unshare is not installed"
  unshare --mount --propagation private true 2>/dev/null || skip "cannot create a mount namespace"
  NFTEST_IN_NAMESPACE=1 exec unshare --mount --propagation private bash "$0" "$@"
fi

WORK=$(mktemp -d /tmp/nftest-e2e.XXXXXX)
ROOT=$WORK/root
SETTINGS=$ROOT$NFTEST_SETTINGS_PATH
SCRATCH=$ROOT$NFTEST_SCRATCH_PATH
# The settings file's name, for a settings file placed elsewhere.
SETTINGS_NAME=${NFTEST_SETTINGS_PATH##*/}
NFTEST_PID=
mkdir -p "$ROOT"

# Kills every process whose root directory is the throwaway root: a program
# started there never outlives its test (strace, for one, detaches from its
# tracee when it is stopped).
kill_programs_in_root() { signal_programs_in_root KILL; }

# signal_programs_in_root SIGNAL: sends SIGNAL to every process whose root
# directory is the throwaway root. It starts no process: a process started
# after a child of this shell has ended may be given the child's pid, and
# bash then forgets the child's exit status ("wait" returns 127).
signal_programs_in_root() {
  local p
  for p in /proc/[0-9]*; do
    in_root "$p" && kill -"$1" "${p#/proc/}" 2>/dev/null
  done
  return 0
}

# in_root /proc/PID: that process's root directory is the throwaway root.
# A test, not a process started.
in_root() { [ "$1/root" -ef "$ROOT" ]; }

# pause_outside_save: stops the programs in the root (SIGSTOP) at a moment
# when no save's copy stands in the root, so that a kill then cannot cut a
# save short: the copy exists from its creation to its rename.
pause_outside_save() {
  local tries=0
  until signal_programs_in_root STOP; [ "$(stray_temporaries)" = 0 ]; do
    signal_programs_in_root CONT
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || fail "a save's copy stood beside the settings file at each of 100 pauses"
    sleep 0.1
  done
}

cleanup() {
  stop_kernel_log_reader
  kill_programs_in_root
  [ -n "$NFTEST_PID" ] && wait "$NFTEST_PID" 2>/dev/null
  unmount_faultfs "$ROOT"
  # Every mount below $WORK, innermost first.
  local m
  for m in $(awk -v w="$WORK" 'index($2, w) == 1 {print $2}' /proc/self/mounts | sort -r); do
    umount -l "$m" 2>/dev/null || true
  done
  rm -rf "$WORK"
}
trap cleanup EXIT

# make_root tmpfs SIZE | make_root overlay SIZE | make_root faultfs SIZE [switches...] |
# make_root IMAGE-TYPE SIZE [mkfs options...]
# Mounts a fresh file system of that kind at $ROOT and puts the binary (and
# the emulator) into it, so that the program sees only this root as "/".
# faultfs is a failing medium over a tmpfs of SIZE (in $WORK/medium), its
# switches (tests/faultfs/faultfs.cpp) aimed at the scratch file.
make_root() {
  local type=$1 size=$2
  shift 2
  if [ "$type" = tmpfs ]; then
    mount -t tmpfs -o "size=$size,mode=0755" nftest-root "$ROOT"
  elif [ "$type" = faultfs ]; then
    faultfs_usable
    mkdir -p "$WORK/medium"
    mount -t tmpfs -o "size=$size,mode=0755" nftest-medium "$WORK/medium"
    mount_faultfs "$WORK/medium" "$ROOT" --file="$NFTEST_SCRATCH_PATH" "$@"
  elif [ "$type" = overlay ]; then
    # As many devices have it: a read-only lower layer, a tmpfs upper layer.
    mkdir -p "$WORK/lower" "$WORK/rw"
    mount --bind "$WORK/lower" "$WORK/lower"
    mount -o remount,bind,ro "$WORK/lower"
    mount -t tmpfs -o "size=$size" nftest-upper "$WORK/rw"
    mkdir -p "$WORK/rw/upper" "$WORK/rw/work"
    mount -t overlay nftest-root -o "lowerdir=$WORK/lower,upperdir=$WORK/rw/upper,workdir=$WORK/rw/work" "$ROOT" ||
      skip "cannot mount an overlay file system"
  else
    command -v "mkfs.$type" >/dev/null || skip "mkfs.$type is not installed"
    truncate -s "$size" "$WORK/image"
    "mkfs.$type" -q "$@" "$WORK/image" >/dev/null 2>&1 || fail "mkfs.$type failed"
    mount -o loop "$WORK/image" "$ROOT" 2>/dev/null || skip "cannot loop-mount an image (no loop device?)"
    rm -rf "$ROOT/lost+found"
  fi
  install -m 0755 "$NFTEST_BIN" "$ROOT/nftest"
  if [ -n "${NFTEST_EMULATOR:-}" ]; then
    install -m 0755 "$NFTEST_EMULATOR" "$ROOT/emulator"
  fi
}

# make_emmc_sysfs: the root's /sys, a tree of the test's own in the kernel's
# formats (on a tmpfs at $WORK/sys): an eMMC, 8GTF4R, whose partition 1
# holds the root, and a thermal zone. Then wear LIFE_A LIFE_B PRE_EOL
# MILLIDEGREES sets what the card and the zone report from then on, each
# file replaced whole (a read never finds it half written).
make_emmc_sysfs() {
  SYS=$WORK/sys
  mkdir -p "$SYS"
  mount -t tmpfs -o size=1m nftest-sys "$SYS"
  disk=devices/platform/soc/fe340000.mmc/mmc_host/mmc0/mmc0:0001/block/mmcblk0
  card=$SYS/$disk/device
  mkdir -p "$card" "$SYS/$disk/mmcblk0p1" "$SYS/dev/block" "$SYS/class/thermal/thermal_zone0"
  echo 15269888 >"$SYS/$disk/size"
  echo 1 >"$SYS/$disk/mmcblk0p1/partition"
  echo 15267840 >"$SYS/$disk/mmcblk0p1/size"
  printf '%s\n' MMC >"$card/type"
  printf '%s\n' 0x000015 >"$card/manfid"
  printf '%s\n' 0x0100 >"$card/oemid"
  printf '%s\n' 8GTF4R >"$card/name"
  printf '%s\n' 0x1a2b3c4d >"$card/serial"
  printf '%s\n' 05/2019 >"$card/date"
  printf '%s\n' 0x0700000000000000 >"$card/fwrev"
  ln -s "../../$disk/mmcblk0p1" "$SYS/dev/block/$(stat -c '%Hd:%Ld' "$ROOT")"
  mount --bind "$SYS" "$ROOT/sys"
}
put() { printf '%s\n' "$2" >"$1.new" && mv "$1.new" "$1"; }
wear() {
  put "$card/life_time" "$1 $2"
  put "$card/pre_eol_info" "$3"
  put "$SYS/class/thermal/thermal_zone0/temp" "$4"
}

# make_settings SECTIONS KEYS [NAME]: other software's settings, written in
# the layout the INI library writes, so that a saved file must begin with
# exactly these bytes: SECTIONS sections of KEYS keys each.
make_settings() {
  awk -v sections="$1" -v keys="$2" -v name="${3:-device.section}" 'BEGIN {
    for (s = 1; s <= sections; s++) {
      if (s > 1) printf "\n\n"
      printf "[%s%04d]\n", name, s
      for (k = 0; k < keys; k++) printf "key%02d = value of key %d in section %d\n", k, k, s
    }
  }'
}

# The command line that runs the program inside the root.
program() {
  if [ -n "${NFTEST_EMULATOR:-}" ]; then echo /emulator /nftest; else echo /nftest; fi
}

# start_nftest [chroot options...]: starts the program in $ROOT in the
# background, its output captured, and sets NFTEST_PID.
start_nftest() {
  # shellcheck disable=SC2046
  chroot "$@" "$ROOT" $(program) </dev/null >"$WORK/stdout" 2>"$WORK/stderr" &
  NFTEST_PID=$!
}

# start_traced [strace options...]: starts the program in $ROOT under strace
# (its trace in $WORK/trace) in the background, and sets NFTEST_PID.
start_traced() {
  command -v strace >/dev/null || fail "strace is not installed"
  # shellcheck disable=SC2046
  strace -f -qq -o "$WORK/trace" "$@" chroot "$ROOT" $(program) </dev/null >"$WORK/stdout" 2>"$WORK/stderr" &
  NFTEST_PID=$!
}

# Kills the program, and checks that it was still running (it has no exit
# once the settings file has loaded) and that it printed nothing.
stop_nftest() {
  local status=0
  # The job first, reaped at once: a pid reaped and then signalled may be
  # another process's by then. Where the program runs under strace, the job
  # is strace, whose tracee runs on detached until it is killed next.
  # (The shell's own "Killed" notice for the job is not wanted in the output.)
  {
    kill -KILL "$NFTEST_PID" || true
    wait "$NFTEST_PID" || status=$?
    kill_programs_in_root
  } 2>/dev/null
  NFTEST_PID=
  [ "$status" = 137 ] || fail "the program ended by itself, with status $status: $(head -c 300 "$WORK/stderr")"
  [ ! -s "$WORK/stdout" ] || fail "the program printed: $(head -c 300 "$WORK/stdout")"
  [ ! -s "$WORK/stderr" ] || fail "the program printed to stderr: $(head -c 300 "$WORK/stderr")"
}

# count_lines PATTERN FILE: the number of lines of FILE that match the
# extended regular expression PATTERN; 0 while FILE does not exist yet.
count_lines() {
  [ -e "$2" ] || { echo 0; return; }
  local n status=0
  n=$(grep -c -E -- "$1" "$2") || status=$?
  [ "$status" -le 1 ] || fail "cannot read $2"
  echo "$n"
}

pass_entries() { count_lines " = $(re "$NFTEST_PASS_MESSAGE")" "$SETTINGS"; }

# wait_for_passes N [SECONDS]: waits until the settings file holds N pass entries.
wait_for_passes() {
  wait_for "${2:-120}" "$1 pass entries" has_passes "$1"
}
has_passes() { [ "$(pass_entries)" -ge "$1" ]; }

# wait_for SECONDS WHAT COMMAND...: runs COMMAND every 0.1 s until it
# succeeds (COMMAND may fail the test itself); fails once SECONDS have
# passed, or once the running program has ended.
wait_for() {
  local limit=$1 what=$2 waited=0
  shift 2
  until "$@"; do
    kill -0 "$NFTEST_PID" 2>/dev/null || fail "the program ended before $what"
    [ "$waited" -lt $((limit * 10)) ] || fail "no $what after ${limit}s"
    sleep 0.1
    waited=$((waited + 1))
  done
}

# The "RUN" section of the settings file: its lines after the header, up to the next section.
run_section() { run_log_section "$SETTINGS"; }

# Every line of the section is a pass entry (key of at least three digits) or
# a failure entry (at least four), one after another with no blank line.
check_run_log() {
  local bad
  bad=$(malformed_run_log_lines "$SETTINGS")
  [ -z "$bad" ] || fail "malformed run log lines: $(echo "$bad" | head -5)"
}

# The log holds a single run: pass numbers count up from 1 in key order, and
# keys count up from 000 with no gap.
check_single_run() {
  check_run_log
  local expected=1 n
  for n in $(run_section | sed -n -E "s/^[0-9]+ = $(re "$NFTEST_PASS_MESSAGE")//p"); do
    [ "$n" = "$expected" ] || fail "pass entries out of order: got $n, expected $expected"
    expected=$((expected + 1))
  done
  local number=0 key
  for key in $(run_section | sed 's/ = .*//'); do
    [ "$((10#$key))" = "$number" ] || fail "key $key where entry $number was due"
    number=$((number + 1))
  done
}

# Failure entries (refused writes, exceptions, blocks read back wrong) of
# the run log, one per line: KEY BLOCK.
failure_entries() {
  run_section | sed -n -E "s/^([0-9]+) = $(failure_messages_re)([0-9]+)\$/\1 \3/p"
}

# Number of copies that saves left beside the settings file.
stray_temporaries() { find "$ROOT" -maxdepth 1 -name "*$NFTEST_TEMP_SUFFIX" | wc -l; }

# Block size and free blocks of the root, as statfs reports them: "BSIZE BFREE BAVAIL".
root_statfs() { stat -f -c '%s %f %a' "$ROOT"; }

# The process of the program in the root (under an emulator, the emulator's).
program_pid() {
  local p
  for p in /proc/[0-9]*; do
    in_root "$p" && { echo "${p#/proc/}"; return; }
  done
  fail "no program runs in the root"
}

# cpu_ticks PID: the CPU time (user + system) PID has used, in clock ticks.
cpu_ticks() { sed 's/.*) //' "/proc/$1/stat" | awk '{print $12 + $13}'; }

# memory_kib PID FIELD: VmRSS or VmData of PID, in KiB, read while it
# sleeps between passes: a pass makes its 4 MiB of blocks and frees them.
memory_kib() {
  wait_for 10 "the program to pause" pausing "$1"
  awk -v f="$2:" '$1 == f {print $2}' "/proc/$1/status"
}
pausing() { [ "$(cat "/proc/$1/wchan" 2>/dev/null)" = hrtimer_nanosleep ]; }

# start_paced_trace: starts the program under strace, every pass's statfs
# (each pass begins with one) and every pause in $WORK/trace, timed.
start_paced_trace() {
  start_traced --seccomp-bpf -ttt -e trace=statfs,statfs64,nanosleep,clock_nanosleep,clock_nanosleep_time64 \
    -e signal=none "$@"
}

# pass_starts: the times (seconds) at which the passes traced so far began.
pass_starts() {
  [ -e "$WORK/trace" ] || return 0
  grep -E '^[0-9]+ +[0-9.]+ statfs' "$WORK/trace" | awk '{print $2}'
}
passes_begun() { [ "$(pass_starts | wc -l)" -ge "$1" ]; }

# check_paced PAUSES...: the program's pauses of a second or more (an
# emulator's own short sleeps aside) began with these, in seconds (1 2 4
# ...), each in the pass that precedes it, and the next pass began no
# sooner than the pause ended.
check_paced() {
  awk -v want="$*" '
    / statfs/ { start[++passes] = $2 }
    /nanosleep/ && match($0, /tv_sec=[0-9]+/) {
      seconds = substr($0, RSTART + 7, RLENGTH - 7) + 0
      if (seconds >= 1) { pause[++pauses] = seconds; after[pauses] = passes }
    }
    END {
      n = split(want, wanted, " ")
      for (i = 1; i <= n; i++) {
        if (i > pauses) { printf "%d pauses, expected %s s\n", pauses, want; exit 1 }
        if (pause[i] != wanted[i]) { printf "pause %d was %d s, expected %d s\n", i, pause[i], wanted[i]; exit 1 }
        p = after[i]
        if (p < 1 || (p < passes && start[p + 1] - start[p] < pause[i] - 0.05)) {
          printf "pass %d began %.2f s after pass %d, within its pause of %d s\n", p + 1, start[p + 1] - start[p], p, pause[i]
          exit 1
        }
      }
    }' "$WORK/trace" || fail "passes not paced $*: $(grep -E 'statfs|nanosleep' "$WORK/trace" | awk '{print $2, $3}' | cut -c1-60 | head -12 | tr '\n' '|')"
}

# bind_kernel_log: the machine's kernel log as /dev/kmsg in the root (bind
# it after any remount of the root), and a line of this test's own written
# there first, after which check_kernel_log looks. The machine's log is
# read from then on into $WORK/kmsg as it is written: its ring buffer is
# small, and other tests' mounts (a btrfs mount writes a dozen lines) can
# overwrite a record before the test is over.
KERNEL_LOG_READER=
bind_kernel_log() {
  [ -c /dev/kmsg ] || skip "no /dev/kmsg"
  [ "$(cat /proc/sys/kernel/printk_devkmsg 2>/dev/null)" != off ] || skip "the kernel log takes no lines from user space"
  hold_kernel_log
  mkdir -p "$ROOT/dev"
  touch "$ROOT$NFTEST_KERNEL_LOG_PATH"
  mount --bind /dev/kmsg "$ROOT$NFTEST_KERNEL_LOG_PATH"
  KERNEL_LOG_MARK="nftest-e2e: $(basename "$0") $* $$ $(date +%s.%N)"
  stop_kernel_log_reader
  # A reader of /dev/kmsg starts at the oldest record the buffer holds; a
  # record overwritten before it is read fails that read (EPIPE), and the
  # next one goes on with the oldest record left.
  dd if=/dev/kmsg of="$WORK/kmsg" bs=8192 conv=noerror status=none 2>/dev/null &
  KERNEL_LOG_READER=$!
  echo "<6>$KERNEL_LOG_MARK" >/dev/kmsg
}
# hold_kernel_log: waits until no other test on this machine reads the
# machine's kernel log for the program's lines, and holds it for this test's
# life: CTest's RESOURCE_LOCK kmsg keeps such tests apart within one run
# only, and another run's lines of the program (a second checkout's tests, a
# lab script run by hand) would read as this test's. The lock is a flock on
# NFTEST_KERNEL_LOG_LOCK (/run/lock/nftest-kmsg.lock), held by a process that
# ends once this test's shell is gone, however it ends.
# A test that binds the kernel log again (failing_medium, for each fresh
# root) holds it already.
hold_kernel_log() {
  local lock=${NFTEST_KERNEL_LOG_LOCK:-/run/lock/nftest-kmsg.lock} held=$WORK/kmsg.held waited=0
  [ ! -s "$held" ] || return 0
  mkdir -p "$(dirname "$lock")"
  flock -w 900 "$lock" sh -c 'echo held; while kill -0 "$1" 2>/dev/null; do sleep 0.5; done' - $$ >"$held" 2>/dev/null &
  while [ ! -s "$held" ]; do
    kill -0 $! 2>/dev/null || fail "the machine's kernel log stayed in use by another test for 900 s ($lock)"
    [ "$waited" != 2 ] || note "waiting for another test on this machine's kernel log ($lock)"
    sleep 0.5
    waited=$((waited + 1))
  done
}
stop_kernel_log_reader() {
  [ -z "$KERNEL_LOG_READER" ] || { kill "$KERNEL_LOG_READER" 2>/dev/null; wait "$KERNEL_LOG_READER" 2>/dev/null; } || true
  KERNEL_LOG_READER=
}

# start_kernel_log_trace: starts the program under strace: every pass's
# statfs and every line it writes to the kernel log, timed, in $WORK/trace.
# (strace names the open device by its path outside the root.)
start_kernel_log_trace() {
  start_traced --seccomp-bpf -ttt -s 1024 -P / -P "$ROOT$NFTEST_KERNEL_LOG_PATH" \
    -e trace=statfs,statfs64,write -e signal=none
}

# kernel_log_written: the lines the program wrote to the kernel log, as it
# wrote them ("<3>nftest: ..."), one per line.
kernel_log_written() {
  sed -n -E 's/^[0-9]+ +[0-9.]+ write\([0-9]+, "(<[0-7]>.*)\\n", [0-9]+\) = [0-9]+$/\1/p' "$WORK/trace"
}

# kernel_log_since_mark: the kernel log's records after this test's line,
# each as "<LEVEL>TEXT". (/dev/kmsg gives each record once per read, as
# "PRIORITY,SEQUENCE,TIME,FLAGS;TEXT", PRIORITY holding the facility too.)
kernel_log_since_mark() {
  # The reader writes each record as it comes: a moment for the last ones.
  sleep 0.2
  awk -v mark="$KERNEL_LOG_MARK" '
      /^ / { next }
      {
        semicolon = index($0, ";")
        text = substr($0, semicolon + 1)
        split(substr($0, 1, semicolon - 1), header, ",")
      }
      on { print "<" header[1] % 8 ">" text }
      text == mark { on = 1 }' "$WORK/kmsg"
}

# pass_lines_written: the lines with the passes' figures that the program
# wrote ("<6>nftest: pass 1 saved: ..."); other_lines_written: the rest.
pass_line_re() { echo "^<6>$(re "$NFTEST_KERNEL_LOG_PREFIX")pass(es)? [0-9]+(-[0-9]+)? ($NFTEST_LINE_SAVED|$NFTEST_LINE_NOT_SAVED): "; }
pass_lines_written() { kernel_log_written | grep -E "$(pass_line_re)" || true; }
other_lines_written() { kernel_log_written | grep -v -E "$(pass_line_re)" || true; }

# check_pass_lines BLOCK_SIZE BAD_PER_PASS: the lines the program wrote to
# the kernel log, as a console without timestamps shows them, read by
# nftest-report --console --json (NFTEST_REPORT): one start, every line of
# the program read (none malformed or cut), at least one pass line; the
# passes numbered on from 1, with none left out; every
# block of BLOCK_SIZE bytes; BAD_PER_PASS bad blocks for each pass.
check_pass_lines() {
  local bs=$1 bad=$2
  [ -x "${NFTEST_REPORT:-}" ] || fail "NFTEST_REPORT does not name nftest-report (tests/CMakeLists.txt sets it)"
  kernel_log_written | sed 's/^<[0-7]>//' >"$WORK/kernel-log.console"
  "$NFTEST_REPORT" --json --console "$WORK/kernel-log.console" >"$WORK/kernel-log.json" 2>"$WORK/kernel-log.err" || true
  /usr/bin/python3 - "$WORK/kernel-log.json" "$bs" "$bad" <<'PY' ||
import json, sys
r = json.load(open(sys.argv[1]))["inputs"][0]
bs, bad = int(sys.argv[2]), int(sys.argv[3])
problems = []
if r["status"] != "ok" or len(r["starts"]) != 1 or not r["starts"][0]["seen"]:
    problems.append(f"status {r['status']}, {len(r['starts'])} starts, not one start line and its passes")
else:
    s = r["starts"][0]
    f = s["figures"]
    if r["skipped_lines"] or r["cut_lines"]:
        problems.append(f"{r['skipped_lines']} lines of the program not read, {r['cut_lines']} cut")
    if s["pass_lines"] == 0:
        problems.append("no line with the passes' figures")
    elif s["first_pass"] != 1 or f["passes"] != s["last_pass"] - s["first_pass"] + 1:
        problems.append(f"the lines cover {f['passes']} passes, {s['first_pass']} to {s['last_pass']}, not 1 on")
    if f["bytes_written"] != f["blocks"] * bs:
        problems.append(f"{f['blocks']} blocks in {f['bytes_written']} bytes, not blocks of {bs} bytes")
    if f["bad_blocks"] != bad * f["passes"]:
        problems.append(f"{f['bad_blocks']} bad blocks in {f['passes']} passes, not {bad} a pass")
print("\n".join(problems))
sys.exit(1 if problems else 0)
PY
    fail "the passes' lines in the kernel log, as nftest-report reads them (above): $(pass_lines_written | head -n 5)"
}

# check_kernel_log EXPECTED [EXTRA]: the program wrote exactly the lines of
# the file EXPECTED to the kernel log, in that order, besides the passes'
# lines (check_pass_lines), or those and then the line EXTRA (the line of a
# pass cut short by the kill before it was saved), and each of them is in
# the kernel's log.
check_kernel_log() {
  local expected=$1 extra=${2:-} written
  written=$(other_lines_written)
  [ "$written" = "$(cat "$expected")" ] || { [ -n "$extra" ] && [ "$written" = "$(cat "$expected")"$'\n'"$extra" ]; } ||
    fail "the program wrote to the kernel log:
$written
expected:
$(cat "$expected")"
  written=$(kernel_log_written)
  # The machine's log holds other writers' lines too: these must be among them, in order.
  kernel_log_since_mark | WANT=$written awk '
    BEGIN { n = split(ENVIRON["WANT"], line, "\n"); i = 1 }
    i <= n && $0 == line[i] { i++ }
    END { if (i <= n) { print "not in the kernel log: " line[i]; exit 1 } }' ||
    fail "the program's lines did not all reach the kernel log"
}
