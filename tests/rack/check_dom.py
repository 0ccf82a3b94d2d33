#!/usr/bin/python3
"""Checks chromium's --dump-dom of the fixture rack's page (browser.sh dom).
Usage: check_dom.py FIXTURE_DIR DOM PASSES"""
import sys
from html.parser import HTMLParser

sys.path.insert(0, sys.argv[1])
from make_rack import failing_passes  # noqa: E402


class Page(HTMLParser):
    def __init__(self):
        super().__init__()
        self.rows = []       # (board, verdict) in the table's order
        self.boards = {}     # board -> {chart: {"marks": {kind: [passes]}, "lines": {kind: n}}}
        self.elements = {}   # tag -> count
        self.texts = []
        self.board = self.chart = None
        self.in_tbody = False
        self.sparks = {}     # board -> the mean y of its row's sparkline (0 at the top)
        self.warnings = {}   # board -> its row's data-warnings
        self.rates = {}      # board -> the throughput figures of its row
        self.row = None
        self.in_rate = False
        self.rack_table = False  # in the rack's table, not the card models'

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        cls = (a.get("class") or "").split()
        self.elements[tag] = self.elements.get(tag, 0) + 1
        if tag == "table":
            self.rack_table = "rack" in cls
        elif tag == "tbody" and self.rack_table:
            self.in_tbody = True
        elif tag == "tr" and self.in_tbody:
            self.row = a.get("data-board")
            self.rows.append((self.row, a.get("data-verdict")))
            self.warnings[self.row] = a.get("data-warnings")
            self.rates[self.row] = []
        elif tag == "polyline" and self.in_tbody and self.row is not None:
            ys = [int(p.split(",")[1]) for p in a["points"].split()]
            self.sparks[self.row] = sum(ys) / len(ys)
        elif tag == "span" and "rate" in cls and self.in_tbody:
            self.in_rate = True
        elif tag == "section" and "board" in cls:
            self.board = self.boards.setdefault(a["data-board"], {})
        elif tag == "svg" and "chart" in cls and self.board is not None:
            self.chart = self.board.setdefault(a["data-chart"], {"marks": {}, "lines": {}})
        elif tag == "path" and "mark" in cls and self.chart is not None:
            kind = [c for c in cls if c != "mark"][0]
            self.chart["marks"].setdefault(kind, []).extend(int(p) for p in a["data-passes"].split())
        elif tag == "line" and "event" in cls and self.chart is not None:
            kind = [c for c in cls if c != "event"][0]
            self.chart["lines"][kind] = self.chart["lines"].get(kind, 0) + 1

    def handle_endtag(self, tag):
        if tag == "tbody":
            self.in_tbody = False
        elif tag == "svg":
            self.chart = None
        elif tag == "section":
            self.board = None

    def handle_data(self, data):
        self.texts.append(data)
        if self.in_rate:
            self.rates[self.row].append(data)
            self.in_rate = False


page = Page()
page.feed(open(sys.argv[2], encoding="utf-8").read())
passes = int(sys.argv[3])
odd = "board<i>7<i>"
bad = []


def expect(what, got, want):
    if got != want:
        bad.append("%s: got %r, expected %r" % (what, got, want))


# The lost save (its first lost pass 58) came before the failing board's
# first outlier (pass 77); the slow board passes, with its warning, first
# among those that pass.
expect("rows, worst first", page.rows, [("lost-saves", "fail"), ("failing", "fail"), ("slowing", "slowing"),
                                        ("slow", "pass"), (odd, "pass"), ("healthy", "pass")])
expect("warnings", page.warnings, {"failing": "", "lost-saves": "", "slowing": "", "slow": "slow", odd: "", "healthy": ""})
expect("sparklines", sorted(page.sparks), sorted(b for b, _ in page.rows))
# Every row's median write and read-back throughput; the slow board's
# sparkline lies low, on the rack's scale, the healthy one's high.
expect("healthy: throughput", page.rates.get("healthy"), ["20.1 MB/s", "40.2 MB/s"])
expect("slow: throughput", page.rates.get("slow"), ["2.0 MB/s", "4.0 MB/s"])
expect("slow: its sparkline below the healthy one's",
       page.sparks.get("slow", 0) > page.sparks.get("healthy", 99) + 10, True)
expect("the slow warning's reason", "slow: write 2.0 MB/s, below half the rack's median of" in "".join(page.texts), True)
expect("script elements", page.elements.get("script", 0), 0)
expect("i elements", page.elements.get("i", 0), 0)
text = "".join(page.texts)
expect("the board name as text", odd in text, True)
expect("the console's markup as text", '<script>document.title="run"</script>' in text, True)
charts = ["write", "read", "bad", "fill-end"]
for board in ["failing", "lost-saves", "slowing", "slow", "healthy", odd]:
    expect(board + ": charts", sorted(page.boards.get(board, {})), sorted(charts))
failing = page.boards.get("failing", {})
for chart in charts:
    expect("failing: %s: marks" % chart, failing.get(chart, {}).get("marks"), {"err": failing_passes(passes)})
for board in ["healthy", "slowing", "lost-saves"]:
    for chart in charts:
        expect("%s: %s: marks" % (board, chart), page.boards.get(board, {}).get(chart, {}).get("marks"), {})
lost = page.boards.get("lost-saves", {})
for chart in ["write", "read", "bad"]:
    expect("lost-saves: %s: lines" % chart, lost.get(chart, {}).get("lines"), {"start": 2, "lost-save": 1})
    expect("healthy: %s: lines" % chart, page.boards.get("healthy", {}).get(chart, {}).get("lines"), {"start": 1})
expect(odd + ": the exception line's mark", page.boards.get(odd, {}).get("bad", {}).get("marks"), {"exception": [passes + 1]})
for b in bad:
    print(b)
sys.exit(1 if bad else 0)
