#include "console_capture.h"
#include "console_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <utility>
#include <string>
#include <vector>

#include "console_fixture.h"
#include "console_report.h"
#include "gzip_fixture.h"
#include "json_report.h"
#include "test_dir.h"

namespace {

// A run over two boots: the first start's passes with a refused write
// and a read err before pass lines, the second's first pass and a save
// refused after it, other kernel lines between.
const std::vector<std::string> kMessages = {
    StartMessage(0, 0),
    "pass 1: NF test err: 25517 (No space left on device)",
    PassMessage(1, 1, true, 25517, 52, 26, 0, 0x11111111),
    "pass 2: NF test read err: 368 (data differs)",
    "pass 2: NF test err: 25510 (No space left on device)",
    PassMessage(2, 30, true, 29 * 25517, 1300, 700, 1, 0x22222222),
    StartMessage(30, 0x22222222),
    PassMessage(31, 31, false, 25517, 52, 26, 0, 0x33333333),
    "the run log cannot be saved to /qzAppSU.ini (Read-only file system); 2 entries wait in memory",
    "pass 32: NF test err: 0 (Read-only file system)",
};

// The capture's lines as each tool writes them: `line(k, text)`, the
// kernel's record `text` with the tool's header.
struct Format {
  const char* name;
  std::function<std::string(size_t, const std::string&)> line;
};

std::string Json(const std::string& s) {
  std::string out;
  for (char c : s) out += c == '"' ? std::string("\\\"") : std::string(1, c);
  return out;
}

const Format kFormats[] = {
    {"serial", [](size_t, const std::string& m) { return m + "\r"; }},
    {"dmesg", [](size_t k, const std::string& m) { return "[" + std::to_string(10 + k) + ".123456] " + m; }},
    {"dmesg -T", [](size_t, const std::string& m) { return "[Sat Dec 19 03:14:50 2026] " + m; }},
    {"journalctl", [](size_t, const std::string& m) { return "Dec 19 03:14:50 board-07 kernel: " + m; }},
    // journald's own: the record filed under the program's name.
    {"journalctl", [](size_t, const std::string& m) { return "Dec 19 03:14:50 board-07 " + m; }},
    // dmesg on a terminal: the timestamp and the text before the first colon coloured.
    {"dmesg",
     [](size_t k, const std::string& m) {
       const size_t colon = m.find(':') + 1;
       return "\x1b[32m[" + std::to_string(10 + k) + ".123456] \x1b[0m\x1b[33m" + m.substr(0, colon) + "\x1b[0m" +
              m.substr(colon) + "\r";
     }},
    {"kmsg", [](size_t k, const std::string& m) { return "6," + std::to_string(k) + ",1234,-;" + m; }},
    {"lava",
     [](size_t, const std::string& m) {
       return R"(- {"dt": "2026-12-19T03:14:50.1", "lvl": "target", "msg": ")" + Json("[  12.5] " + m) + "\"}";
     }},
};

// The capture of kMessages in `f`, each after a line of another program.
std::string Capture(const Format& f) {
  std::string out;
  for (size_t k = 0; k < kMessages.size(); ++k) {
    out += f.line(k, "foo[12]: nftest: " + kMessages[k]) + "\n" + f.line(k, "nftest: " + kMessages[k]) + "\n";
  }
  return out;
}

