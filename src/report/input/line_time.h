// The time of a line of a capture, in seconds, from the stamp its header
// carries (console_line.h): what the intervals between a board's lines
// and the wall time of its last line are measured in.
#pragma once

#include "console_line.h"

struct LineTime {
  bool known = false;  // the stamp tells a time
  // `seconds` is Unix time (UTC): dmesg -T's stamp, taken as UTC (the
  // board's local time, which the stamp does not name), and journalctl's
  // ISO 8601 stamp with the offset +0000. Otherwise it counts from a start
  // of its own: since the boot (the kernel's stamps, /dev/kmsg's records),
  // or within a year the stamp does not name (journalctl's "Dec 19
  // 07:51:51"), so only differences of stamps of one format mean anything.
  bool wall = false;
  double seconds = 0;
};

// The time of `stamp`, the stamp of a line whose header is `prefix`; not
// known where the line has none or its fields are no date and time.
LineTime TimeOfStamp(const LineStamp& stamp, ConsolePrefix prefix);
