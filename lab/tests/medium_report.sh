# Shared by the failing-medium cases (nand.sh, emmc_faults.sh), after lib.sh
# and a board that ran medium.guest: what the console shows of nftest, and
# the checks every such case makes.

# console_failures: nftest's failure lines on the console, without the
# kernel's time stamp.
console_failures() {
  tr -d '\r' <"$CONSOLE" | grep -o "$NFTEST_KERNEL_LOG_PREFIX"'pass [0-9]*: .*' || true
}

# show_medium_case CASE: the board's reports and the console's lines of
# nftest and of the kernel's first errors, for the lab's table.
show_medium_case() {
  tr -d '\r' <"$CONSOLE" | grep -o 'lab: .*' | sed "s/^lab: /-- $1: /"
  console_failures | head -n 4 | sed "s/^/-- $1: console: /"
  # The console keeps the kernel's first errors, which its ring buffer may have lost.
  tr -d '\r' <"$CONSOLE" | awk -v c="-- $1: console: " '
    /ubi0 (error|warning)|UBIFS (error|warning)|EXT4-fs (error|warning)|I\/O error/ && errors++ < 3 { print c $0 }
    /read-only|R\/O mode|bad PEB|reserved PEB/ && ro++ < 4 { print c $0 }'
}

# check_failure_seen PASS [EXCEPT]: the console shows a failure entry of
# nftest recorded in PASS (empty: in any pass) whose cause is not EXCEPT
# (e.g. the end of an ext4 fill, "No space left on device").
check_failure_seen() {
  local lines
  lines=$(console_failures | grep -F "${NFTEST_KERNEL_LOG_PREFIX}pass ${1:+$1: }" || true)
  [ -z "${2:-}" ] || lines=$(echo "$lines" | grep -vF "($2)" || true)
  [ -n "$lines" ] || fail "no failure entry of nftest in pass ${1:-any} on the console${2:+ but for ($2)}"
}

# check_no_spin: nftest, with nothing to write, used at most 10% of the CPU
# over 10 s, and its memory grew by less than 64 KiB.
check_no_spin() {
  local cpu rss_start rss_end
  cpu=$(report cpu-percent || true)
  read -r rss_start rss_end <<<"$(report rss-kib)"
  [ -n "$cpu" ] || fail "no CPU figure of nftest"
  awk -v c="$cpu" 'BEGIN {exit !(c <= 10)}' || fail "nftest spins on a root it cannot write: $cpu% of the CPU"
  [ $((rss_end - rss_start)) -lt 64 ] || fail "nftest's memory grew from $rss_start to $rss_end KiB in 10 s"
}
