#!/bin/bash
# The command line. A first argument that is exactly --help, -h or --version
# prints the usage or the version and exits 0 having done nothing else: the
# settings file is byte for byte as it was, with its times, and the trace of
# the program's file calls names neither it nor the scratch file nor a save's
# copy. Every other argument is ignored, as it always was: with one the
# program runs as it does without, and a pass lands.
# Environment (besides lib.sh's): NFTEST_USAGE, the file the build made of
# what --help prints.
. "$(dirname "$0")/lib.sh"
[ -r "${NFTEST_USAGE:-}" ] || fail "NFTEST_USAGE does not name the usage file"
command -v strace >/dev/null || fail "strace is not installed"

# KIND ARGUMENTS: usage or version (printed, nothing touched), runs (ignored).
cases=(
  "usage --help"
  "usage -h"
  "usage --help --fill"
  "version --version"
  "version --version $NFTEST_SETTINGS_PATH"
  "runs --fill"
  "runs foo --help"
  "runs -help"
  "runs --version=1"
)

make_root tmpfs 16m
printf 'nftest %s\n' "$NFTEST_VERSION" >"$WORK/version"
# The root's listing with times, "." included; ".." is the test's own work
# directory, which the captured output changes.
listing() { (cd "$ROOT" && ls -la --full-time | grep -v ' \.\.$'); }
times() { stat -c '%s %Y.%y %Z' "$SETTINGS"; }

for entry in "${cases[@]}"; do
  kind=${entry%% *}
  args=${entry#* }
  rm -f "$SCRATCH"
  make_settings 2 3 >"$SETTINGS"
  touch -d '2001-02-03 04:05:06' "$SETTINGS"
  cp -p "$SETTINGS" "$WORK/settings.before"
  if [ "$kind" = runs ]; then
    # shellcheck disable=SC2046,SC2086
    chroot "$ROOT" $(program) $args </dev/null >"$WORK/stdout" 2>"$WORK/stderr" &
    NFTEST_PID=$!
    wait_for_passes 1 60
    stop_nftest
    check_single_run
    cmp -s <(make_settings 2 3) <(head -c "$(stat -c %s "$WORK/settings.before")" "$SETTINGS") ||
      fail "'$args': the other sections changed"
    continue
  fi
  before=$(listing)
  stamp=$(times)
  # Ahead of the program, its file calls traced (under an emulator, the emulator's).
  status=0
  # shellcheck disable=SC2046,SC2086
  timeout 30 strace -f -qq -e trace=%file -o "$WORK/trace" chroot "$ROOT" $(program) $args \
    </dev/null >"$WORK/stdout" 2>"$WORK/stderr" || status=$?
  [ "$status" = 0 ] || fail "'$args': exit status $status: $(head -c 300 "$WORK/stderr")"
  grep -q 'execve("/nftest"\|execve("/emulator"' "$WORK/trace" || fail "'$args': the trace holds no start of the program"
  expected=$NFTEST_USAGE
  [ "$kind" = version ] && expected=$WORK/version
  cmp -s "$expected" "$WORK/stdout" || fail "'$args' printed:
$(head -c 600 "$WORK/stdout")
expected:
$(head -c 600 "$expected")"
  [ ! -s "$WORK/stderr" ] || fail "'$args' printed to stderr: $(head -c 300 "$WORK/stderr")"
  touched=$(grep -F -e "$NFTEST_SETTINGS_PATH" -e "$NFTEST_SCRATCH_PATH" -e "$NFTEST_TEMP_SUFFIX" \
    -e "$NFTEST_KERNEL_LOG_PATH" "$WORK/trace" | grep -v execve || true)
  [ -z "$touched" ] || fail "'$args': the program named the files it works on: $(echo "$touched" | head -3)"
  cmp -s "$WORK/settings.before" "$SETTINGS" || fail "'$args': the settings file changed"
  [ "$(times)" = "$stamp" ] || fail "'$args': the settings file's times changed: $stamp, now $(times)"
  [ ! -e "$SCRATCH" ] || fail "'$args': the scratch file was created"
  after=$(listing)
  [ "$before" = "$after" ] || fail "'$args': the root changed: $(diff <(echo "$before") <(echo "$after"))"
done
echo "PASS: ${#cases[@]} command lines: --help, -h and --version print and touch nothing; other arguments are ignored"
