#!/bin/bash
# Benchmarks of nftest, measured side by side in one run (absolute times on
# a shared machine are noise; the ratios are what to read):
#   1. fill speed: passes of the real program on a 1 GiB tmpfs root, against
#      a bare write(2) loop and dd with the same block size and count; and
#      on a loop-mounted ext4 image, against the bare loop with fdatasync;
#      and the fill with its read-back against a bare loop that writes,
#      syncs, drops the cache and reads back the same blocks;
#   2. save cost against log size (10,000 to 1,000,000 entries): the run
#      log's crash-safe save against the floor of writing the same bytes to a
#      new file with fsync and rename, and against the INI library's SaveFile;
#   3. memory: the real program's peak and steady resident size with
#      1,000,000 entries, against the file and the library's own load;
#   4. the run log reader on 100,000 entries: its reading against the INI
#      library's bare load of the same file, and the whole nftest-report
#      command (natively, and the ARM builds under qemu-user where built).
# Needs root (it mounts tmpfs roots in a private mount namespace and chroots).
# Usage: sudo bench/run.sh [PASSES]   (default 7; the median is reported)
#        NFTEST_BENCH_SECTIONS="2 3" bench/run.sh   (those sections only)
set -euo pipefail
cd "$(dirname "$0")/.."
passes=${1:-7}

if [ "$(id -u)" != 0 ]; then exec sudo "$0" "$@"; fi
if [ -z "${NFTEST_IN_NAMESPACE:-}" ]; then
  scripts/install-deps.sh build
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF >/dev/null
  cmake --build build-bench -j "$(nproc)" --target nftest nftest-report nftest_bench >/dev/null
  NFTEST_IN_NAMESPACE=1 exec unshare --mount --propagation private "$0" "$@"
fi

