#!/usr/bin/python3
"""Writes a fixture rack: for each board a settings file BOARD.ini and its
captured console BOARD.console (dmesg's format), as the program leaves them.

  make_rack.py DIR                 the five boards below, 120 passes each
  make_rack.py DIR BOARDS PASSES   BOARDS boards of PASSES passes, the first four in turn

  healthy    every pass ends at the file system's reserve (block 13753), 20 MB/s
  slowing    the write throughput falls from 20 to 6 MB/s, the reserve drifts down
  failing    from 60% of its passes on, every 7th pass's write is refused far
             below the reserve (EIO) and reads back bad blocks
  lost-saves two starts: the second finds 3 passes fewer than the first saved
  slow       as healthy, but at 2 MB/s throughout: slow among its peers, whose
             median is about 20 MB/s, though it never slowed itself

The failing board's refused writes (its outliers) are at the passes
failing_passes(PASSES) gives; the lost-saves board's second start comes after
pass PASSES // 2 of the first.

A start line is the program's own (the build's nftest_start_line, named by
NFTEST_START_LINE, else build-host/tests/nftest_start_line of this checkout).
"""
import os
import subprocess
import sys

BLOCKS = 14000  # planned blocks of a pass, of 4096 bytes
USUAL = 13753   # the usual refused block: the reserve


def failing_passes(passes):
    return [p for p in range(passes * 6 // 10, passes + 1) if p % 7 == 0]


def dmesg(t, text):
    return "[%12.6f] nftest: %s\n" % (t, text)


def start_line(held, crc):
    """The program's start line, prefix included, by its own formatting."""
    tool = os.environ.get("NFTEST_START_LINE") or os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "build-host", "tests", "nftest_start_line")
    return subprocess.run([tool, str(held), str(crc)], check=True, stdout=subprocess.PIPE,
                          universal_newlines=True).stdout.rstrip("\n")


class Board:
    def __init__(self):
        self.entries = []  # (key, value) of the latest run
        self.console = []
        self.t = 3.0

    def line(self, text, seconds=0.0):
        self.t += seconds
        self.console.append(dmesg(self.t, text))

    def start(self, held, crc):
        self.entries = []
        self.console.append("[%12.6f] %s\n" % (self.t, start_line(held, crc)))

    def run_pass(self, p, block, write_s, bad=0, reason="No space left on device", kind="err"):
        if block is not None:
            self.entries.append(("%04d" % len(self.entries), "NF test %s: %d" % (kind, block)))
            self.line("pass %d: NF test %s: %d (%s)" % (p, kind, block, reason))
        self.entries.append(("%03d" % len(self.entries), "NF Test Times: %d" % p))
        blocks = block if block is not None else BLOCKS
        self.line("pass %d saved: %d blocks of 4096 bytes written in %.1f s, read back in %.1f s, %d bad; run log crc %08x"
                  % (p, blocks, write_s, write_s / 2, bad, crc_of(p)), write_s * 1.5)

    def write(self, directory, name):
        with open("%s/%s.ini" % (directory, name), "w") as f:
            f.write("[app]\nvolume = 7\n\n[RUN]\n")
            for key, value in self.entries:
                f.write("%s = %s\n" % (key, value))
        with open("%s/%s.console" % (directory, name), "w") as f:
            f.writelines(self.console)


def crc_of(p):
    return (p * 2654435761) & 0xFFFFFFFF  # stands for the run log's crc after pass p


def seconds(megabytes_per_second, blocks=USUAL):
    return round(blocks * 4096 / 1e6 / megabytes_per_second, 1)


def healthy(passes):
    b = Board()
    b.start(0, 0)
    for p in range(1, passes + 1):
        b.run_pass(p, USUAL, seconds(20))
    return b


def slowing(passes):
    b = Board()
    b.start(0, 0)
    for p in range(1, passes + 1):
        rate = 20 - 14 * (p - 1) / max(passes - 1, 1)
        b.run_pass(p, USUAL - 800 * (p - 1) // max(passes - 1, 1), seconds(rate))
    return b


def failing(passes):
    b = Board()
    b.start(0, 0)
    bad = set(failing_passes(passes))
    for p in range(1, passes + 1):
        if p in bad:
            b.run_pass(p, 2000 + p % 1000, seconds(18, 2000), bad=40 + p % 9, reason="Input/output error")
        else:
            b.run_pass(p, USUAL, seconds(19))
    return b


def lost_saves(passes):
    b = Board()
    b.start(0, 0)
    first = passes // 2
    for p in range(1, first + 1):
        b.run_pass(p, USUAL, seconds(20))
    b.t += 30  # the power cut, the boot
    b.start(first - 3, crc_of(first - 3))
    for p in range(1, passes - first + 1):
        b.run_pass(p, USUAL, seconds(20))
    return b


def slow(passes):
    b = Board()
    b.start(0, 0)
    for p in range(1, passes + 1):
        b.run_pass(p, USUAL, seconds(2))
    return b


KINDS = [("healthy", healthy), ("slowing", slowing), ("failing", failing), ("lost-saves", lost_saves)]
RACK = KINDS + [("slow", slow)]


def main():
    directory = sys.argv[1]
    if len(sys.argv) == 2:
        for kind, make in RACK:
            make(120).write(directory, kind)
        return
    boards, passes = int(sys.argv[2]), int(sys.argv[3])
    for k in range(boards):
        kind, make = KINDS[k % len(KINDS)]
        make(passes).write(directory, "board%03d-%s" % (k + 1, kind))


if __name__ == "__main__":
    main()