TEST(ConsoleCaptureTest, ReadsTheSameRunFromEveryFormat) {
  for (const Format& f : kFormats) {
    const ConsoleCapture c = ReadConsoleText(Capture(f));
    EXPECT_EQ(c.format, f.name);
    EXPECT_EQ(c.lines, 2 * kMessages.size()) << f.name;
    EXPECT_EQ(c.skippedLines, 0u) << f.name;
    ASSERT_EQ(c.starts.size(), 2u) << f.name;
    const ConsoleStart& a = c.starts[0];
    EXPECT_TRUE(a.seen && a.heldKnown) << f.name;
    EXPECT_EQ(a.line, 2u) << f.name;
    EXPECT_EQ(a.runLogPath, "/qzAppSU.ini") << f.name;
    ASSERT_EQ(a.passLines.size(), 2u) << f.name;
    EXPECT_EQ(a.passLines[0].line, 6u) << f.name;
    ASSERT_EQ(a.passLines[0].failures.size(), 1u) << f.name;
    EXPECT_EQ(a.passLines[0].failures[0].block, 25517) << f.name;
    EXPECT_EQ(a.passLines[1].firstPass, 2) << f.name;
    EXPECT_EQ(a.passLines[1].lastPass, 30) << f.name;
    ASSERT_EQ(a.passLines[1].failures.size(), 2u) << f.name;
    EXPECT_EQ(a.passLines[1].failures[0].kind, FailureKind::ReadBack) << f.name;
    EXPECT_TRUE(a.trailingFailures.empty()) << f.name;
    const ConsoleStart& b = c.starts[1];
    EXPECT_EQ(b.heldPasses, 30) << f.name;
    EXPECT_EQ(b.heldCrc, 0x22222222u) << f.name;
    ASSERT_EQ(b.passLines.size(), 1u) << f.name;
    EXPECT_FALSE(b.passLines[0].saved) << f.name;
    EXPECT_EQ(b.saveRefusedLines, 1u) << f.name;
    ASSERT_EQ(b.trailingFailures.size(), 1u) << f.name;
    EXPECT_EQ(b.trailingFailures[0].pass, 32) << f.name;
    EXPECT_EQ(b.nftestLines, 3u) << f.name;
  }
}

