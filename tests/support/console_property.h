// The reading of a capture as the property of its repeats needs it, for
// the tests and the fuzz target of the capture reader: what a reading says
// of the run, as text to compare; the reading of two captures read apart;
// and the changes of a capture's stamps that must change no reading
// (stamps equal across boots, cut to whole seconds, left out). A capture
// read twice over reads as it does once; a capture of boots A then B reads
// as A and B read apart.
#pragma once

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console_assessment.h"
#include "console_capture.h"
#include "text_scan.h"

// What the reading says of the run: each start (what it found, its pass
// lines and their figures, its failure lines, saves refused and saved
// again, its medium), the lost and unverified saves, the boots. Not what
// only the capture's form sets (its format, line numbers, counts of
// lines), nor whether a start is undecided: a note on the reading, which
// a boot that says nothing new has after a boot that said it, not alone.
inline std::string ReadingText(const ConsoleCapture& c) {
  const CaptureAssessment a = AssessCapture(c);
  std::string out;
  char buf[256];
  const auto add = [&](const char* format, auto... values) {
    snprintf(buf, sizeof buf, format, values...);
    out += buf;
  };
  add("boots %" PRIu64 ", starts %zu\n", c.boots, c.starts.size());
  for (const ConsoleStart& s : c.starts) {
    add("start: seen %d, held %d %" PRId64 " %08x, refused %" PRIu64 ", saved again %" PRIu64 ", medium %d\n", s.seen,
        s.heldKnown, s.heldPasses, s.heldCrc, s.saveRefusedLines, s.savedAgainLines, s.mediumKnown);
    const auto failures = [&](const std::vector<ConsoleFailure>& fs) {
      for (const ConsoleFailure& f : fs) {
        add("    failure: pass %" PRId64 " kind %d block %" PRId64 " ", f.pass, static_cast<int>(f.kind), f.block);
        out += f.reason + "\n";
      }
    };
    for (const ConsolePassLine& l : s.passLines) {
      add("  passes %" PRId64 "-%" PRId64 " saved %d: %" PRId64 " x %" PRId64 ", %" PRId64 " %" PRId64 " tenths, %" PRId64
          " bad, crc %08x\n",
          l.firstPass, l.lastPass, l.saved, l.blocks, l.blockSize, l.writeTenths, l.readTenths, l.bad, l.crc);
      failures(l.failures);
    }
    failures(s.trailingFailures);
  }
  for (const LostSave& l : a.lostSaves) {
    add("lost save: start %zu kind %d saved %" PRId64 " found %" PRId64 " lost %" PRId64 "\n", l.start,
        static_cast<int>(l.kind), l.savedPass, l.foundPasses, l.lostPasses);
  }
  for (const UnverifiedSaves& u : a.unverified) add("unverified: start %zu\n", u.start);
  add("passes %" PRId64 ", bad %" PRId64 ", outlier %d\n", a.all.passes, a.all.bad, a.outlier);
  return out;
}

// The captures read one at a time, in a row: each one's starts after
// those before (its first compared with the last before, as one capture
// compares them), its boots added.
inline ConsoleCapture ReadApart(const std::vector<std::string>& texts) {
  ConsoleCapture c;
  c.readable = true;
  for (const std::string& text : texts) {
    ConsoleCapture one = ReadConsoleText(text);
    for (ConsoleStart& s : one.starts) c.starts.push_back(std::move(s));
    c.boots += one.boots;
  }
  return c;
}

// How a capture's stamps are changed.
enum class Restamp {
  EqualAcrossBoots,  // each boot's k-th stamp the same at every boot: a board without a clock
  WholeSeconds,      // dmesg's microseconds cut off
  LeftOut,           // dmesg's and dmesg -T's stamps left out (printk.time=0, dmesg -t)
};

namespace console_property_detail {

// Where "[   12.345678] " (dmesg's stamp) begins in `line` at or after
// `from`, and its length; npos for none.
inline size_t MonotonicStamp(std::string_view line, size_t from, size_t* length) {
  for (size_t at = line.find('[', from); at != std::string_view::npos; at = line.find('[', at + 1)) {
    size_t n = at + 1;
    while (n < line.size() && line[n] == ' ') ++n;
    const size_t digits = n;
    while (n < line.size() && IsDigit(line[n])) ++n;
    if (n == digits || n >= line.size() || line[n] != '.') continue;
    const size_t fraction = ++n;
    while (n < line.size() && IsDigit(line[n])) ++n;
    if (n - fraction != 6 || n >= line.size() || line[n] != ']') continue;
    *length = n + 1 - at;
    return at;
  }
  return std::string_view::npos;
}

// Where "[Sat Dec 19 03:14:50 2026] " (dmesg -T's stamp) begins in `line`.
inline size_t WallclockStamp(std::string_view line) {
  for (size_t at = line.find('['); at != std::string_view::npos; at = line.find('[', at + 1)) {
    if (at + 26 > line.size() || line[at + 25] != ']') continue;
    const std::string_view s = line.substr(at + 1, 24);
    if (IsAlpha(s[0]) && s[3] == ' ' && IsAlpha(s[4]) && s[7] == ' ' && s[13] == ':' && s[16] == ':' &&
        s[19] == ' ' && IsDigit(s[20])) {
      return at;
    }
  }
  return std::string_view::npos;
}

// Whether `line` begins with a journal's "Dec 19 07:51:37 ".
inline bool JournalStamp(std::string_view line) {
  return line.size() > 16 && IsAlpha(line[0]) && line[3] == ' ' && line[9] == ':' && line[12] == ':' &&
         line[15] == ' ' && IsDigit(line[7]) && IsDigit(line[14]);
}

}  // namespace console_property_detail

