# Shared by the lab's commands: messages, exit codes and the download cache.
# Exit status 77 marks a board that cannot run here (CTest shows it skipped).

LAB_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
REPO_DIR=$(cd "$LAB_DIR/.." && pwd)
# Downloaded packages and their unpacked kernels, modules and tools, per
# architecture; outside the source tree, shared by every board.
LAB_CACHE=${NFTEST_LAB_CACHE:-/var/cache/nftest-lab}
LAB_SKIP=77
. "$LAB_DIR/lib/names.sh"

skip() { echo "SKIPPED: $*"; exit "$LAB_SKIP"; }
fail() { echo "FAIL: $*" >&2; exit 1; }
note() { echo "-- $*"; }

# keep_failed FILE...: moves what a failed run leaves worth reading
# (consoles, qemu's output, images) to a directory of its own and says
# where: under the build tree, NFTEST_LAB_BUILD/failed/TEST-TIME, when CTest
# runs the test (NFTEST_LAB_BUILD, NFTEST_LAB_TEST), else under /tmp. A run
# that passes keeps nothing.
keep_failed() {
  local dir
  dir=${NFTEST_LAB_BUILD:-${TMPDIR:-/tmp}}/failed/${NFTEST_LAB_TEST:-$(basename "$0")}-$(date -u +%Y%m%dT%H%M%SZ)-$$
  mkdir -p "$dir" || return 0
  local f
  for f in "$@"; do
    [ -e "$f" ] || continue
    mv "$f" "$dir/" 2>/dev/null || cp -a --sparse=always "$f" "$dir/" 2>/dev/null || true
  done
  echo "-- the failed run's files are kept in $dir" >&2
}

as_root() { if [ "$(id -u)" = 0 ]; then "$@"; else sudo "$@"; fi; }
# apt_locked COMMAND ARGS...: apt-get, apt-cache or dpkg under the host's one
# apt lock, tried again while another apt is busy (scripts/apt-locked).
apt_locked() { "$REPO_DIR/scripts/apt-locked" "$@"; }
# apt_get ARGS...: apt-get as root (through sudo when not root), under that lock.
apt_get() { as_root "$REPO_DIR/scripts/apt-locked" apt-get "$@"; }

# Fails unless ARCH is an architecture the board has.
check_arch() {
  case "$1" in
    armhf | arm64) ;;
    *) fail "unknown architecture '$1' (armhf or arm64)" ;;
  esac
}

# with_cache_lock COMMAND...: runs COMMAND holding the cache's lock, so that
# boards started at once download and unpack each package only once.
with_cache_lock() {
  mkdir -p "$LAB_CACHE"
  (
    flock 9
    "$@"
  ) 9>"$LAB_CACHE/lock"
}