// A dump of one boot appended again, in part or whole, is read once; a
// reboot with its start line is a start, though its stamps begin anew.
TEST(ConsoleCaptureTest, ADumpOfTheSameBootAgainIsReadOnce) {
  const std::string boot = "[    0.000000] Linux version 6.1.0-28-armmp (debian-kernel@lists.debian.org) #1 SMP\n";
  const auto dmesg = [](const std::vector<std::pair<double, std::string>>& lines) {
    std::string out;
    char stamp[32];
    for (const auto& l : lines) {
      snprintf(stamp, sizeof stamp, "[%12.6f] ", l.first);
      out += stamp + std::string(l.second) + "\n";
    }
    return out;
  };
  const std::string start = "nftest: " + StartMessage(3, 0xa), pass1 = "nftest: " + PassMessage(1, 1, true, 9, 9, 9, 0, 0xb),
                    pass2 = "nftest: " + PassMessage(2, 2, true, 9, 9, 9, 0, 0xc),
                    start2 = "nftest: " + StartMessage(2, 0xc),
                    pass3 = "nftest: " + PassMessage(3, 3, true, 9, 9, 9, 0, 0xd);
  const std::string middle = boot + dmesg({{5, start}, {9.5, "random: crng init done"}, {20, pass1}});
  const std::string end = boot + dmesg({{5, start}, {9.5, "random: crng init done"}, {20, pass1}, {30, pass2}});
  static const struct {
    const char* name;
    std::string text;
    size_t starts, passLines, boots;
    uint64_t repeated;
  } cases[] = {
      {"one dump", end, 1, 2, 1, 0},
      {"a dump in the middle of the run, then one at its end", middle + end, 1, 2, 1, 3},
      {"the ring buffer's tail dumped again", end + dmesg({{20, pass1}, {30, pass2}}), 1, 2, 1, 2},
      // dmesg -T's seconds, say, computed anew: the same pass read again.
      {"a pass line again with its stamp running back", end + dmesg({{25, pass2}}), 1, 2, 1, 1},
      // The same pass saying otherwise is another boot's (a ring buffer that
      // lost the boot's first lines): a start the capture missed.
      {"a pass line of a pass read that says otherwise",
       end + dmesg({{25, "nftest: " + PassMessage(2, 2, false, 9, 9, 9, 0, 0xc)}}), 2, 3, 2, 0},
      // A console's live line amid a listing of the boot: each read once, in order.
      {"a live line amid a listing",
       boot + dmesg({{5, start}, {20, pass1}, {40, pass3}, {30, pass2}, {40, pass3}}), 1, 3, 1, 1},
      {"a reboot with its start line", end + boot + dmesg({{5.5, start2}, {21, pass1}}), 2, 3, 2, 0},
      {"a reboot, dumped twice", end + boot + dmesg({{5.5, start2}}) + end + boot + dmesg({{5.5, start2}}), 2, 2, 2, 6},
  };
  // A serial console: the err line shown as it came, then a dmesg typed at
  // the prompt lists the whole boot.
  const std::string err = "nftest: pass 2: NF test read err: 3 (data differs)";
  const std::string listing = boot + dmesg({{5, start}, {20, pass1}, {21, err}, {30, pass2}});
  const ConsoleCapture serials[] = {
      ReadConsoleText(boot + dmesg({{21, err}}) + "/ # dmesg\n" + listing),
      ReadConsoleText(dmesg({{21, err}}) + "/ # dmesg\n" + listing),  // a quiet console: no boot line shown
  };
  for (const ConsoleCapture& serial : serials) {
    ASSERT_EQ(serial.starts.size(), 1u);
    EXPECT_TRUE(serial.starts[0].seen);
    ASSERT_EQ(serial.starts[0].passLines.size(), 2u);
    EXPECT_TRUE(serial.starts[0].passLines[0].failures.empty());
    ASSERT_EQ(serial.starts[0].passLines[1].failures.size(), 1u);
    EXPECT_EQ(serial.starts[0].passLines[1].failures[0].pass, 2);
    EXPECT_EQ(serial.boots, 1u);
  }
  EXPECT_EQ(serials[0].repeatedLines, 2u);
  EXPECT_EQ(serials[1].repeatedLines, 1u);
  // Two starts shown live, their err lines of one pass number and block
  // alike, then the listing of both: every failure line read, in its start.
  const std::string restart = "nftest: " + StartMessage(2, 0xc);
  const ConsoleCapture two = ReadConsoleText(
      boot + dmesg({{21, err}, {41, err}}) + "/ # dmesg\n" + boot +
      dmesg({{5, start}, {20, pass1}, {21, err}, {30, pass2}, {35, restart}, {40, pass1}, {41, err}, {50, pass2}}));
  ASSERT_EQ(two.starts.size(), 2u);
  for (const ConsoleStart& s : two.starts) {
    ASSERT_EQ(s.passLines.size(), 2u);
    ASSERT_EQ(s.passLines[1].failures.size(), 1u);
  }
  EXPECT_EQ(two.repeatedLines, 3u);
  // A garbled line shown early is skipped once, and stays with what the
  // capture read: only the lines read in their place are taken back.
  const ConsoleCapture garbled =
      ReadConsoleText(dmesg({{21, err}, {22, "nftest: pass 2: NF test oops"}}) + "/ # dmesg\n" + listing);
  ASSERT_EQ(garbled.starts.size(), 2u);  // the garbled line's start, which the capture missed
  EXPECT_EQ(garbled.skippedLines, 1u);
  EXPECT_EQ(garbled.starts[0].nftestLines, 1u);
  EXPECT_EQ(garbled.starts[1].passLines.size(), 2u);
  EXPECT_EQ(garbled.repeatedLines, 1u);
  // A boot listed again with a garbled line keeps it, and the next boot is
  // still compared with the start before: its lost save is read.
  const std::string again = boot + dmesg({{5, start}, {20, pass1}, {22, "nftest: pass 2: NF test oops"}});
  const ConsoleCapture lost =
      ReadConsoleText(boot + dmesg({{5, start}, {20, pass1}}) + again + boot + dmesg({{5, start}}));
  EXPECT_EQ(lost.skippedLines, 1u);
  const CaptureAssessment lostAssessment = AssessCapture(lost);
  ASSERT_EQ(lostAssessment.lostSaves.size(), 1u);
  EXPECT_EQ(lostAssessment.lostSaves[0].start, lost.starts.size() - 1);

  for (const auto& c : cases) {
    const ConsoleCapture cap = ReadConsoleText(c.text);
    EXPECT_EQ(cap.starts.size(), c.starts) << c.name;
    size_t passLines = 0;
    for (const ConsoleStart& s : cap.starts) passLines += s.passLines.size();
    EXPECT_EQ(passLines, c.passLines) << c.name;
    EXPECT_EQ(cap.boots, c.boots) << c.name;
    EXPECT_EQ(cap.repeatedLines, c.repeated) << c.name;
    EXPECT_EQ(cap.skippedLines, 0u) << c.name;
    for (const ConsoleStart& s : cap.starts) {
      for (size_t k = 1; k < s.passLines.size(); ++k) {
        EXPECT_LT(s.passLines[k - 1].lastPass, s.passLines[k].firstPass) << c.name;
      }
    }
  }
  // dmesg -T of one boot twice: stamps of whole seconds, shared by lines.
  const std::string wall = "[Sat Dec 19 03:14:50 2026] nftest: " + StartMessage(0, 0) + "\n" +
                           "[Sat Dec 19 03:14:50 2026] nftest: " + PassMessage(1, 1, true, 9, 9, 9, 0, 0xb) + "\n";
  const ConsoleCapture twice = ReadConsoleText(wall + wall + "[Sat Dec 19 03:14:55 2026] nftest: " +
                                               PassMessage(2, 2, true, 9, 9, 9, 0, 0xc) + "\n");
  ASSERT_EQ(twice.starts.size(), 1u);
  EXPECT_EQ(twice.starts[0].passLines.size(), 2u);
  EXPECT_EQ(twice.repeatedLines, 2u);
}

