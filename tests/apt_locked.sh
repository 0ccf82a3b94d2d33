#!/bin/bash
# scripts/apt-locked against a stand-in apt-get that fails its first calls
# the way a busy host's apt does: the failures it must outlast (a lock held,
# lists read while being rewritten) are tried again until the call
# succeeds; the ones it must not hide (a missing package, an interrupted
# dpkg, a full disk, a download refused, a wrong call) end it at once with
# apt's own status and messages. Then two calls at once: the second waits
# for the first's lock, and their runs of apt never overlap.
# Usage: tests/apt_locked.sh SOURCE_DIR
set -euo pipefail
helper=$1/scripts/apt-locked
fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/bin"
# The stand-in: call number N (counted in $work/calls) prints the error
# lines of failure N from STANDIN_FAILURES (cases separated by "|", lines
# within a case by ";") and exits 100; past the failures it prints
# "installed" and exits 0. With STANDIN_SLEEP it records when it ran.
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/bash
n=$(( $(cat "$STANDIN_DIR/calls" 2>/dev/null || echo 0) + 1 ))
echo "$n" >"$STANDIN_DIR/calls"
echo "$*" >>"$STANDIN_DIR/args"
if [ -n "${STANDIN_SLEEP:-}" ]; then
  echo "start $$" >>"$STANDIN_DIR/runs"; sleep "$STANDIN_SLEEP"; echo "end $$" >>"$STANDIN_DIR/runs"
fi
IFS='|' read -r -a failures <<<"${STANDIN_FAILURES:-}"
if [ "$n" -le "${#failures[@]}" ]; then
  tr ';' '\n' <<<"${failures[$((n - 1))]}" >&2
  exit "${STANDIN_STATUS:-100}"
fi
echo installed
EOF
chmod +x "$work/bin/apt-get"

# run_case NAME EXPECTED_STATUS EXPECTED_CALLS FAILURES: the helper's run of
# "apt-get install -y pkg" with the stand-in failing as FAILURES says.
run_case() {
  local name=$1 want_status=$2 want_calls=$3 failures=$4 status=0
  rm -f "$work/calls" "$work/args"
  STANDIN_DIR=$work STANDIN_FAILURES=$failures PATH="$work/bin:$PATH" \
    NFTEST_APT_LOCK=$work/lock NFTEST_APT_DELAY=0 NFTEST_APT_ATTEMPTS=4 \
    "$helper" apt-get install -y pkg >"$work/out" 2>"$work/err" || status=$?
  local calls
  calls=$(cat "$work/calls")
  [ "$status" = "$want_status" ] && [ "$calls" = "$want_calls" ] ||
    fail "$name: status $status after $calls calls, wanted $want_status after $want_calls; stderr: $(cat "$work/err")"
  # apt's own messages are never swallowed, and each failed attempt is logged.
  if [ -n "$failures" ]; then
    grep -qF "${failures%%;*}" "$work/err" || fail "$name: apt's message is not shown: $(cat "$work/err")"
    grep -qE "apt-locked: .*attempt 1 of 4 failed \(status 100\)" "$work/err" ||
      fail "$name: the failed attempt is not logged: $(cat "$work/err")"
  fi
  [ "$want_status" != 0 ] || grep -qx installed "$work/out" || fail "$name: apt's output is not passed through"
  grep -q -- '-o DPkg::Lock::Timeout=900 install -y pkg' "$work/args" || fail "$name: apt-get was called with $(head -n 1 "$work/args")"
}

dpkg_lock='E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get);E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?'
lists_lock='E: Could not get lock /var/lib/apt/lists/lock. It is held by process 77 (apt-get);E: Unable to lock directory /var/lib/apt/lists/'
merge='E: Problem with MergeList /var/lib/apt/lists/deb.debian.org_debian_dists_bookworm_main_binary-arm64_Packages;E: The package lists or status file could not be parsed or opened.'
no_header='E: Encountered a section with no Package: header;E: Problem with MergeList /var/lib/apt/lists/deb.debian.org_debian_dists_bookworm_main_binary-armhf_Packages;E: The package lists or status file could not be parsed or opened.'
dpkg_status='dpkg: error: dpkg frontend lock was locked by another process with pid 4242;E: Sub-process /usr/bin/dpkg returned an error code (2)'