bench=$PWD/build-bench/bench/nftest_bench
. build-bench/names.sh
settings_name=${NFTEST_SETTINGS_PATH##*/}
work=$(mktemp -d /tmp/nftest-bench.XXXXXX)
root=$work/root
pid=
cleanup() {
  [ -n "$pid" ] && kill -KILL "$pid" 2>/dev/null
  umount -l "$root" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$root"

# NFTEST_BENCH_SECTIONS="2 3" runs those sections alone.
sections=" ${NFTEST_BENCH_SECTIONS:-1 2 3 4} "
want() { [[ "$sections" == *" $1 "* ]]; }
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.3f", a / b}'; }
# table BASE-NAME BASE-SECONDS [NAME SECONDS]...: rows of seconds and their
# ratio to the first row's.
table() {
  local base=$2
  printf '   %-34s %10s %10s\n' "" "seconds" "ratio"
  while [ $# -gt 0 ]; do
    printf '   %-34s %10.3f %10s\n' "$1" "$2" "$(ratio "$2" "$base")"
    shift 2
  done
}

# Mounts a fresh tmpfs root of size $1 and puts the program and the settings
# file $2 into it.
make_root() {
  umount -l "$root" 2>/dev/null || true
  mount -t tmpfs -o "size=$1,mode=0755" nftest-bench "$root"
  install -m 0755 build-bench/nftest "$root/nftest"
  cp "$2" "$root$NFTEST_SETTINGS_PATH"
}

echo "Machine: $(nproc) CPUs, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo)," \
  "$(sed -n 's/^model name\s*: //p' /proc/cpuinfo | head -n 1), kernel $(uname -r)"
echo

# 1. Fill speed ------------------------------------------------------------
if want 1; then
printf '[device]\nname = bench\n' >"$work/small.ini"
make_root 1g "$work/small.ini"
read -r bsize bfree <<<"$(stat -f -c '%s %f' "$root")"
count=$((bfree - 1))
# A bare write(2) loop and dd, with the same block size and count, each
# closed and deleted as a pass does it; half of their rounds run before the
# program's passes and half after, so that drift of the machine shows in both.
loop_and_dd() {
  local _
  for _ in $(seq 1 "$1"); do
    "$bench" write-loop "$root/loop.tmp" "$bsize" "$count" >>"$work/loop"
    start=$(date +%s.%N)
    dd if=/dev/zero of="$root/dd.tmp" bs="$bsize" count="$count" status=none
    rm -f "$root/dd.tmp"
    awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.6f\n", b - a}' >>"$work/dd"
  done
}
: >"$work/loop"
: >"$work/dd"
loop_and_dd $((passes / 2))

# Each pass ends with a save, which renames the new settings file into the
# root: the time between two saves is one whole pass (delete, statfs, fill,
# sync, close, delete, save). Prints the median of $1 passes.
time_passes() {
  "$bench" watch-saves "$root" "$settings_name" $(($1 + 1)) >"$work/saves" &
  local watcher=$!
  sleep 0.2
  chroot "$root" /nftest &
  pid=$!
  wait "$watcher"
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  rm -f "$root$NFTEST_SCRATCH_PATH"
  awk 'NR > 1 {print $1 - prev} {prev = $1}' "$work/saves" | median
}
nftest_fill=$(time_passes "$passes")

loop_and_dd $((passes - passes / 2))
loop_fill=$(median <"$work/loop")
dd_fill=$(median <"$work/dd")
umount -l "$root"

echo "1. Fill of a 1 GiB tmpfs: $count blocks of $bsize bytes, median of $passes passes"
table "bare write(2) loop" "$loop_fill" "nftest, one whole pass" "$nftest_fill" \
  "dd bs=$bsize (reads /dev/zero too)" "$dd_fill"
echo

# 1b. The same on a loop-mounted ext4 image, where the sync at the end of
# each fill costs what the device takes to take the blocks.
truncate -s 512m "$work/ext4.img"
mkfs.ext4 -q -b 4096 "$work/ext4.img"
mount -o loop "$work/ext4.img" "$root"
install -m 0755 build-bench/nftest "$root/nftest"
cp "$work/small.ini" "$root$NFTEST_SETTINGS_PATH"
read -r bsize bfree <<<"$(stat -f -c '%s %f' "$root")"
count=$((bfree - 1))
: >"$work/loop"
for _ in $(seq 1 $((passes / 2))); do "$bench" write-loop "$root/loop.tmp" "$bsize" "$count" sync >>"$work/loop" 2>/dev/null; done
ext4_fill=$(time_passes "$passes")
for _ in $(seq 1 $((passes - passes / 2))); do "$bench" write-loop "$root/loop.tmp" "$bsize" "$count" sync >>"$work/loop" 2>/dev/null; done
ext4_loop=$(median <"$work/loop")
umount -l "$root"
echo "1b. Fill of a 512 MiB ext4 image on a loop device: $count blocks of $bsize bytes asked, median of $passes passes"
table "bare write(2) loop, fdatasync" "$ext4_loop" "nftest, one whole pass" "$ext4_fill"
echo

# 1c. The fill's read-back: the real pass's fill step (RunFillPass, with its
# sync, page drop and read-back) against a bare loop doing the same with
# write(2) and pread(2), alternating in one process.
mount -t tmpfs -o size=1g,mode=0755 nftest-bench "$root"
pairs=$((3 * passes))
read -r count bsize pass loop ratio low high write sync readback compare _ <<<"$("$bench" read-back "$root" "$pairs")"
umount -l "$root"
echo "1c. Fill and read-back of a 1 GiB tmpfs: $count blocks of $bsize bytes, medians of $pairs alternating pairs"
table "bare loop (write, sync, drop, pread)" "$loop" "  write(2) of every block" "$write" \
  "  fdatasync" "$sync" "  drop, pread of 1 MiB, memcmp" "$readback" "    of which memcmp" "$compare" \
  "nftest's fill step (RunFillPass)" "$pass"
echo "   ratio of each pair, median $ratio (lowest $low, highest $high)"
echo

fi

# 2. Save cost ---------------------------------------------------------------
if want 2; then
mount -t tmpfs -o size=512m nftest-bench "$root"
echo "2. Save of a settings file of [Other] and a run log of N entries (tmpfs, median of 9, alternating):"
echo "   the program's crash-safe save, the floor (the same bytes to a new file, fsync, rename), the library's SaveFile"
printf '   %-10s %10s %12s %12s %14s %12s %12s\n' "entries" "file (MB)" "save (ms)" "floor (ms)" "SaveFile (ms)" \
  "save/floor" "save/SaveFile"
for entries in 10000 100000 1000000; do
  read -r safe floor plain bytes <<<"$("$bench" save "$root" "$entries" 9)"
  awk -v n="$entries" -v s="$safe" -v f="$floor" -v p="$plain" -v b="$bytes" \
    'BEGIN {printf "   %-10s %10.1f %12.3f %12.3f %14.3f %12.3f %12.3f\n", n, b / 1e6, s * 1000, f * 1000, p * 1000, s / f, s / p}'
  rm -f "$root"/*.ini
done
umount -l "$root"
echo
fi

# 3. Memory --------------------------------------------------------------------
# A settings file whose run log already holds 1,000,000 entries: the program
# loads it, and each pass replaces one of them in place. Its resident size
# is sampled over 8 saves (every 0.1 ms during a save); the library's own
# load of the same file, in the benchmark tool, is the start's yardstick.
if want 3; then
"$bench" long-log "$work/large.ini" 1000000
make_root 160m "$work/large.ini"
chroot "$root" /nftest &
pid=$!
read -r first low high rise windows samples <<<"$("$bench" memory "$pid" "$root" "$settings_name" 8)"
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
pid=
read -r library library_saved <<<"$("$bench" load-peak "$work/large.ini")"
size=$(stat -c %s "$work/large.ini")
echo "3. Memory with 1,000,000 entries (the real program, chrooted on a tmpfs root; 8 saves)"
awk -v size="$size" -v first="$first" -v low="$low" -v high="$high" -v rise="$rise" -v windows="$windows" -v samples="$samples" -v lib="$library" \
  -v libs="$library_saved" 'BEGIN {
  mib = size / 1048576
  printf "   settings file %.1f MiB\n", mib
  printf "   nftest peak (VmHWM) at its first save       %7.1f MiB   target <= %.1f (library load + file)\n",
    first / 1024, lib / 1024 + mib
  printf "   nftest resident from its second save on     %7.1f to %.1f MiB   target <= %.1f (file + 32)\n",
    low / 1024, high / 1024, mib + 32
  printf "   most it rose during a save (2nd save on)     %7.1f MiB   (%d saves, %d samples within them)\n",
    rise / 1024, windows, samples
  printf "   the library alone: load %.1f MiB, and three SaveFile %.1f MiB\n", lib / 1024, libs / 1024 }'
# The armhf build under qemu-user, where built: the same, with qemu's own
# memory in both the program's figures and the library's.
if [ -x build-armhf/nftest ] && [ -x build-armhf/bench/nftest_bench ] && command -v qemu-arm-static >/dev/null; then
  make_root 160m "$work/large.ini"
  install -m 0755 build-armhf/nftest "$root/nftest"
  install -m 0755 "$(command -v qemu-arm-static)" "$root/qemu-arm-static"
  chroot "$root" /qemu-arm-static /nftest &
  pid=$!
  read -r first low high rise windows samples <<<"$("$bench" memory "$pid" "$root" "$settings_name" 6)"
  kill -KILL "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
  read -r library _ <<<"$(qemu-arm-static build-armhf/bench/nftest_bench load-peak "$work/large.ini")"
  awk -v size="$size" -v first="$first" -v low="$low" -v high="$high" -v rise="$rise" -v lib="$library" 'BEGIN {
    mib = size / 1048576
    printf "   armhf under qemu-arm-static (qemu included): peak %.1f MiB (library load + file: %.1f),\n",
      first / 1024, lib / 1024 + mib
    printf "     resident from the second save on %.1f to %.1f MiB (file + 32: %.1f), rise during a save %.1f MiB\n",
      low / 1024, high / 1024, mib + 32, rise / 1024 }'
fi
echo
fi

# 4. The run log reader --------------------------------------------------------
if want 4; then
mount -t tmpfs -o size=64m nftest-bench "$root"
read -r load read render <<<"$("$bench" report "$root" 100000 9)"
echo "4. nftest-report on 100,000 entries (50,000 passes, each with a refused write), tmpfs, median of 9"
awk -v l="$load" -v r="$read" -v j="$render" 'BEGIN {
  printf "   %-44s %10.3f ms %8.3f\n", "INI library load alone (as nftest loads it)", l * 1000, 1
  printf "   %-44s %10.3f ms %8.3f\n", "reader: load, entries, runs, assessment", r * 1000, r / l
  printf "   %-44s %10.3f ms\n", "JSON rendering of that report", j * 1000 }'
# The whole command, as a person runs it: wall time, median of 9.
command_time() {
  local _
  for _ in $(seq 1 9); do
    start=$(date +%s.%N)
    "$@" --json "$root/report.ini" >/dev/null || [ $? = 1 ]
    awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {printf "%.6f\n", b - a}'
  done | median
}
printf '   %-44s %10.3f s\n' "nftest-report --json, this machine" "$(command_time build-bench/nftest-report)"
for arch in armhf:qemu-arm-static arm64:qemu-aarch64-static; do
  binary=build-${arch%%:*}/nftest-report
  if [ -x "$binary" ] && command -v "${arch#*:}" >/dev/null; then
    printf '   %-44s %10.3f s\n' "nftest-report --json, ${arch%%:*} under qemu-user" \
      "$(command_time "${arch#*:}" "$binary")"
  fi
done
umount -l "$root"
fi