TEST(ConsoleCaptureTest, SuppressedLinesAndASettingsFileGivenAsACapture) {
  const ConsoleCapture c = ReadConsoleText("[    1.0] nftest: " + StartMessage(0, 0) +
                                           "\n[  100.0] printk: nftest: 70 output lines suppressed due to ratelimiting\n"
                                           "[  200.0] printk: nftest: 2 output lines suppressed due to ratelimiting\n");
  EXPECT_EQ(c.suppressedLines, 72u);
  EXPECT_FALSE(c.runSection);
  const ConsoleCapture ini = ReadConsoleText("[network]\nip = 10.0.0.2\n[RUN]\n000 = NF Test Times: 1\n");
  EXPECT_TRUE(ini.runSection);
  EXPECT_TRUE(ini.starts.empty());
}

TEST(ConsoleCaptureTest, LinesBeforeTheFirstStartLineFormAnUnseenStart) {
  // A ring buffer that lost the start line: its pass lines still count.
  const ConsoleCapture c = ReadConsoleText("nftest: " + PassMessage(8, 8, true, 10, 10, 10, 0, 1) + "\nnftest: " +
                                           StartMessage(8, 1) + "\n");
  ASSERT_EQ(c.starts.size(), 2u);
  EXPECT_FALSE(c.starts[0].seen);
  EXPECT_FALSE(c.starts[0].heldKnown);
  EXPECT_EQ(c.starts[0].passLines.size(), 1u);
  EXPECT_TRUE(c.starts[1].seen);
  EXPECT_EQ(c.starts[1].nftestLines, 0u);
}

