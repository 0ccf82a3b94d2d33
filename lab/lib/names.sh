# The program's fixed names, NFTEST_* (cmake/names.sh.in): read from the file
# that NFTEST_NAMES names (the build's), else from build-host/names.sh,
# configured when missing. A board gets the same file at LAB_GUEST_NAMES,
# and tests/run_log.sh at LAB_GUEST_RUN_LOG.
LAB_GUEST_NAMES=/usr/lib/nftest-lab/names.sh
LAB_GUEST_RUN_LOG=/usr/lib/nftest-lab/run_log.sh
if [ -z "${NFTEST_NAMES:-}" ]; then
  lab_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
  NFTEST_NAMES=$lab_repo/build-host/names.sh
  [ -f "$NFTEST_NAMES" ] || (cd "$lab_repo" && cmake --preset host >&2) ||
    { echo "FAIL: cannot configure build-host for $NFTEST_NAMES" >&2; exit 1; }
fi
[ -r "$NFTEST_NAMES" ] || { echo "FAIL: no fixed names file $NFTEST_NAMES" >&2; exit 1; }
# shellcheck source=../../cmake/names.sh.in
. "$NFTEST_NAMES"
# shellcheck source=../../tests/run_log.sh
. "$(dirname "${BASH_SOURCE[0]}")/../../tests/run_log.sh"
