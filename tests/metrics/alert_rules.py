#!/usr/bin/python3
"""promtool test rules for deploy/metrics/nftest.rules.yml, over the series
that nftest-report --metrics gives for a rack of the project's captured
fixtures (tests/e2e/captures): each alert fires for the boards of RACK that
it names below and for no other. The test file is written into WORK_DIR
(kept there for reading) and handed to promtool; skipped (77) where
promtool is missing.

  alert_rules.py NFTEST_REPORT CAPTURES_DIR RULES WORK_DIR
"""
import json
import math
import os
import re
import shutil
import subprocess
import sys

# The rack: a board each, named by the file less its extension.
RACK = ["healthy.dmesg", "bad-blocks.dmesg", "failing.lava", "lost.console", "restarts.journal",
        "live-restart.serial", "worn.kmsg"]

# What each alert says of the rack, as the captures show it: bad blocks on
# bad-blocks, failing and live-restart, a lost save on lost; failing's
# read-back and restarts' write below half the rack's median; worn's card
# past its rated life. Every board not named must not fire.
FIRING = {
    "NftestBoardFailed": {"bad-blocks", "failing", "lost", "live-restart"},
    "NftestLostSave": {"lost"},
    "NftestBoardSlow": {"failing", "restarts"},
    "NftestMediumWorn": {"worn"},
}
SEVERITY = {"NftestBoardFailed": "critical", "NftestLostSave": "critical", "NftestBoardSlow": "warning",
            "NftestMediumWorn": "warning", "NftestBoardSilent": "warning"}
SUMMARY = {
    "NftestBoardFailed": "nftest: board {} failed",
    "NftestLostSave": "nftest: board {} lost a save",
    "NftestBoardSlow": "nftest: board {} is slow among its peers",
    "NftestMediumWorn": "nftest: the medium of board {} is worn",
    "NftestBoardSilent": "nftest: board {} is silent",
}
# The series whose sample selects the alert's series of a board (the labels it keeps).
SELECTS = {
    "NftestBoardFailed": ("nftest_verdict", {"verdict": "fail"}),
    "NftestLostSave": ("nftest_lost_saves_total", {}),
    "NftestBoardSlow": ("nftest_warning", {"reason": "slow"}),
    "NftestMediumWorn": ("nftest_warning", {"reason": "worn"}),
    "NftestBoardSilent": ("nftest_last_line_timestamp_seconds", {}),
}

SAMPLE = re.compile(r'^([a-z_]+)\{(.*)\} (\S+)$')
LABEL = re.compile(r'([a-z_]+)="((?:[^"\\]|\\.)*)"')


def samples(exposition):
    """(name, labels text, {label: value}, value) of each sample line."""
    out = []
    for line in exposition.splitlines():
        if line.startswith("#"):
            continue
        m = SAMPLE.match(line)
        if not m:
            sys.exit(f"FAIL: not a sample line: {line!r}")
        labels = {k: re.sub(r'\\(.)', lambda e: {"n": "\n"}.get(e.group(1), e.group(1)), v)
                  for k, v in LABEL.findall(m.group(2))}
        out.append((m.group(1), m.group(2), labels, m.group(3)))
    return out


def expected(alert, boards, series):
    """The exp_alerts of `alert` firing for `boards`."""
    name, selector = SELECTS[alert]
    alerts = []
    for s in series:
        if s[0] != name or s[2]["board"] not in boards or any(s[2].get(k) != v for k, v in selector.items()):
            continue
        labels = dict(s[2])
        labels["severity"] = SEVERITY[alert]
        alerts.append({"exp_labels": labels, "exp_annotations": {"summary": SUMMARY[alert].format(s[2]["board"])}})
    return alerts


def main():
    report, captures, rules, work = sys.argv[1:5]
    promtool = shutil.which("promtool")
    if promtool is None:
        print("SKIPPED: promtool is not installed (Debian's prometheus)")
        return 77
    run = subprocess.run([report, "--metrics", "--console"] + [os.path.join(captures, f) for f in RACK],
                         capture_output=True, text=True)
    if run.returncode > 2 or not run.stdout:
        sys.exit(f"FAIL: nftest-report --metrics: status {run.returncode}: {run.stderr[:300]}")
    series = samples(run.stdout)
    boards = {s[2]["board"] for s in series}
    if boards != {f.rsplit(".", 1)[0] for f in RACK}:
        sys.exit(f"FAIL: the rack's boards are {sorted(boards)}")

    # The rack as the watcher writes it, scraped every 15 s for 10 minutes.
    rack = {
        "interval": "15s",
        "input_series": [{"series": f"{s[0]}{{{s[1]}}}", "values": f"{s[3]}x40"} for s in series],
        "alert_rule_test": [{"eval_time": "5m", "alertname": a, "exp_alerts": expected(a, FIRING[a], series)}
                            for a in FIRING],
    }
    tests = [rack]
    # Silent: each board with a median pass interval I of a second or more,
    # its last line at the test's time 0 (the value of the series is the
    # seconds since then): not yet at 3 I, silent a second later.
    silent = 0
    for board in sorted(boards):
        own = [s for s in series if s[2]["board"] == board]
        interval = [float(s[3]) for s in own if s[0] == "nftest_median_pass_interval_seconds"]
        if not interval or interval[0] < 1:
            continue
        quiet = math.floor(3 * interval[0])
        silent += 1
        tests.append({
            "interval": "1s",
            "input_series": [{"series": f"{s[0]}{{{s[1]}}}",
                              "values": f"{'0' if s[0] == 'nftest_last_line_timestamp_seconds' else s[3]}x{quiet + 30}"}
                             for s in own],
            "alert_rule_test": [
                {"eval_time": f"{quiet}s", "alertname": "NftestBoardSilent", "exp_alerts": []},
                {"eval_time": f"{quiet + 1}s", "alertname": "NftestBoardSilent",
                 "exp_alerts": expected("NftestBoardSilent", {board}, own)},
            ],
        })
    if silent < 2:
        sys.exit(f"FAIL: only {silent} boards of the rack have a median pass interval of a second or more")
    os.makedirs(work, exist_ok=True)
    test_file = os.path.join(work, "nftest.rules.test.yml")
    # JSON is YAML; promtool reads the rules from the test file's folder.
    shutil.copy(rules, os.path.join(work, "nftest.rules.yml"))
    with open(test_file, "w") as f:
        json.dump({"rule_files": ["nftest.rules.yml"], "evaluation_interval": "1s", "tests": tests}, f, indent=1)
    check = subprocess.run([promtool, "test", "rules", test_file], capture_output=True, text=True)
    if check.returncode != 0:
        sys.exit(f"FAIL: promtool test rules {test_file}:\n{check.stdout}{check.stderr}")
    print(f"PASS: promtool test rules: {len(FIRING) + 1} alerts over the {len(boards)} boards' series, "
          f"silence on {silent} boards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
