// What a captured kernel log (dmesg, dmesg -T, journalctl -k, a serial
// console, a LAVA job log) says about the endurance test: each start of the
// program with the run log it loaded, the line of each saved pass, the
// failure lines. What those say about the medium is its assessment
// (console_assessment.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "kernel_log_lines.h"

// A failure line ("nftest: pass 5: NF test err: 25517 (No space left on
// device)") where the capture holds it.
struct ConsoleFailure : FailureLine {
  uint64_t line = 0;  // its line in the capture, from 1
};

// A pass line ("nftest: pass 12 saved: ...", or "passes 13-40 saved: ..."
// for passes quicker than the line rate) where the capture holds it.
struct ConsolePassLine : PassLine {
  uint64_t line = 0;
  // When it was logged, in seconds (line_time.h: Unix time, or since a
  // start of the stamp's own); negative where the line has no stamp that
  // tells a time.
  double seconds = -1;
  std::vector<ConsoleFailure> failures;  // the failure lines since the previous pass line
};

// One start of the program: "nftest: started: run log in P, filling R; the
// run log held N passes (crc C)", and the lines after it up to the next.
// An unseen start (the lines before the capture's first start line) has
// an empty StartLine, heldKnown false.
struct ConsoleStart : StartLine {
  uint64_t line = 0;  // 0 where the capture begins after the start line
  bool seen = false;  // false: the lines before the capture's first start line
  std::vector<ConsolePassLine> passLines;
  std::vector<ConsoleFailure> trailingFailures;  // failure lines after the last pass line
  uint64_t saveRefusedLines = 0;  // "the run log cannot be saved to ..."
  uint64_t savedAgainLines = 0;   // "the run log is saved again to ..."
  uint64_t nftestLines = 0;       // lines of the program after the start line, skipped ones too
  bool mediumKnown = false;       // the medium line came after the start line
  MediumLine medium;
  // Nothing the capture says tells this start from an earlier start's
  // lines listed again (no stamp is trusted; no line differs, none is
  // new): a boot that found the same run log and stopped, or a listing
  // in part. It is read as a start of its own, which keeps a lost save.
  bool undecided = false;
};

struct ConsoleCapture {
  std::string path;
  bool readable = false;
  std::string error;   // why it is not readable
  std::string format;  // of its first line of the program: "dmesg", "dmesg -T",
                       // "journalctl", "serial", "kmsg", "lava"; "" where there is none
  uint64_t lines = 0;         // lines read (a LAVA entry's message may hold several)
  uint64_t skippedLines = 0;  // lines of the program not read (cut, too large, garbled, out of order)
  // Lines of the program read again, left out: a dump of the same boot
  // appended twice, a console's live lines and a listing, one boot listed
  // in two styles (a line that says what one read before said, whatever
  // its stamp), and the kernel's first lines of the boots listed again.
  uint64_t repeatedLines = 0;
  // Lines of the program that the kernel dropped ("printk: nftest: N output
  // lines suppressed due to ratelimiting"): the capture lacks them.
  uint64_t suppressedLines = 0;
  // The file holds a settings file's "[RUN]" section: a settings file given
  // as a capture.
  bool runSection = false;
  uint64_t cutLines = 0;      // lines longer than kConsoleLineCap, of which only the start was kept
  std::vector<ConsoleStart> starts;  // in order; the first may be unseen (seen false)
  // The kernel's first line of each boot ("Linux version ...") after which
  // no start line of the program came before the next boot or the end,
  // where an earlier boot had one: the program ended at once (exit 255:
  // the settings file did not load) or was never started. Lines in the
  // capture, from 1.
  std::vector<uint64_t> bootsWithoutStart;
  // Boots the capture shows: the kernel's first lines (with a stamp or a
  // header, or not printed by a shell command), journalctl's "-- Boot"
  // markers, and lines that differ from what a boot read before said;
  // a boot listed again counts once.
  uint64_t boots = 0;
  // The Unix time of the latest line of the program whose stamp tells it
  // (line_time.h: dmesg -T's, journalctl's ISO 8601 in UTC).
  bool lastLineTimeKnown = false;
  double lastLineTime = 0;
};

// The longest part of a line that the reader keeps; the rest is dropped.
constexpr size_t kConsoleLineCap = 4096;

// Reads the capture at `path` line by line, never the whole file at once.
// Whatever cannot be read is counted in skippedLines; an unopenable file
// is not readable, with the reason in error.
ConsoleCapture ReadConsoleCapture(const std::string& path);

// What a readable capture without a line of the program holds instead:
// "no line of the program", and where it holds a settings file's "[RUN]"
// section, that it is a settings file given after --console.
std::string WhyNoLines(const ConsoleCapture& capture);

// Reads a capture from memory, as ReadConsoleCapture reads a file.
ConsoleCapture ReadConsoleText(const std::string& text);
