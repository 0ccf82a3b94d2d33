#!/bin/bash
# The kernel log of the systemd board (board.systemd.unit: a boot with
# three starts of nftest.service) as journald and util-linux capture it
# there: journalctl -k, -k -o short-iso, -k -o short-monotonic, -t nftest.
# Each goes through nftest-report --console --json and must read as the
# board's plain dmesg does (tests/e2e/same_reading.py). No boot of its own:
# board.systemd.unit leaves the captures in DIR.
# Usage: systemd_captures.sh DIR
set -euo pipefail
. "$(dirname "$0")/../lib/common.sh"
dir=${1:?usage: $0 DIR}
NFTEST_REPORT=${NFTEST_REPORT:-$REPO_DIR/build-host/nftest-report}
[ -x "$NFTEST_REPORT" ] || fail "no $NFTEST_REPORT (cmake --build --preset host builds it)"
captures="kernel.journal iso.journal monotonic.journal identifier.journal"
for name in plain.dmesg $captures; do
  [ -s "$dir/$name" ] || fail "no capture $dir/$name (board.systemd.unit makes them)"
done
work=$(mktemp -d /tmp/nftest-systemd-captures.XXXXXX)
trap 'rm -rf "$work"' EXIT
for name in plain.dmesg $captures; do
  "$NFTEST_REPORT" --json --console "$dir/$name" >"$work/$name.json" 2>/dev/null || true
  note "$name: $(wc -l <"$dir/$name") lines; $(/usr/bin/python3 -c '
import json, sys
r = json.load(open(sys.argv[1]))["inputs"][0]
a = r["all"]
print("%s, %s, %d starts, %d passes, %d bad, %d lost saves" % (r["status"], r["format"], len(r["starts"]), a["passes"], a["bad_blocks"], len(r["lost_saves"])))' "$work/$name.json")"
done
# The reference: at least two starts, each after the first finding at least
# what the one before had saved by its last line; passes; no lost save.
/usr/bin/python3 - "$work/plain.dmesg.json" <<'PY' || fail "the board's plain dmesg does not show what the board did (above)"
import json, sys
r = json.load(open(sys.argv[1]))["inputs"][0]
s = [x for x in r["starts"] if x["seen"]]
problems = []
if r["status"] != "ok" or len(s) < 2: problems.append(f"status {r['status']}, {len(s)} starts")
for a, b in zip(s, s[1:]):
    if a["last_pass"] is not None and (b["held_passes"] or 0) < a["last_pass"]:
        problems.append(f"a start found {b['held_passes']} passes, the one before saved {a['last_pass']}")
if r["all"]["passes"] < 2: problems.append(f"{r['all']['passes']} passes")
if r["lost_saves"]: problems.append(f"lost saves {r['lost_saves']}")
print("\n".join(problems)); sys.exit(1 if problems else 0)
PY
cd "$work"
# shellcheck disable=SC2046
# journalctl -t nftest holds the program's lines alone, no boot's first line.
/usr/bin/python3 "$REPO_DIR/tests/e2e/same_reading.py" plain.dmesg.json \
  $(for n in $captures; do [ "$n" = identifier.journal ] && echo "program:$n.json" || echo "$n.json"; done) ||
  fail "journalctl's captures of the boot read otherwise than its plain dmesg (above)"
note "journalctl -k, -o short-iso, -o short-monotonic, -t nftest: read as the plain dmesg"