// `text` with its stamps changed so: dmesg's, dmesg -T's (also inside a
// LAVA entry's message, and between a terminal's colours) and a journal's.
// A journal's stamps are never left out (journalctl prints none without
// the name it files a line under).
inline std::string Restamped(std::string_view text, Restamp how) {
  using namespace console_property_detail;
  std::string out;
  int64_t ordinal = 0;  // of the stamp since the boot's first line
  char buf[64];
  while (!text.empty()) {
    const size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl == std::string_view::npos ? text.size() : nl + 1);
    text.remove_prefix(line.size());
    if (line.find("Linux version ") != std::string_view::npos) ordinal = 0;
    std::string l(line);
    size_t length = 0;
    const size_t mono = MonotonicStamp(l, 0, &length);
    const size_t wall = mono == std::string::npos ? WallclockStamp(l) : std::string::npos;
    const int64_t t = ordinal++;
    if (mono != std::string::npos) {
      if (how == Restamp::EqualAcrossBoots) {
        snprintf(buf, sizeof buf, "[%5" PRId64 ".000000]", t);
        l.replace(mono, length, buf);
      } else if (how == Restamp::WholeSeconds) {
        l.replace(mono + length - 7, 6, "000000");
      } else {
        l.erase(mono, length + (mono + length < l.size() && l[mono + length] == ' ' ? 1 : 0));
      }
    } else if (wall != std::string::npos) {
      if (how == Restamp::EqualAcrossBoots) {
        snprintf(buf, sizeof buf, "[Thu Jan  1 %02d:%02d:%02d 1970]", static_cast<int>(t / 3600 % 24),
                 static_cast<int>(t / 60 % 60), static_cast<int>(t % 60));
        l.replace(wall, 26, buf);
      } else if (how == Restamp::LeftOut) {
        l.erase(wall, wall + 26 < l.size() && l[wall + 26] == ' ' ? 27 : 26);
      }
    } else if (JournalStamp(l) && how == Restamp::EqualAcrossBoots) {
      snprintf(buf, sizeof buf, "Jan 01 %02d:%02d:%02d", static_cast<int>(t / 3600 % 24), static_cast<int>(t / 60 % 60),
               static_cast<int>(t % 60));
      l.replace(0, 15, buf);
    } else {
      --ordinal;
    }
    out += l;
  }
  return out;
}

// A capture's text cut at each kernel's first line with its stamp.
inline std::vector<std::string> BootsOf(const std::string& text) {
  std::vector<std::string> boots;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (boots.empty() || line.rfind("[    0.000000] Linux version ", 0) == 0) boots.emplace_back();
    boots.back() += line + "\n";
  }
  return boots;
}

// The file `name` in `dir`, whole; "" where it cannot be read.
inline std::string CaptureFile(const std::string& dir, const std::string& name) {
  std::ifstream in(dir + "/" + name, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// A real capture of one boot on the lab's boards (tests/e2e/captures, its
// README says how each was made). Those of one boot in other forms share
// `boot`. A quiet serial console's first lines (err lines, without the
// boot's first line) continue whatever boot came before them in a capture:
// no line tells them from its lines.
struct BoardCapture {
  std::string name;
  std::string text;
  int boot;
  bool quietConsole;
};

// The real captures in `dir`, a boot each (the captures of several boots
// cut at their kernels' first lines).
inline std::vector<BoardCapture> BoardCaptures(const std::string& dir) {
  static const struct {
    const char* name;
    int boot;
    bool quietConsole;
  } kFiles[] = {
      {"bad-blocks.dmesg", 1, false},   {"bad-blocks.twice.dmesg", 1, false}, {"bad-blocks.color.dmesg", 1, false},
      {"bad-blocks.serial", 1, true},   {"live-restart.dmesg", 2, false},     {"live-restart.serial", 2, true},
      {"healthy.dmesg", 3, false},      {"restarts.dmesg", 4, false},         {"restarts.journal", 4, false},
      {"failing.lava", 5, false},
      {"console-stamped.dmesg", 6, false},  {"console-stamped.serial", 6, false},
      {"console-unstamped.dmesg", 7, false}, {"console-unstamped.serial", 7, false},
      {"console-unstamped.busybox.dmesg", 7, false},
  };
  std::vector<BoardCapture> out;
  for (const auto& f : kFiles) out.push_back({f.name, CaptureFile(dir, f.name), f.boot, f.quietConsole});
  int boot = 8;
  for (const char* name : {"lost.console", "lying-emmc.console"}) {
    int k = 1;
    for (const std::string& b : BootsOf(CaptureFile(dir, name))) {
      out.push_back({std::string(name) + " boot " + std::to_string(k++), b, boot++, false});
    }
  }
  return out;
}
