#!/bin/bash
# A root where no pass can write a block, for as long as it stays so:
#   readonly  the root is mounted read-only
#   full      a file of the test's fills all the root's free space
# The passes are paced (1, 2, 4 s apart, so four in the first 10 s), and over
# 10 s the program uses next to no CPU and its memory stays flat: the
# entries that wait in memory grow by a few lines a minute, not without end.
. "$(dirname "$0")/lib.sh"

case_name=${1:?usage: stuck_root.sh readonly|full}
make_root tmpfs 16m
printf '[app]\nk = v\n' >"$SETTINGS"
case $case_name in
  readonly)
    mount --bind "$ROOT" "$ROOT"
    mount -o remount,bind,ro "$ROOT"
    ;;
  full)
    read -r bsize _ <<<"$(root_statfs)"
    dd if=/dev/zero of="$ROOT/ballast" bs="$bsize" status=none 2>/dev/null || true
    [ "$(root_statfs | awk '{print $2}')" = 0 ] || fail "the ballast left free blocks: $(root_statfs)"
    ;;
  *) fail "unknown case $case_name" ;;
esac

start_paced_trace
# Measured from the first pause on: passes 2, 3 and 4 begin at about 1, 3 and 7 s.
wait_for 30 "the second pass" passes_begun 2
pid=$(program_pid)
cpu_before=$(cpu_ticks "$pid") rss_before=$(memory_kib "$pid" VmRSS) data_before=$(memory_kib "$pid" VmData)
sleep 10
cpu=$(($(cpu_ticks "$pid") - cpu_before))
rss=$(($(memory_kib "$pid" VmRSS) - rss_before)) data=$(($(memory_kib "$pid" VmData) - data_before))
passes=$(pass_starts | wc -l)
stop_nftest

ticks=$(getconf CLK_TCK)
check_paced 1 2 4
[ "$passes" = 4 ] || fail "$passes passes began in the first 11 s, expected 4"
# A pass that spins takes all of a CPU; a few passes in 10 s take a few ms.
[ "$cpu" -le $((ticks / 5)) ] || fail "the program used $((cpu * 1000 / ticks)) ms of CPU in 10 s"
# A spinning program grew by about 100 KiB a second.
[ "$rss" -le 256 ] && [ "$data" -le 256 ] || fail "memory grew in 10 s: VmRSS by $rss KiB, VmData by $data KiB"
echo "PASS: $case_name: $passes paced passes, $((cpu * 1000 / ticks)) ms of CPU in 10 s, VmRSS +$rss KiB, VmData +$data KiB"