# Outlasted: each kind of busy apt, once or three times, then success.
run_case "no failure" 0 1 ""
run_case "dpkg's frontend lock held" 0 2 "$dpkg_lock"
run_case "the lists' lock held" 0 2 "$lists_lock"
run_case "lists being rewritten" 0 2 "$merge"
run_case "a list cut short" 0 2 "$no_header"
run_case "dpkg's lock held, seen by dpkg" 0 2 "$dpkg_status"
run_case "three kinds in a row" 0 4 "$dpkg_lock|$merge|$lists_lock"
# Bounded: a lock that stays held fails after the attempts, with apt's status.
run_case "a lock held for good" 100 4 "$dpkg_lock|$dpkg_lock|$dpkg_lock|$dpkg_lock|$dpkg_lock"
grep -q 'attempt 4 of 4 failed (status 100) .*giving up' "$work/err" || fail "the last attempt is not logged: $(cat "$work/err")"
# Not hidden: one call, apt's status.
run_case "a package that does not exist" 100 1 "E: Unable to locate package pkgg"
run_case "an interrupted dpkg" 100 1 "E: dpkg was interrupted, you must manually run 'dpkg --configure -a' to correct the problem."
run_case "a full disk" 100 1 "E: You don't have enough free space in /var/cache/apt/archives/."
run_case "a download refused" 100 1 "E: Failed to fetch http://deb.debian.org/debian/pool/main/p/pkg/pkg_1_amd64.deb  404  Not Found [IP: 151.101.2.132 80]"
run_case "a lock beside a real error" 100 1 "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 1;E: Unable to locate package pkgg"
run_case "a failure without an error line" 100 1 "W: Some index files failed to download."
# A busy lock first, then a real error: the real error ends it.
run_case "busy, then a missing package" 100 2 "$lists_lock|E: Unable to locate package pkgg"

# Not a command of apt's: refused without running anything.
status=0
NFTEST_APT_LOCK=$work/lock "$helper" rm -rf "$work/bin" 2>/dev/null || status=$?
[ "$status" = 2 ] && [ -x "$work/bin/apt-get" ] || fail "a command other than apt's was not refused (status $status)"

# Two calls at once: the second waits for the lock, says so, and the two
# runs of apt follow each other.
rm -f "$work/calls" "$work/runs"
export STANDIN_DIR=$work STANDIN_SLEEP=1 NFTEST_APT_LOCK=$work/lock
PATH="$work/bin:$PATH" "$helper" apt-get update >/dev/null 2>"$work/err1" &
first=$!
for _ in $(seq 50); do [ -s "$work/runs" ] && break; sleep 0.1; done
[ -s "$work/runs" ] || fail "the first call's apt never ran"
PATH="$work/bin:$PATH" "$helper" apt-get download pkg >/dev/null 2>"$work/err2" || fail "the second call failed: $(cat "$work/err2")"
wait "$first" || fail "the first call failed: $(cat "$work/err1")"
grep -q 'waits for the apt lock' "$work/err2" || fail "the waiting call did not say so: $(cat "$work/err2")"
[ "$(awk '{print $1}' "$work/runs" | tr '\n' ' ')" = "start end start end " ] ||
  fail "two runs of apt overlapped: $(tr '\n' ' ' <"$work/runs")"

# The lock is not inherited by what apt leaves running (a service a
# package starts): a child that outlives the call does not hold it.
cat >"$work/bin/apt-get" <<'EOF'
#!/bin/bash
(exec sleep 30) >/dev/null 2>&1 &
echo $! >"$STANDIN_DIR/child"
EOF
unset STANDIN_SLEEP
PATH="$work/bin:$PATH" "$helper" apt-get install -y pkg >/dev/null 2>&1 || fail "the call with a lingering child failed"
flock -n "$work/lock" true || fail "a process that apt left running holds the lock"
kill "$(cat "$work/child")" 2>/dev/null || true
echo "apt-locked: every failure case, the lock between two calls and a lingering child as expected"
