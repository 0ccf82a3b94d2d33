#!/bin/bash
# lava/nftest.sh outside LAVA, under busybox alone (its sh and applets
# first on PATH), on this machine's build of nftest in a throwaway tmpfs
# root of its own, in a private mount namespace: the cases it prints, one
# line each, for a settings file as the device has it, a missing one, and
# one whose other sections and run log were damaged before the run; and
# those of the kernel log captured during the run, with the wear ledger's
# where the capture has them. Once more for a settings file as the device
# has it with a lava-test-case on PATH: each case goes to it as LAVA takes
# it, a measurement (an integer, or a ratio's decimal) with its units. The
# script must exit 0 in every case. Needs root; skips (77) without it.
# Usage: lava/tests/script.sh NFTEST NFTEST_REPORT
set -euo pipefail
. "$(dirname "$0")/../../lab/lib/common.sh"
. "$LAB_DIR/lib/settings.sh"
nftest=$1 report=$2
[ "$(id -u)" = 0 ] || skip "needs root (mount namespace, tmpfs, chroot)"
busybox=$(command -v busybox) || skip "busybox is not installed (Debian's busybox-static)"
work=$(mktemp -d /tmp/nftest-lava-script.XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
for applet in $("$busybox" --list); do ln -s "$busybox" "$work/bin/$applet"; done

# run_case NAME: the script in a fresh root prepared for NAME; its output in $work/NAME.out.
run_case() {
  local name=$1 root=$work/$1.root
  mkdir -p "$root"
  write_settings "$work/reference" 4096
  unshare -m --propagation private bash -s "$name" "$root" <<EOF
set -eu
mount -t tmpfs -o size=16m,mode=0755 root "$root"
mkdir -p "$root/usr/bin" "$root/dev"
install -m 0755 "$nftest" "$root/usr/bin/nftest"
install -m 0755 "$report" "$root/usr/bin/nftest-report"
case "$name" in
  healthy | lava) cp "$work/reference" "$root$NFTEST_SETTINGS_PATH" ;;
  missing) ;;
  damaged)
    sed 's/^key03 = value of key 3 in section 1\$/key03 = changed/' "$work/reference" >"$root$NFTEST_SETTINGS_PATH"
    printf '\n\n[$NFTEST_RUN_SECTION]\n000 = ${NFTEST_PASS_MESSAGE}1\n01 = stray\n' >>"$root$NFTEST_SETTINGS_PATH"
    ;;
esac
status=0
PATH="$work/bin${LAVA_TOOLS:+:$LAVA_TOOLS}" "$busybox" sh "$REPO_DIR/lava/nftest.sh" --duration 3 --root "$root" --reference "$work/reference" \
  >"$work/$name.out" 2>&1 || status=\$?
[ "\$status" = 0 ] || { echo "nftest.sh exited with status \$status"; exit 1; }
EOF
}

# result NAME CASE: the result the script printed for CASE ("" when none).
result() { awk -v c="$2" '$1 == c && ($2 == "pass" || $2 == "fail" || $2 == "skip") { print $2 }' "$work/$1.out" | tail -n 1; }

cases=(
  # name     case                          result
  "healthy   before-settings-loads         pass"
  "healthy   before-other-sections-intact  pass"
  "healthy   before-run-log-well-formed    pass"
  "healthy   nftest-runs                   pass"
  "healthy   nftest-ran-until-stopped      pass"
  "healthy   after-other-sections-intact   pass"
  "healthy   after-run-log-well-formed     pass"
  "healthy   passes                        pass"
  "healthy   outliers                      pass"
  "healthy   verdict                       pass"
  "missing   before-settings-loads         fail"
  "missing   nftest-runs                   fail"
  "damaged   before-settings-loads         pass"
  "damaged   before-other-sections-intact  fail"
  "damaged   before-run-log-well-formed    fail"
  "damaged   nftest-runs                   pass"
  "damaged   after-run-log-well-formed     fail"
)
for name in healthy missing damaged; do
  run_case "$name" || fail "$name: $(cat "$work/$name.out" 2>/dev/null)"
done
# A lava-test-case that writes down how it was called, one call a line.
mkdir -p "$work/lava-tools"
printf '#!/bin/sh\necho "$*" >>%s\n' "$work/lava-calls" >"$work/lava-tools/lava-test-case"
chmod 0755 "$work/lava-tools/lava-test-case"
LAVA_TOOLS=$work/lava-tools run_case lava || fail "lava: $(cat "$work/lava.out" 2>/dev/null)"
for row in "${cases[@]}"; do
  read -r name c want <<<"$row"
  got=$(result "$name" "$c")
  [ "$got" = "$want" ] || fail "$name: case $c is '$got', expected $want; the script printed: $(cat "$work/$name.out")"
done
# The kernel log's cases, read with BusyBox's dmesg at the end: this
# machine's log, which other runs share, so only that they are there.
for c in console-passes bytes-written bad-blocks lost-saves starts console-verdict; do
  grep -Eq "^$c (pass|fail|skip)( |\$)" "$work/healthy.out" || fail "healthy: no case $c of the kernel log: $(cat "$work/healthy.out")"
done
# Where the capture has the medium line (a program that writes one), the
# ledger's figures of it are there, with their units.
if grep -q '^medium-size ' "$work/healthy.out"; then
  for c in 'medium-size pass [0-9]+ bytes' 'full-writes pass [0-9]+\.[0-9]{3} full-writes' 'write-rate pass [0-9]+ bytes/day'; do
    grep -Eq "^$c\$" "$work/healthy.out" || fail "healthy: no case '$c' of the wear ledger: $(cat "$work/healthy.out")"
  done
else
  note "the kernel log has no medium line of this nftest: no wear ledger's cases to check"
fi
# Under LAVA every case went to lava-test-case, none to stdout, each a name,
# a result and a measurement (integer or decimal) with units, or neither.
[ -s "$work/lava-calls" ] || fail "lava: lava-test-case was never called: $(cat "$work/lava.out")"
malformed=$(grep -Ev '^[A-Za-z0-9._-]+ --result (pass|fail|skip)( --measurement -?[0-9]+(\.[0-9]+)? --units [^ ]+)?$' \
  "$work/lava-calls" || true)
[ -z "$malformed" ] || fail "lava: lava-test-case called as: $malformed"
for c in nftest-runs passes verdict console-passes bytes-written console-verdict; do
  grep -Eq "^$c --result " "$work/lava-calls" || fail "lava: no lava-test-case $c: $(cat "$work/lava-calls")"
done
[ -z "$(awk '$2 == "pass" || $2 == "fail" || $2 == "skip"' "$work/lava.out")" ] ||
  fail "lava: cases on stdout beside lava-test-case: $(cat "$work/lava.out")"
grep -q '^nftest-runs fail 255 status$' "$work/missing.out" || fail "missing: nftest's status 255 is not the measurement: $(cat "$work/missing.out")"
[ -z "$(grep -E '^(after-|passes|verdict)' "$work/missing.out")" ] || fail "missing: cases after a program that did not start: $(cat "$work/missing.out")"
note "nftest.sh under busybox: healthy, missing and damaged settings files as expected; healthy: $(grep '^passes ' "$work/healthy.out")"
