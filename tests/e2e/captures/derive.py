#!/usr/bin/python3
# Makes the derived captures of this directory (README.md, "Derived
# captures") from the captured ones, by transformations of their stamps and
# styles only: the lines' texts are the captured ones, byte for byte.
# Usage: derive.py (in place; the output is committed, so a change shows in git diff).
import json
import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
STAMP = re.compile(r"\[ *([0-9]+)\.([0-9]{6})\] ")
MONTHS = "Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec".split()
DAYS = "Mon Tue Wed Thu Fri Sat Sun".split()


def lines_of(name):
    with open(os.path.join(HERE, name), "rb") as f:
        return f.read().decode("utf-8", "surrogateescape").splitlines(keepends=True)


def write(name, lines):
    with open(os.path.join(HERE, name), "wb") as f:
        f.write("".join(lines).encode("utf-8", "surrogateescape"))


def boots(lines):
    """The lines cut at each kernel's first line."""
    out = []
    for line in lines:
        if "Linux version " in line or not out:
            out.append([])
        out[-1].append(line)
    return out


def seconds(line):
    m = STAMP.search(line)
    return None if m is None else int(m.group(1)) + int(m.group(2)) / 1e6


def equal_across_boots(bs):
    """Each boot's k-th line stamped as the first boot's k-th: a board whose
    clock starts at the same second at every boot."""
    first = [seconds(l) for l in bs[0]]
    out = []
    for b in bs:
        for k, line in enumerate(b):
            s = first[min(k, len(first) - 1)] + max(0, k - len(first) + 1)
            out.append(STAMP.sub("[%12.6f] " % s, line, count=1))
    return out


def crlf_to_lf(line):
    return line.replace("\r\n", "\n")


def no_stamp(line):
    """A console booted with printk.time=0, or dmesg -t."""
    return STAMP.sub("", line, count=1)


def wall(base, s):
    """Seconds since the boot as dmesg -T prints them: the boot's wall clock, `base` s of Dec 19 2026."""
    t = int(base + s)
    day, t = 19 + t // 86400, t % 86400
    return "%s Dec %2d %02d:%02d:%02d 2026" % (DAYS[(day - 19 + 5) % 7], day, t // 3600, t // 60 % 60, t % 60)


def dmesg_t(line, base):
    s = seconds(line)
    return line if s is None else STAMP.sub("[%s] " % wall(base, s), line, count=1)


def journal(line, base, month="Dec", day=19):
    """journalctl -k: the kernel's lines under "kernel:", the program's under its name."""
    s = seconds(line)
    if s is None:
        return line
    t = int(base + s)
    head = "%s %02d %02d:%02d:%02d board " % (month, day, t // 3600, t // 60 % 60, t % 60)
    rest = crlf_to_lf(STAMP.sub("", line, count=1))
    return head + ("" if rest.startswith("nftest: ") else "kernel: ") + rest


# A board without a clock: the lying eMMC's five boots, their stamps equal across boots.
lying = boots(lines_of("lying-emmc.console"))
write("no-clock.dmesg", [crlf_to_lf(l) for l in equal_across_boots(lying)])
write("no-clock.journal", [journal(l, 0, "Jan", 1) for l in equal_across_boots(lying)])

# A failing card's ring buffer wrapped: a healthy boot's dmesg, then the
# failing board's dmesg of which the kernel's errors left the last line
# alone (its pass line of passes 5-7, 1536 bad).
write("wrapped.dmesg", lines_of("healthy.dmesg") + lines_of("bad-blocks.dmesg")[-1:])

# One boot listed twice in two styles: the serial console of the lost
# capture's first boot, then the same boot as dmesg -T, journalctl -k and
# dmesg would list it at its prompt.
console = boots(lines_of("lost.console"))[0]
write("twice.dmesg-t.console", console + [crlf_to_lf(dmesg_t(l, 7 * 3600 + 40 * 60)) for l in console])
write("twice.journal.console", console + [journal(l, 7 * 3600 + 40 * 60) for l in console])
write("twice.unstamped.console", [no_stamp(l) for l in console] + [crlf_to_lf(l) for l in console])

# A LAVA job whose console had no stamps, and that ran dmesg at its end.
lava = lines_of("failing.lava")
live = []
for line in lava:
    entry = json.loads(line[2:], strict=False) if "\"lvl\": \"target\"" in line else None
    if entry and entry["lvl"] == "target" and STAMP.search(entry["msg"]):
        entry["msg"] = no_stamp(entry["msg"])
        live.append("- " + json.dumps(entry, ensure_ascii=False) + "\n")
first_dmesg = next(k for k, l in enumerate(lava) if '"lvl": "target"' in l and STAMP.search(l))
write("twice.unstamped.lava", lava[:first_dmesg] + live + lava[first_dmesg:])

# dmesg -T twice, the clock stepped a second forward between the dumps.
healthy = lines_of("healthy.dmesg")
base = 7 * 3600 + 40 * 60 + 0.5
write("stepped.dmesg-t", [dmesg_t(l, base) for l in healthy] + [dmesg_t(l, base + 1) for l in healthy])

# A shell step printed /proc/version (the kernel's first line without its stamp) after the dump.
write("proc-version.dmesg", healthy + ["/ # cat /proc/version\n", no_stamp(healthy[0])])
