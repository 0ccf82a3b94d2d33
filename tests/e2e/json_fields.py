# json_fields.py FILE CHECK...: FILE holds nftest-report's --json output for
# one input (an array of one object); each CHECK "PATH=VALUE" (PATH a Python
# subscript of that object such as ['latest_run']['passes'], VALUE a Python
# expression) must hold. Exit 1, naming every field that differs, where one
# does not.
import json
import sys

reports = json.load(open(sys.argv[1]))
assert isinstance(reports, list) and len(reports) == 1, reports
report, bad = reports[0], []
for check in sys.argv[2:]:
    path, want = check.split("=", 1)
    got = eval("report" + path, {"report": report})
    if got != eval(want, {}):
        bad.append(f"{path}: got {got!r}, expected {want}")
if bad:
    print("\n".join(bad), file=sys.stderr)
sys.exit(1 if bad else 0)
