# json_fields.py FILE CHECK...: FILE holds nftest-report's --json output
# for one input (an object whose "inputs" hold one object); each CHECK
# "PATH=VALUE" (PATH a Python subscript of that input such as
# ['latest_run']['passes'], or of the whole report where it begins with
# "/", such as /['verdict']; VALUE a Python expression) must hold. Every
# report is checked for what a consumer relies on whatever its input: the
# tool, its version and the schema's, a verdict that agrees with the exit
# status, and the type and verdict of every input and every board. Exit 1,
# naming every field that differs, where one does not.
import json
import re
import sys

report, bad = json.load(open(sys.argv[1])), []


def expect(what, ok):
    if not ok:
        bad.append(what)


VERDICTS = {0: "pass", 1: "fail", 2: "unreadable"}
expect(f"not an object: {type(report).__name__}", isinstance(report, dict))
if isinstance(report, dict):
    expect(f"type {report.get('type')!r}", report.get("type") == "report")
    expect(f"tool {report.get('tool')!r}", report.get("tool") == "nftest-report")
    expect(f"version {report.get('version')!r}", re.fullmatch(r"[0-9]+\.[0-9]+\.[0-9]+", str(report.get("version"))))
    expect(f"schema_version {report.get('schema_version')!r}", report.get("schema_version") == 2)
    expect(f"verdict {report.get('verdict')!r} for exit status {report.get('exit_status')!r}",
           VERDICTS.get(report.get("exit_status")) == report.get("verdict"))
    inputs = report.get("inputs", [])
    expect(f"inputs: {len(inputs)}, expected 1", len(inputs) == 1)
    status = {v: k for k, v in VERDICTS.items()}
    for k, i in enumerate(inputs):
        kind = i.get("type")
        expect(f"inputs[{k}]: type {kind!r}", kind == "capture" and "capture" in i or kind == "settings-file" and "file" in i)
        expect(f"inputs[{k}]: verdict {i.get('verdict')!r}", i.get("verdict") in status)
    worst = VERDICTS[max([status.get(i.get("verdict"), 0) for i in inputs], default=0)]
    expect(f"verdict {report.get('verdict')!r}, the worst input's {worst!r}", report.get("verdict") == worst)
    for k, b in enumerate(report.get("boards", [])):
        expect(f"boards[{k}]: type {b.get('type')!r}", b.get("type") == "board")
        expect(f"boards[{k}]: verdict {b.get('verdict')!r}", b.get("verdict") in ("fail", "unreadable", "slowing", "pass"))
        expect(f"boards[{k}]: warnings {b.get('warnings')!r}", set(b.get("warnings", [None])) <= {"slow"})
    expect(f"rack: {report.get('rack')!r}", report.get("rack", {}).get("boards") == len(report.get("boards", [])))

for check in sys.argv[2:] if not bad else []:
    path, want = check.split("=", 1)
    whole = path.startswith("/")
    got = eval("r" + (path[1:] if whole else path), {"r": report if whole else report["inputs"][0]})
    if got != eval(want, {}):
        bad.append(f"{path}: got {got!r}, expected {want}")
if bad:
    print("\n".join(bad), file=sys.stderr)
sys.exit(1 if bad else 0)
