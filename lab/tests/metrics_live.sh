#!/bin/bash
# A rack watched live, with the real parts: Debian's Prometheus,
# node_exporter (its textfile collector) and Alertmanager on loopback
# ports, in a throwaway folder, each stopped by its process id; two armhf
# boards running nftest, their consoles captured live into the rack's
# folder: "honest", an eMMC image under qemu, and "lying", an eMMC served
# by nbdkit with a cache that ignores flushes (lab/nbdkit.md), cut at
# power a few seconds after its first save and booted again, as
# lab/power-cuts does. The watcher (deploy/metrics' script, as the
# timer runs it) writes the rack's metrics into the textfile directory.
# Checked: Prometheus's HTTP API shows both boards' series; the lost-save
# alert fires for the lying board only, within two scrape intervals of
# the watcher's file first showing its lost save, and reaches
# Alertmanager. Skipped (77), saying why, where a part is missing.
# Usage: lab/tests/metrics_live.sh NFTEST_REPORT WATCHER RULES
set -euo pipefail
. "$(dirname "$0")/../lib/board.sh"
report=$(realpath "$1") watcher=$(realpath "$2") rules=$(realpath "$3")

SCRAPE=2  # seconds: Prometheus's scrape interval; the rules are evaluated every second
for part in prometheus prometheus-node-exporter prometheus-alertmanager promtool; do
  command -v "$part" >/dev/null || skip "$part is missing (Debian's prometheus, prometheus-node-exporter, prometheus-alertmanager)"
done
command -v nbdkit >/dev/null || skip "nbdkit is missing: the lying eMMC needs it"
[ -f "$REPO_DIR/dist/nftest-$NFTEST_VERSION-armhf.tar.gz" ] || skip "no release archive for armhf (scripts/build-release.sh)"
require_qemu armhf

