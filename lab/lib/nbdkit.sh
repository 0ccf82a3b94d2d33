# An eMMC served by nbdkit: the board's disk image behind nbdkit's file
# plugin and a chain of its filters, on a unix socket that qemu opens as an
# NBD drive. The filters make the medium: a volatile write cache that
# ignores flushes (a card without power-loss protection), a rate limit (a
# card that slows), and so on.
#
# The server runs in the foreground (-f) in the background of the lab's
# script, which holds its pid: it is stopped, or killed with the machine at
# a power cut, by that pid only. --exit-with-parent ends it with the script.
#
# A filter chain is one string of words: "--filter=NAME" words, in order
# from the client's side to the plugin's, and the filters' KEY=VALUE
# parameters, e.g.
#   "--filter=cache cache=unsafe"                 (flushes ignored)
#   "--filter=cache cache=writeback"              (written back at each flush)
#   "--filter=rate --filter=cache rate=2M cache=writeback"
# The filters' caches are temporary files in the socket's directory, which
# a SIGKILL of the server leaves unreachable: what they held is gone.

NBDKIT_PID=        # the running server's pid, empty when none
NBDKIT_STATUS=     # how the last one ended: "killed by the lab", "exit status N"

# nbdkit_filters CHAIN: the chain's filter names, one a line.
nbdkit_filters() {
  local word
  for word in $1; do
    case "$word" in --filter=*) echo "${word#--filter=}" ;; esac
  done
}

# nbdkit_require CHAIN: skips (77), with the reason, unless nbdkit and every
# filter of CHAIN are installed.
nbdkit_require() {
  command -v nbdkit >/dev/null || skip "nbdkit is not installed (Debian's nbdkit)"
  nbdkit --dump-plugin file >/dev/null 2>&1 || skip "nbdkit has no file plugin"
  local filter
  for filter in $(nbdkit_filters "$1"); do
    nbdkit --filter="$filter" null --dump-plugin >/dev/null 2>&1 ||
      skip "nbdkit has no $filter filter (nbdkit --dump-config shows where it looks: filterdir)"
  done
}

# nbdkit_start IMAGE SOCKET [CHAIN]: serves the raw IMAGE on the unix socket
# SOCKET through CHAIN's filters; its messages go to SOCKET.log. Returns once
# the socket is there; sets NBDKIT_PID. Fails when the server ends first or
# gives no socket within 20 s.
nbdkit_start() {
  local image=$1 socket=$2 chain=${3:-} options=() params=() word
  for word in $chain; do
    case "$word" in
      --filter=*) options+=("$word") ;;
      *=*) params+=("$word") ;;
      *) fail "nbdkit chain '$chain': '$word' is neither --filter=NAME nor KEY=VALUE" ;;
    esac
  done
  rm -f "$socket"
  TMPDIR=$(dirname "$socket") nbdkit -f --exit-with-parent -U "$socket" "${options[@]}" \
    file "file=$image" "${params[@]}" </dev/null >"$socket.log" 2>&1 &
  NBDKIT_PID=$! NBDKIT_STATUS=
  local start=$SECONDS
  until [ -S "$socket" ]; do
    if ! kill -0 "$NBDKIT_PID" 2>/dev/null; then
      nbdkit_stop
      fail "nbdkit ended before serving $image ($NBDKIT_STATUS): $(tail -n 3 "$socket.log")"
    fi
    [ $((SECONDS - start)) -lt 20 ] || { nbdkit_kill; fail "nbdkit gave no socket $socket within 20 s"; }
    sleep 0.05
  done
}

# nbdkit_stop: the server's orderly end (SIGTERM), after its client has
# closed the drive; waits for it. What a filter's cache still holds then is
# its own business (cache=unsafe drops it, as at a cut).
nbdkit_stop() {
  [ -n "$NBDKIT_PID" ] || return 0
  local status=0
  kill -TERM "$NBDKIT_PID" 2>/dev/null || true
  wait "$NBDKIT_PID" 2>/dev/null || status=$?
  NBDKIT_PID= NBDKIT_STATUS="exit status $status"
}

# nbdkit_kill: SIGKILL of the server and the wait, with no process started
# between (once reaped, its pid may be another's).
nbdkit_kill() {
  [ -n "$NBDKIT_PID" ] || return 0
  kill -KILL "$NBDKIT_PID" 2>/dev/null || true
  wait "$NBDKIT_PID" 2>/dev/null || true
  NBDKIT_PID= NBDKIT_STATUS="killed by the lab"
}

# nbdkit_drive SOCKET: qemu's -drive options (after "if=none,id=...,") of a
# raw NBD drive on SOCKET.
nbdkit_drive() {
  echo "format=raw,file.driver=nbd,file.server.type=unix,file.server.path=$1"
}
