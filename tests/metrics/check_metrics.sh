#!/bin/bash
# nftest-report --metrics through Prometheus's own linter (promtool check
# metrics, Debian's `prometheus`): the output of each captured fixture
# alone, of all of them as one rack, of a fixture rack of settings files
# and captures (tests/rack/make_rack.py), and of fixtures copied under
# hostile names (a quote, a backslash, a newline, a byte that is not
# UTF-8); and doc/nftest-report.md's table lists every metric the reader
# names, and no other. Skipped (77) where promtool is missing.
# Usage: tests/metrics/check_metrics.sh NFTEST_REPORT SOURCE_DIR
set -euo pipefail
report=$1 source=$2
command -v promtool >/dev/null || { echo "SKIPPED: promtool is not installed (Debian's prometheus)"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
captures=$source/tests/e2e/captures

# check NAME ARGS...: the exposition of ARGS passes promtool's lint, and
# names at least one board.
check() {
  local name=$1 status=0
  shift
  "$report" --metrics "$@" >"$work/out.prom" 2>"$work/err" || status=$?
  [ "$status" -le 2 ] || fail "$name: nftest-report status $status: $(head -c 300 "$work/err")"
  grep -q '^nftest_[a-z_]*{board="' "$work/out.prom" || fail "$name: no series of a board"
  promtool check metrics <"$work/out.prom" >"$work/lint" 2>&1 || fail "$name: promtool check metrics:
$(cat "$work/lint")"
  [ ! -s "$work/lint" ] || fail "$name: promtool check metrics: $(cat "$work/lint")"
  checked=$((checked + 1))
}

checked=0
all=()
for f in "$captures"/*; do
  case $f in *.md | *.sh) continue ;; esac
  check "$(basename "$f")" --console "$f"
  all+=("$f")
done
check "the fixtures as one rack" --console "${all[@]}"

mkdir "$work/rack"
/usr/bin/python3 "$source/tests/rack/make_rack.py" "$work/rack"
check "make_rack.py's rack" "$work/rack"/*.ini --console "$work/rack"/*.console

mkdir "$work/hostile"
for name in 'quote"d' 'back\slash' $'new\nline' $'bad\xff' 'curly}{,=' ; do
  cp "$captures/lost.console" "$work/hostile/$name.console"
done
check "hostile names" --console "$work/hostile"/*
# The doc's table of metrics and the reader's names.
named=$(grep -o '"nftest_[a-z_]*"' "$source/src/report/output/metrics_report.cpp" | tr -d '"' | sort -u)
listed=$(sed -n 's/^| `\(nftest_[a-z_]*\)` |.*/\1/p' "$source/doc/nftest-report.md" | sort -u)
[ "$named" = "$listed" ] || fail "the metrics of src/report/output/metrics_report.cpp and doc/nftest-report.md's table differ:
$(diff <(echo "$named") <(echo "$listed") | grep '^[<>]')"
echo "PASS: promtool check metrics on $checked expositions; the doc lists the $(echo "$named" | wc -l) metrics"
