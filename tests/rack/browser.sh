#!/bin/bash
# nftest-report --html as a lab PC shows it: Debian's chromium, headless,
# with a fresh profile and no network, on a fixture rack (make_rack.py) of
# a healthy board, a slowing one, a failing one and one with lost saves.
#   dom         --dump-dom: rows worst first, each board's charts, the failure
#               marks at the fixture's passes, starts and lost saves; names
#               and console text with markup in them stay text
#   screenshot  --screenshot: not blank, and the rows' colours down the left
#               edge of the table, worst first
#   scale       100 boards of 10,000 passes, a pass line each: the page is under
#               5 MB, written in under 2 s (the best of 3), and its --dump-dom
#               completes within 10 s: chromium's start alone takes about 2 s
#               here, whatever the page, so the page itself must load in a few.
#               Over a budget on a machine with more runnable work than cores,
#               the test is skipped (77) with the load, not passed
#   picture OUT the screenshot of the fixture rack, written to OUT (the README's)
# Usage: browser.sh NFTEST_REPORT CASE. Chromium from $NFTEST_CHROMIUM, else
# PATH; without it the test is skipped (77).
set -euo pipefail
report=${1:?usage: browser.sh NFTEST_REPORT dom|screenshot|scale}
case=${2:?usage: browser.sh NFTEST_REPORT dom|screenshot|scale}
here=$(cd "$(dirname "$0")" && pwd)
python=/usr/bin/python3

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $case: $*" >&2; exit 1; }
chromium=${NFTEST_CHROMIUM:-$(command -v chromium || true)}
[ -n "$chromium" ] && [ -x "$chromium" ] || skip "chromium is not installed (scripts/install-deps.sh test installs it)"
[ -x "$python" ] || skip "$python is not installed"
[ -x "$report" ] || fail "$report is not executable"
report=$(realpath "$report")

work=$(mktemp -d /tmp/nftest-browser.XXXXXX)
trap 'rm -rf "$work"' EXIT

# browser ARGS... PAGE: headless chromium on the page, with a profile of its
# own; --no-sandbox only for root, whom chromium's sandbox refuses.
browser() {
  local profile sandbox=()
  profile=$(mktemp -d "$work/profile.XXXXXX")
  [ "$(id -u)" != 0 ] || sandbox=(--no-sandbox)
  timeout 120 "$chromium" --headless --disable-gpu --disable-quic --no-first-run --disable-background-networking \
    --disable-component-update --disable-sync "${sandbox[@]}" --user-data-dir="$profile" "$@" 2>>"$work/chromium.log" ||
    fail "chromium failed: $(tail -n 5 "$work/chromium.log")"
}

# too_slow WHAT: a time over its budget fails, unless the machine had more
# runnable work than cores (the whole suite at once, say): then no time
# measured here says anything, and the test is skipped with the reason.
too_slow() {
  local load cores
  load=$(cut -d ' ' -f 1 /proc/loadavg)
  cores=$(nproc)
  if awk -v l="$load" -v c="$cores" 'BEGIN { exit !(l > c) }'; then
    skip "$1, with a load of $load on $cores cores"
  fi
  fail "$1 (load $load on $cores cores)"
}

# page DIR OUT: the page of the rack in DIR; its exit status must be 1 (outliers).
page() {
  local status=0
  # shellcheck disable=SC2035  # the fixture's names begin with no dash; shown as a lab names them
  (cd "$1" && "$report" --html *.ini --console *.console) >"$2" || status=$?
  [ "$status" = 1 ] || fail "nftest-report --html: exit status $status, expected 1"
}

rack=$work/rack
mkdir -p "$rack"
case "$case" in
  dom)
    "$python" "$here/make_rack.py" "$rack"
    # A board whose name and console hold markup (a file name holds no "/"):
    # shown as text, never run.
    cp "$rack/healthy.ini" "$rack/board<i>7<i>.ini"
    { cat "$rack/healthy.console"; echo '[ 999.000000] nftest: pass 121: NF test exception: 5 (<script>document.title="run"</script>)'; } \
      >"$rack/board<i>7<i>.console"
    page "$rack" "$work/rack.html"
    browser --dump-dom "file://$work/rack.html" >"$work/dom.html"
    "$python" "$here/check_dom.py" "$here" "$work/dom.html" 120 || fail "the DOM differs (above)"
    ;;
  screenshot)
    "$python" "$here/make_rack.py" "$rack"
    page "$rack" "$work/rack.html"
    browser --window-size=1200,900 --hide-scrollbars --screenshot="$work/rack.png" "file://$work/rack.html" >/dev/null
    "$python" "$here/check_png.py" "$work/rack.png" || fail "the screenshot differs (above)"
    ;;
  scale)
    "$python" "$here/make_rack.py" "$rack" 100 10000
    # The best of three: the machine is shared, and the time is the reading's.
    written_ms=
    for _ in 1 2 3; do
      t0=$(date +%s%N)
      page "$rack" "$work/rack.html"
      t=$((($(date +%s%N) - t0) / 1000000))
      echo "written in $t ms"
      [ -n "$written_ms" ] && [ "$written_ms" -le "$t" ] || written_ms=$t
    done
    size=$(stat -c %s "$work/rack.html")
    echo "100 boards of 10,000 passes: $size bytes, written in $written_ms ms at best"
    [ "$size" -lt 5000000 ] || fail "the page is $size bytes, not under 5 MB"
    [ "$written_ms" -lt 2000 ] || too_slow "the page took $written_ms ms to write, not under 2 s"
    t0=$(date +%s%N)
    browser --dump-dom "file://$work/rack.html" >"$work/dom.html"
    loaded_ms=$((($(date +%s%N) - t0) / 1000000))
    echo "--dump-dom of it: $loaded_ms ms"
    [ "$loaded_ms" -lt 10000 ] || too_slow "--dump-dom took $loaded_ms ms, not under 10 s"
    [ "$(grep -o '<section class="board"' "$work/dom.html" | wc -l)" = 100 ] || fail "the DOM does not hold 100 boards"
    ;;
  picture)
    # The README's picture: browser.sh NFTEST_REPORT picture OUT.png
    "$python" "$here/make_rack.py" "$rack"
    page "$rack" "$work/rack.html"
    browser --window-size=1200,1040 --hide-scrollbars --screenshot="$work/rack.png" "file://$work/rack.html" >/dev/null
    cp "$work/rack.png" "${3:?usage: browser.sh NFTEST_REPORT picture OUT.png}"
    ;;
  *) fail "unknown case" ;;
esac
echo "PASS: $case"
