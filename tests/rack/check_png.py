#!/usr/bin/python3
"""Checks chromium's --screenshot of the fixture rack's page (browser.sh
screenshot): that it shows a page, not a blank one, and that the colours of
the rows' left edges run worst first: fail, slowing, pass.
Usage: check_png.py PNG"""
import struct
import sys
import zlib

VERDICTS = {"fail": (0xC6, 0x28, 0x28), "unreadable": (0x6A, 0x1B, 0x9A), "slowing": (0xE6, 0x51, 0x00),
            "pass": (0x2E, 0x7D, 0x32)}  # html_report.cpp's colours
EDGE_X = 17  # inside the table's left border: the body's 16 px margin, then the row's 4 px edge


def pixels(path):
    data = open(path, "rb").read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    at, idat = 8, b""
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        at += 12 + length
    assert depth == 8 and colour in (2, 6) and interlace == 0, "unexpected PNG format %d/%d/%d" % (depth, colour, interlace)
    channels = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        f = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if f == 1:
                line[i] = (line[i] + a) & 0xFF
            elif f == 2:
                line[i] = (line[i] + b) & 0xFF
            elif f == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif f == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        prev = line
    return width, height, rows


def verdict_of(rgb):
    for name, want in VERDICTS.items():
        if all(abs(a - b) <= 8 for a, b in zip(rgb, want)):
            return name
    return None


width, height, rows = pixels(sys.argv[1])
bad = []
marked = sum(1 for row in rows for p in row if p != (255, 255, 255))
colours = len({p for row in rows for p in row})
print("screenshot %dx%d: %.1f%% of its pixels not white, %d colours" % (width, height, 100.0 * marked / (width * height), colours))
if marked < width * height // 50 or colours < 32:
    bad.append("the screenshot is (nearly) blank")
edges = []
for y in range(height):
    v = verdict_of(rows[y][EDGE_X])
    if v is not None and (not edges or edges[-1] != v):
        edges.append(v)
print("rows' edges from the top:", edges)
if edges != ["fail", "slowing", "pass"]:
    bad.append("the rows' edges run %s, not fail, slowing, pass" % edges)
for b in bad:
    print(b)
sys.exit(1 if bad else 0)
