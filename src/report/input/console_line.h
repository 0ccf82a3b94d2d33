// One line of a captured kernel log: whether it is a line of the endurance
// test (and not another program's that looks like one), behind whatever the
// capture put before it. What the program's messages say is parsed by
// kernel_log_lines.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What stands before the program's prefix "nftest: " on a line of a capture:
// the kind of capture it comes from.
enum class ConsolePrefix {
  None,        // the message alone: a serial console without timestamps, dmesg -t
  Monotonic,   // "[   12.345678] ": dmesg, a serial console with kernel timestamps
  Wallclock,   // "[Sat Dec 19 03:14:50 2026] ": dmesg -T
  // "Dec 19 03:14:50 board nftest: ", "2026-12-19T03:14:50+0000 board nftest: ",
  // "[   12.345678] board nftest: ": journald, which files the program's
  // records under its name; "... board kernel: nftest: ": syslog's kern.log
  Journal,
  Kmsg,        // "6,1234,5678901,-;": /dev/kmsg's own records
};

// The format's name for ConsoleCapture::format.
const char* ConsolePrefixName(ConsolePrefix prefix);

// When a line was logged, as its header says: the numbers of its timestamp
// in order (a month's name as its number), or a /dev/kmsg record's time and
// sequence number. Stamps of one format compare in time order.
struct LineStamp {
  int count = 0;  // 0: the line carries no timestamp
  int64_t fields[8] = {};

  // <0, 0 or >0 as this stamp is before, at or after `other`.
  int Compare(const LineStamp& other) const;
  bool operator==(const LineStamp& other) const { return Compare(other) == 0; }
};

// The message after the program's prefix where `line` is a line of the
// program: the kernel's record of it, behind the timestamps and headers
// that dmesg, journalctl or a console put before it, and its stamp where
// `stamp` is not null. False for any other line, among them another
// program's "foo[12]: nftest: ..." and "xnftest: ...".
bool NftestMessage(std::string_view line, std::string_view* message, ConsolePrefix* prefix,
                   LineStamp* stamp = nullptr);

// `line` without a terminal's escape sequences (the colours of dmesg on a
// terminal, "\x1b[33mnftest: \x1b[0m...") and other control characters but
// tab; `line` itself where it has none, else a view of *buffer.
std::string_view WithoutEscapes(std::string_view line, std::string* buffer);

// Where `line` is the kernel's note that it dropped lines the program
// wrote ("printk: nftest: 70 output lines suppressed due to ratelimiting"),
// true, with their number in *count.
bool SuppressedLines(std::string_view line, int64_t* count);

// Whether `line` is an INI section header "[RUN]" (in any case): the
// settings file's run log, given where a capture was expected.
bool RunSectionHeader(std::string_view line);

// Whether `line` is journalctl's marker between two boots ("-- Boot
// 0123456789abcdef0123456789abcdef --").
bool JournalBootMarker(std::string_view line);

// Where a kernel record with its timestamp ("[    8.912345] ...") begins
// inside `line`, behind other text: on a serial console the kernel's line
// can land after a prompt that has no newline yet ("Please press Enter to
// activate this console. [    8.912345] nftest: ..."). npos for none.
size_t KernelRecordInside(std::string_view line);

// Whether `line` is the kernel's first record of a boot ("Linux version
// 6.1.0-28-armmp ..."), behind the same timestamps and headers; its stamp
// in *stamp where that is not null; in *stamped whether a timestamp or a
// header stood before it (without one, `cat /proc/version` prints the same).
bool KernelBootLine(std::string_view line, LineStamp* stamp = nullptr, bool* stamped = nullptr);

// Where `line` is an entry of a LAVA job log ("- {"dt": ..., "lvl":
// "target", "msg": "..."}"), true, with *isConsole whether it is the
// board's console output ("target" or "feedback") and *text its message
// with its escapes undone, JSON's and YAML's (LAVA writes YAML); it may
// hold several lines. *complete is false where the message is cut short
// or broken: *text is then what was read up to the fault.
bool LavaEntry(std::string_view line, bool* isConsole, std::string* text, bool* complete);