work=$(mktemp -d /tmp/nftest-metrics-lab.XXXXXX)
rack=$work/rack textfile=$work/textfile
mkdir -p "$rack" "$textfile" "$work/prometheus" "$work/alertmanager"
pids=()
finish() {
  local status=$1 pid
  # Each part by its own process id, boards first (their traps cut them).
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  if [ "$status" != 0 ] && [ "$status" != "$LAB_SKIP" ]; then
    for f in "$work"/*.log "$rack"/*; do echo "== $f" >&2; tail -n 15 "$f" >&2 || true; done
    keep_failed "$work"/*.log "$work/rack" "$work/textfile" "$work"/*/console*
  fi
  rm -rf "$work"
}
trap 'finish $?' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Free loopback ports, one per part.
read -r p_prom p_node p_am p_amc < <(/usr/bin/python3 -c '
import socket
s = [socket.socket() for _ in range(4)]
for x in s: x.bind(("127.0.0.1", 0))
print(*[x.getsockname()[1] for x in s])')

cat >"$work/alertmanager.yml" <<EOF
route:
  receiver: none
  group_wait: 0s
receivers:
  - name: none
EOF
cat >"$work/prometheus.yml" <<EOF
global:
  scrape_interval: ${SCRAPE}s
  evaluation_interval: 1s
rule_files: ["$rules"]
alerting:
  alertmanagers:
    - static_configs: [{targets: ["127.0.0.1:$p_am"]}]
scrape_configs:
  - job_name: rack
    static_configs: [{targets: ["127.0.0.1:$p_node"]}]
EOF
promtool check config "$work/prometheus.yml" >/dev/null || fail "promtool check config rejects the lab's prometheus.yml"
prometheus-node-exporter --web.listen-address="127.0.0.1:$p_node" --collector.disable-defaults \
  --collector.textfile --collector.textfile.directory="$textfile" >"$work/node_exporter.log" 2>&1 &
pids+=($!)
prometheus-alertmanager --config.file="$work/alertmanager.yml" --storage.path="$work/alertmanager" \
  --web.listen-address="127.0.0.1:$p_am" --cluster.listen-address="127.0.0.1:$p_amc" >"$work/alertmanager.log" 2>&1 &
pids+=($!)
prometheus --config.file="$work/prometheus.yml" --storage.tsdb.path="$work/prometheus" \
  --web.listen-address="127.0.0.1:$p_prom" >"$work/prometheus.log" 2>&1 &
pids+=($!)

# get URL: the body of a GET, or nothing.
get() { /usr/bin/python3 -c 'import sys, urllib.request; sys.stdout.write(urllib.request.urlopen(sys.argv[1], timeout=5).read().decode())' "$1" 2>/dev/null || true; }
ready() { [ -n "$(get "http://127.0.0.1:$1/$2")" ]; }
for part in "$p_prom:-/ready" "$p_node:metrics" "$p_am:-/ready"; do
  start=$SECONDS
  until ready "${part%%:*}" "${part#*:}"; do
    [ $((SECONDS - start)) -lt 60 ] || fail "no answer on 127.0.0.1:${part%%:*} within 60 s"
    sleep 0.5
  done
done

# The boards, each in a shell of its own, its console in the rack's folder.
BOARD_RAM=512 BOARD_SIZE=128M BOARD_MOUNT_OPTIONS=noauto_da_alloc BOARD_SETTINGS_BYTES=1100000
BOARD_KERNEL_LOG="loglevel=7 printk.devkmsg=on"
(
  trap 'board_cut; exit 0' TERM
  prepare_board "$work/honest" >"$work/honest.log" 2>&1
  board_start "$rack/honest.console"
  while board_running; do sleep 0.5; done
  echo "the honest board stopped: $BOARD_STATUS" >>"$work/honest.log"
) &
pids+=($!)
(
  trap 'board_cut; exit 0' TERM
  BOARD_NBDKIT=1 BOARD_NBDKIT_CHAIN="--filter=cache cache=unsafe"
  prepare_board "$work/lying" >"$work/lying.log" 2>&1
  # Its boots' consoles, one after the other, as a lab logs a board across
  # power cycles: rack/lying.console is the boots so far, replaced (by
  # rename) whenever a console has grown.
  capture() {
    cat "$work/lying"/console.* >"$rack/.lying.new"
    cmp -s "$rack/.lying.new" "$rack/lying.console" || mv "$rack/.lying.new" "$rack/lying.console"
  }
  for boot in 1 2; do
    board_start "$work/lying/console.$boot"
    start=$SECONDS
    # Boot 1 is cut 5 s after its first save; boot 2 runs on.
    until [ "$boot" = 1 ] && grep -qE 'nftest: pass(es)? [0-9-]+ saved: ' "$work/lying/console.$boot" 2>/dev/null; do
      capture
      board_running || { echo "boot $boot stopped: $BOARD_STATUS" >>"$work/lying.log"; exit 1; }
      [ "$boot" = 2 ] || [ $((SECONDS - start)) -lt 400 ] || { echo "boot 1: no save in 400 s" >>"$work/lying.log"; exit 1; }
      sleep 0.5
    done
    sleep 5
    capture
    board_cut
    echo "boot $boot cut $((SECONDS - start)) s after it started" >>"$work/lying.log"
  done
) &
pids+=($!)

# The watcher, as its timer runs it, every second here.
cat >"$work/metrics.conf" <<EOF
FOLDERS="$rack"
SETTINGS=
CAPTURES="*.console"
INTERVAL=1
DIRECTORY=$textfile
EOF
(while :; do NFTEST_REPORT=$report sh "$watcher" "$work/metrics.conf" 2>>"$work/watcher.log" || true; sleep 1; done) &
pids+=($!)

# api QUERY: Prometheus's answer to an instant query, as "board value" lines.
api() {
  get "http://127.0.0.1:$p_prom/api/v1/query?query=$1" | /usr/bin/python3 -c '
import json, sys
text = sys.stdin.read()
for r in (json.loads(text)["data"]["result"] if text else []):
    print(r["metric"].get("board", "-"), r["value"][1])'
}
# firing ALERT: the boards for which Prometheus has ALERT firing.
firing() {
  get "http://127.0.0.1:$p_prom/api/v1/alerts" | /usr/bin/python3 -c '
import json, sys
text = sys.stdin.read()
for a in (json.loads(text)["data"]["alerts"] if text else []):
    if a["labels"]["alertname"] == sys.argv[1] and a["state"] == "firing":
        print(a["labels"].get("board", "-"))' "$1"
}

# Both boards' series, through node_exporter and Prometheus.
start=$SECONDS
until [ "$(api nftest_passes_total | awk '$2 > 0' | wc -l)" = 2 ]; do
  [ $((SECONDS - start)) -lt 600 ] || fail "Prometheus shows no passes of both boards after 600 s: $(api nftest_passes_total | tr '\n' ' ')"
  sleep 1
done
note "both boards' passes in Prometheus after $((SECONDS - start)) s: $(api nftest_passes_total | tr '\n' ' ')"

# The lying board's lost save: first in the watcher's file, then firing.
start=$SECONDS
until grep -q '^nftest_lost_saves_total{board="lying"} [1-9]' "$textfile/nftest.prom" 2>/dev/null; do
  [ $((SECONDS - start)) -lt 600 ] || fail "no lost save of the lying board in the watcher's file after 600 s"
  sleep 0.1
done
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }
seen=$(now)
note "the watcher's file shows the lying board's lost save $((SECONDS - start)) s after both boards ran"
until [ -n "$(firing NftestLostSave)" ]; do
  awk -v d="$(since "$seen")" 'BEGIN { exit !(d < 30) }' || fail "NftestLostSave did not fire within 30 s of the file showing the lost save"
  sleep 0.1
done
delay=$(since "$seen")
note "NftestLostSave firing $delay s after the file showed the lost save (scrape interval ${SCRAPE} s)"
awk -v d="$delay" -v s="$SCRAPE" 'BEGIN { exit !(d <= 2 * s) }' || fail "NftestLostSave fired $delay s after the reader saw it: more than two scrape intervals"
[ "$(firing NftestLostSave | sort -u)" = lying ] || fail "NftestLostSave fires for: $(firing NftestLostSave | tr '\n' ' ')"
api nftest_lost_saves_total | grep -qx 'honest 0' || fail "the honest board's lost saves: $(api nftest_lost_saves_total | tr '\n' ' ')"
# Alertmanager has it too, for the lying board alone.
start=$SECONDS
until get "http://127.0.0.1:$p_am/api/v2/alerts" | grep -q '"alertname":"NftestLostSave"'; do
  [ $((SECONDS - start)) -lt 30 ] || fail "Alertmanager has no NftestLostSave after 30 s"
  sleep 0.5
done
boards=$(get "http://127.0.0.1:$p_am/api/v2/alerts?filter=alertname%3D%22NftestLostSave%22" |
  /usr/bin/python3 -c 'import json, sys; print(" ".join(sorted({a["labels"]["board"] for a in json.load(sys.stdin)})))')
[ "$boards" = lying ] || fail "Alertmanager's NftestLostSave alerts are for: $boards"
echo "PASS: both boards in Prometheus; NftestLostSave fired for the lying board alone, $delay s after the watcher's file showed it, and reached Alertmanager"