TEST(ConsoleCaptureTest, ReadsWhatItCanOfBrokenInput) {
  const std::string pass1 = "nftest: " + PassMessage(1, 1, true, 10, 10, 10, 0, 1);
  const std::string pass2 = "nftest: " + PassMessage(2, 2, true, 10, 10, 10, 0, 2);
  const std::string pass3 = "nftest: " + PassMessage(3, 3, true, 10, 10, 10, 0, 3);
  static const std::string binary("\x00\xff\xfe\x1b[0m\x00nftest: \x00", 16);
  static const struct {
    const char* name;
    std::string text;
    size_t passLines;
    uint64_t skipped, cut;
  } cases[] = {
      {"a line cut short", "nftest: " + StartMessage(0, 0) + "\n" + pass1.substr(0, 40) + "\n" + pass2 + "\n", 1, 1, 0},
      {"the last line without its newline", "nftest: " + StartMessage(0, 0) + "\n" + pass1 + "\n" + pass2, 2, 0, 0},
      {"the last line cut", "nftest: " + StartMessage(0, 0) + "\n" + pass1 + "\n" + pass2.substr(0, 60), 1, 1, 0},
      {"binary bytes between and in lines",
       binary + "\n" + pass1 + "\n" + binary + pass2 + "\n" + pass2 + binary + "\n" + pass3 + "\n", 2, 1, 0},
      {"a line longer than the cap between",
       pass1 + "\n" + std::string(3 * kConsoleLineCap, 'x') + "\n" + pass2 + "\n", 2, 0, 1},
      {"a line of the program longer than the cap",
       pass1 + "\n" + pass2 + std::string(kConsoleLineCap, ' ') + "\n" + pass3 + "\n", 2, 1, 1},
      // Without stamps too, a line that says what one read said is a repeat.
      {"a repeated line", pass1 + "\n" + pass2 + "\n" + pass2 + "\n" + pass1 + "\n" + pass3 + "\n", 3, 0, 0},
      {"a number too large",
       pass1 + "\nnftest: pass 99999999999999999999: NF test err: 5\nnftest: pass 2: NF test err: 99999999999999999999\n",
       1, 2, 0},
      {"a LAVA entry cut short", pass1 + "\n" + R"(- {"dt": "x", "lvl": "target", "msg": "nftest: pass 2 sav)" + "\n",
       1, 1, 0},
      {"nothing", "", 0, 0, 0},
      {"newlines only", "\n\n\r\n", 0, 0, 0},
  };
  for (const auto& c : cases) {
    const ConsoleCapture capture = ReadConsoleText(c.text);
    size_t passLines = 0;
    for (const ConsoleStart& s : capture.starts) passLines += s.passLines.size();
    EXPECT_EQ(passLines, c.passLines) << c.name;
    EXPECT_EQ(capture.skippedLines, c.skipped) << c.name;
    EXPECT_EQ(capture.cutLines, c.cut) << c.name;
  }
}

TEST(ConsoleCaptureTest, ReadsAFileInPiecesAndSaysWhyOneCannotBeRead) {
  TestDir dir;
  // Lines across the reader's chunks of 64 KiB: every one must be read whole.
  std::string text = "nftest: " + StartMessage(0, 0) + "\n";
  for (int p = 1; p <= 3000; ++p) text += "[ 1.0] nftest: " + PassMessage(p, p, true, 10, 10, 10, 0, p) + "\n";
  WriteFile(dir.Path("dmesg.txt"), text);
  const ConsoleCapture c = ReadConsoleCapture(dir.Path("dmesg.txt"));
  EXPECT_TRUE(c.readable);
  EXPECT_EQ(c.path, dir.Path("dmesg.txt"));
  EXPECT_EQ(c.lines, 3001u);
  EXPECT_EQ(c.skippedLines, 0u);
  ASSERT_EQ(c.starts.size(), 1u);
  EXPECT_EQ(c.starts[0].passLines.size(), 3000u);

  const ConsoleCapture missing = ReadConsoleCapture(dir.Path("missing"));
  EXPECT_FALSE(missing.readable);
  EXPECT_EQ(missing.error.rfind("cannot open: ", 0), 0u) << missing.error;
  const ConsoleCapture directory = ReadConsoleCapture(dir.path());
  EXPECT_FALSE(directory.readable);
  EXPECT_TRUE(directory.starts.empty());
}

