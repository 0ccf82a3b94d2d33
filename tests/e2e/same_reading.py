# same_reading.py REFERENCE CAPTURE...: each file holds nftest-report's
# --json --console output for one capture of the kernel log (one input,
# in "inputs"). Every CAPTURE must read as REFERENCE does, the same boot's
# log captured another way: the passes and the figures of their lines, the
# bad blocks, each start (the run log it found, its pass lines, its
# failures), the lost saves, the outliers. What only the form of a capture
# sets (its name, format, line numbers and count, the lines skipped) is left
# out. A CAPTURE written "program:FILE" holds the program's lines alone
# (journalctl -t nftest): the kernel's lines of a boot are not in it, so
# its boots are not compared. Prints every field that differs, per capture;
# exit 1 where one does.
import json
import os
import sys


def reading(path):
    reports = json.load(open(path))["inputs"]
    assert isinstance(reports, list) and len(reports) == 1, reports
    r = reports[0]
    starts = []
    for s in r.get("starts", []):
        s = {k: v for k, v in s.items() if k != "line"}
        s["failures"] = [{k: v for k, v in f.items() if k != "line"} for f in s.get("failures", [])]
        starts.append(s)
    keys = ("status", "all", "lost_saves", "unverified", "boots", "lost_passes", "bad_blocks",
            "read_err_lines", "outliers")
    out = {k: r.get(k) for k in keys}
    out["starts"] = starts
    out["boots_without_start"] = len(r.get("boots_without_start", []))
    return out


def differences(path, got, want):
    if isinstance(got, dict) and isinstance(want, dict):
        for k in sorted(set(got) | set(want)):
            yield from differences(f"{path}.{k}", got.get(k), want.get(k))
    elif isinstance(got, list) and isinstance(want, list) and len(got) == len(want):
        for i, (g, w) in enumerate(zip(got, want)):
            yield from differences(f"{path}[{i}]", g, w)
    elif got != want:
        yield f"{path}: got {json.dumps(got)}, reference {json.dumps(want)}"


reference = reading(sys.argv[1])
failed = False
for capture in sys.argv[2:]:
    program_only = capture.startswith("program:")
    capture = capture[len("program:"):] if program_only else capture
    got, want = reading(capture), dict(reference)
    if program_only:
        for key in ("boots", "boots_without_start"):
            got.pop(key)
            want.pop(key)
    found = list(differences("", got, want))
    for line in found:
        print(f"{os.path.basename(capture)}: {line.lstrip('.')}")
    failed = failed or bool(found)
sys.exit(1 if failed else 0)
