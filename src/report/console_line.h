// One line of a captured kernel log: whether it is a line of the endurance
// test (and not another program's that looks like one), behind whatever the
// capture put before it. What the program's messages say is parsed by
// kernel_log_lines.h.
#pragma once

#include <string>
#include <string_view>


// What stands before the program's prefix "nftest: " on a line of a capture:
// the kind of capture it comes from.
enum class ConsolePrefix {
  None,        // the message alone: a serial console without timestamps, dmesg -t
  Monotonic,   // "[   12.345678] ": dmesg, a serial console with kernel timestamps
  Wallclock,   // "[Sat Dec 19 03:14:50 2026] ": dmesg -T
  Journal,     // "Dec 19 03:14:50 host kernel: ": journalctl -k, syslog's kern.log
  Kmsg,        // "6,1234,5678901,-;": /dev/kmsg's own records
};

// The format's name for ConsoleCapture::format.
const char* ConsolePrefixName(ConsolePrefix prefix);

// The message after the program's prefix where `line` is a line of the
// program: the kernel's record of it, behind the timestamps and headers
// that dmesg, journalctl or a console put before it. False for any other
// line, among them another program's "foo[12]: nftest: ..." and "xnftest: ...".
bool NftestMessage(std::string_view line, std::string_view* message, ConsolePrefix* prefix);

// Where a kernel record with its timestamp ("[    8.912345] ...") begins
// inside `line`, behind other text: on a serial console the kernel's line
// can land after a prompt that has no newline yet ("Please press Enter to
// activate this console. [    8.912345] nftest: ..."). npos for none.
size_t KernelRecordInside(std::string_view line);

// Whether `line` is the kernel's first record of a boot ("Linux version
// 6.1.0-28-armmp ..."), behind the same timestamps and headers.
bool KernelBootLine(std::string_view line);

// Where `line` is an entry of a LAVA job log ("- {"dt": ..., "lvl":
// "target", "msg": "..."}"), true, with *isConsole whether it is the
// board's console output ("target" or "feedback") and *text its message
// with JSON's escapes undone (it may hold several lines). *complete is
// false where the message is cut short (no closing quote).
bool LavaEntry(std::string_view line, bool* isConsole, std::string* text, bool* complete);