// A gzip capture, by its first bytes whatever its name, in one member or
// several, from a file or standard input, reads as the plain one; a broken
// one is unreadable with the reason.
TEST(ConsoleCaptureTest, ReadsAGzipCaptureAsItsContents) {
  TestDir dir;
  std::string text = Capture(kFormats[1]);
  for (int p = 40; p <= 3000; ++p) {
    text += "[" + std::to_string(100 + p) + ".0] nftest: " + PassMessage(p, p, true, 10, 10, 10, 0, p) + "\n";
  }
  WriteFile(dir.Path("dmesg.txt"), text);
  const std::string gz = ZlibGzip(text, 9);
  WriteFile(dir.Path("dmesg.log"), gz);
  const size_t half = text.size() / 2 + 17;  // inside a line
  WriteFile(dir.Path("dmesg.txt.gz"), ZlibGzip(text.substr(0, half), 1) + ZlibGzip(text.substr(half), 6));
  std::string broken = gz;
  broken[broken.size() - 6] ^= 1;
  WriteFile(dir.Path("crc.gz"), broken);
  WriteFile(dir.Path("cut.gz"), gz.substr(0, gz.size() / 2));

  const auto json = [](ConsoleCapture c) {
    c.path = "capture";
    ConsoleReport r;
    r.assessment = AssessCapture(c);
    r.capture = std::move(c);
    return ConsoleJson(r);
  };
  const ConsoleCapture plain = ReadConsoleCapture(dir.Path("dmesg.txt"));
  ASSERT_TRUE(plain.readable);
  ASSERT_EQ(plain.starts.size(), 2u);
  EXPECT_EQ(plain.starts.back().passLines.size(), 1u + 2961u);
  for (const char* name : {"dmesg.log", "dmesg.txt.gz"}) {
    const ConsoleCapture c = ReadConsoleCapture(dir.Path(name));
    EXPECT_TRUE(c.readable) << name << ": " << c.error;
    EXPECT_EQ(json(c), json(plain)) << name;
  }
  // Standard input.
  const int saved = dup(0);
  const int fd = open(dir.Path("dmesg.log").c_str(), O_RDONLY);
  ASSERT_GE(saved, 0);
  ASSERT_GE(fd, 0);
  dup2(fd, 0);
  close(fd);
  const ConsoleCapture in = ReadConsoleCapture("-");
  dup2(saved, 0);
  close(saved);
  EXPECT_TRUE(in.readable) << in.error;
  EXPECT_EQ(json(in), json(plain));

  const struct {
    const char* name;
    const char* error;
  } broken_cases[] = {{"crc.gz", "cannot decompress: crc mismatch"}, {"cut.gz", "cannot decompress: cut short"}};
  for (const auto& b : broken_cases) {
    const ConsoleCapture c = ReadConsoleCapture(dir.Path(b.name));
    EXPECT_FALSE(c.readable) << b.name;
    EXPECT_EQ(c.error, b.error);
    EXPECT_TRUE(c.starts.empty()) << b.name;
    EXPECT_EQ(c.path, dir.Path(b.name));
  }
}

// On a serial console the kernel's line can follow a prompt with no
// newline; it is read as a line of its own. A timestamp at a line's start,
// or one that is not the kernel's, splits nothing.
TEST(ConsoleCaptureTest, AKernelRecordBehindAPromptIsALineOfItsOwn) {
  const std::string start = StartMessage(0, 0);
  const ConsoleCapture c = ReadConsoleText(
      "Please press Enter to activate this console. [    8.912345] nftest: " + start + "\n"
      "lab: report [    9.000000] nftest: " + PassMessage(1, 1, true, 10, 10, 10, 0, 0xb) + "\n"
      "[   10.000000] nftest: " + PassMessage(2, 2, true, 10, 10, 10, 0, 0xc) + "\n"
      "foo [12] nftest: " + PassMessage(3, 3, true, 10, 10, 10, 0, 0xd) + "\n");
  ASSERT_EQ(c.starts.size(), 1u);
  EXPECT_TRUE(c.starts[0].seen);
  ASSERT_EQ(c.starts[0].passLines.size(), 2u);
  EXPECT_EQ(c.starts[0].passLines[1].lastPass, 2);
  EXPECT_EQ(KernelRecordInside("[    8.912345] nftest: x"), std::string_view::npos);
}

}  // namespace
