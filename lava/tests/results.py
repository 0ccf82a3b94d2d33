#!/usr/bin/python3
"""Prints the test cases of a lava-run log (its stderr: one YAML mapping a
line, the cases with "lvl: results"), one line each:
DEFINITION CASE RESULT [MEASUREMENT UNITS].

Usage: results.py LOG
"""
import sys

import yaml


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.strip())
    with open(sys.argv[1], encoding="utf-8", errors="replace") as log:
        for line in log:
            if '"lvl": "results"' not in line:
                continue
            try:
                entry = yaml.safe_load(line)
            except yaml.YAMLError:
                continue
            msg = entry.get("msg") if isinstance(entry, dict) else None
            if not isinstance(msg, dict) or "case" not in msg:
                continue
            fields = [msg.get("definition", "-"), msg["case"], msg.get("result", "-")]
            if "measurement" in msg:
                fields += [str(msg["measurement"]), str(msg.get("units", "-"))]
            print(" ".join(str(f).replace(" ", "_") for f in fields))


if __name__ == "__main__":
    main()
