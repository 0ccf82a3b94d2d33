/*
 * Feeds literal log lines to the readers of console_line.h and compares what they return and write
 * to their out parameters. Most tests walk a table whose rows pair an input with its expected
 * outcome, and stream the row's label or line into the failure message, so that a new format
 * usually needs just a new row. The tests share no state but the constant kPass and can run in any
 * order. Rows that must be refused matter as much as those that must be read: they pin down how
 * strict the header matching is.
 */
#include "console_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// The message without its prefix, and without blanks at its end, since NftestMessage trims those.
// Both the accepting and the refusing table append it, so a refusal there comes from what stands
// before the message.
const char kPass[] =
    "pass 12 saved: 968000 blocks of 4096 bytes written in 191.2 s, read back in 92.0 s, 0 bad; run log crc 1a2b3c4d";

TEST(ConsoleLineTest, FindsTheProgramsLinesBehindEachCapturesHeader) {
  static const struct {
    const char* format;
    // Holds the characters that NftestMessage's `message` points into, so it has to outlive the
    // comparison; the static table sees to that.
    std::string line;
    // Three letters or more in the brackets make a wall clock: "[Sat Dec 19 03:14:50 2026]" has
    // six, while the caller id "[  T123]" has one and leaves the line Monotonic. A journal header
    // overrides the kind found from brackets, so a kern.log line with "[   12.345678]" after
    // "kernel: " is still Journal.
    ConsolePrefix prefix;
  } cases[] = {
      {"serial, no timestamps / dmesg -t", std::string("nftest: ") + kPass, ConsolePrefix::None},
      {"serial with carriage returns", std::string("\r\rnftest: ") + kPass + "\r", ConsolePrefix::None},
      {"dmesg", std::string("[  12.345678] nftest: ") + kPass, ConsolePrefix::Monotonic},
      {"dmesg, caller id", std::string("[  12.345678][  T123] nftest: ") + kPass, ConsolePrefix::Monotonic},
      {"dmesg -r", std::string("<6>[  12.345678] nftest: ") + kPass, ConsolePrefix::Monotonic},
      {"dmesg -x", std::string("kern  :info  : [  12.345678] nftest: ") + kPass, ConsolePrefix::Monotonic},
      {"dmesg -d", std::string("[  12.345678 <    0.000123>] nftest: ") + kPass, ConsolePrefix::Monotonic},
      {"dmesg -T", std::string("[Sat Dec 19 03:14:50 2026] nftest: ") + kPass, ConsolePrefix::Wallclock},
      {"journalctl -k", std::string("Dec 19 03:14:50 board-07 kernel: nftest: ") + kPass, ConsolePrefix::Journal},
      {"journalctl -o short-iso",
       std::string("2026-12-19T03:14:50+0000 board-07 kernel: nftest: ") + kPass, ConsolePrefix::Journal},
      {"journalctl -o short-monotonic", std::string("[   12.345678] board-07 kernel: nftest: ") + kPass,
       ConsolePrefix::Journal},
      {"syslog's kern.log", std::string("Dec 19 03:14:50 board-07 kernel: [   12.345678] nftest: ") + kPass,
       ConsolePrefix::Journal},
      // journald files the program's records under the name before their first colon.
      {"journalctl -k, journald's own", std::string("Dec 19 06:03:18 board nftest: ") + kPass, ConsolePrefix::Journal},
      {"journalctl -k -o short-iso, journald's own", std::string("2026-12-19T06:03:18+0000 board nftest: ") + kPass,
       ConsolePrefix::Journal},
      {"journalctl -k -o short-monotonic, journald's own", std::string("[   12.345678] board nftest: ") + kPass,
       ConsolePrefix::Journal},
      {"journalctl -o short-precise", std::string("Dec 19 06:03:18.123456 board nftest: ") + kPass,
       ConsolePrefix::Journal},
      {"/dev/kmsg", std::string("6,1234,12345678,-;nftest: ") + kPass, ConsolePrefix::Kmsg},
      {"/dev/kmsg, caller id", std::string("6,1234,12345678,-,caller=T12;nftest: ") + kPass, ConsolePrefix::Kmsg},
  };
  for (const auto& c : cases) {
    std::string_view message;
    ConsolePrefix prefix;
    // Must stop the test on failure: a refused line leaves `prefix` unset, and the checks below
    // would read it.
    ASSERT_TRUE(NftestMessage(c.line, &message, &prefix)) << c.format;
    EXPECT_EQ(message, kPass) << c.format;
    EXPECT_EQ(prefix, c.prefix) << c.format;
  }
}

// Stamps order the lines of one format in time; a line without a
// timestamp has none.
TEST(ConsoleLineTest, StampsFollowTheTimestampsOfEachFormat) {
  // Stamps compare field by field as numbers. "Nov 30 23:59:59" starts with 11, 30 and "Dec  1
  // 00:00:00" with 12, 1, so the month decides before the day is looked at; the weekday gives no
  // field. For /dev/kmsg the time goes first: {5000000, 1000} is before {5000001, 999} although
  // its sequence number is higher.
  static const struct {
    const char* format;
    const char* earlier;
    const char* later;
  } cases[] = {
      {"dmesg", "[    9.999999] nftest: x", "[   10.000000] nftest: x"},
      {"dmesg -T", "[Sat Dec 19 03:14:59 2026] nftest: x", "[Sat Dec 19 03:15:00 2026] nftest: x"},
      {"dmesg -T, a month later", "[Sat Nov 30 23:59:59 2026] nftest: x", "[Tue Dec  1 00:00:00 2026] nftest: x"},
      {"journalctl", "Dec 19 06:03:18 board nftest: x", "Dec 19 06:03:19 board nftest: x"},
      {"journalctl -o short-iso", "2026-12-19T06:03:18+0000 board nftest: x", "2026-12-19T06:04:00+0000 board nftest: x"},
      {"journalctl -o short-monotonic", "[   99.000000] board nftest: x", "[  100.000000] board nftest: x"},
      // The time field orders records; the sequence number those of one microsecond.
      {"/dev/kmsg", "3,1000,5000000,-;nftest: x", "6,999,5000001,-;nftest: x"},
      {"/dev/kmsg, one microsecond", "6,1000,5000000,-;nftest: x", "6,1001,5000000,-;nftest: x"},
  };
  for (const auto& c : cases) {
    std::string_view message;
    ConsolePrefix prefix;
    LineStamp a, b;
    ASSERT_TRUE(NftestMessage(c.earlier, &message, &prefix, &a)) << c.format;
    ASSERT_TRUE(NftestMessage(c.later, &message, &prefix, &b)) << c.format;
    // An empty stamp would slip through the next check: Compare finds no common field and returns
    // 0 minus the other's count, which is negative.
    EXPECT_GT(a.count, 0) << c.format;
    EXPECT_LT(a.Compare(b), 0) << c.format;
    // Both directions are checked, since a Compare that returned a negative number for any unequal
    // pair would pass the line above.
    EXPECT_GT(b.Compare(a), 0) << c.format;
    EXPECT_TRUE(a == a) << c.format;
  }
  std::string_view message;
  ConsolePrefix prefix;
  LineStamp none;
  ASSERT_TRUE(NftestMessage("nftest: x", &message, &prefix, &none));
  EXPECT_EQ(none.count, 0);
}

// A terminal's colours and control characters go; the text stays.
TEST(ConsoleLineTest, EscapesOfATerminalAreLeftOut) {
  // A CSI sequence ends at its first byte from 0x40 to 0x7e, so in "\x1b[?25l" the "?25" is
  // skipped and the "l" closes it. In the cut rows the input ends inside a sequence: what was
  // copied before the escape stays and the rest is dropped.
  static const struct {
    const char* what;
    const char* line;
    const char* plain;
  } cases[] = {
      {"dmesg --color=always", "\x1b[32m[   12.345678] \x1b[0m\x1b[33mnftest: \x1b[0mpass 1", "[   12.345678] nftest: pass 1"},
      {"an err line", "\x1b[32m[    1.0] \x1b[0m\x1b[33mnftest: \x1b[0m\x1b[1;31mpass 1: NF test read err: 3\x1b[0m",
       "[    1.0] nftest: pass 1: NF test read err: 3"},
      {"a bold-red with intermediates", "\x1b[?25l\x1b[1m\x1b[31mx\x1b(B\x1b[m", "x"},
      {"a window title", "\x1b]0;picocom\x07nftest: x", "nftest: x"},
      {"a title ended by ST", "\x1b]2;t\x1b\\nftest: x", "nftest: x"},
      {"carriage returns and a bell", "\rnftest: x\r\x07", "nftest: x"},
      {"a lone escape at the end", "nftest: x\x1b", "nftest: x"},
      {"a cut sequence", "nftest: x\x1b[3", "nftest: x"},
      {"tabs stay", "a\tb", "a\tb"},
  };
  for (const auto& c : cases) {
    // Has to live until the comparison is done, because the returned view points into it whenever
    // something was removed. For the row with just a tab the view is of the line itself.
    std::string buffer;
    EXPECT_EQ(WithoutEscapes(c.line, &buffer), c.plain) << c.what;
  }
}

TEST(ConsoleLineTest, TheKernelsNoteOfSuppressedLinesAndASettingsFilesSection) {
  int64_t n = 0;
  EXPECT_TRUE(SuppressedLines("[  200.123456] printk: nftest: 70 output lines suppressed due to ratelimiting", &n));
  EXPECT_EQ(n, 70);
  EXPECT_TRUE(SuppressedLines("Dec 19 06:03:18 board kernel: printk: nftest: 3 output lines suppressed due to "
                              "ratelimiting",
                              &n));
  EXPECT_EQ(n, 3);
  // Only the program's own losses count, so "printk: " must be followed by its prefix. The next
  // line lacks "printk: " and so would be a message of the program, not the kernel's note.
  EXPECT_FALSE(SuppressedLines("[  200.123456] printk: systemd: 3 output lines suppressed due to ratelimiting", &n));
  EXPECT_FALSE(SuppressedLines("[  200.123456] nftest: 3 output lines suppressed due to ratelimiting", &n));
  // Case is folded by setting bit 0x20 ('R' 0x52 becomes 'r' 0x72), and blanks and the carriage
  // return around the brackets are cut off first.
  for (const char* yes : {"[RUN]", "[run]", "  [Run]  \r"}) EXPECT_TRUE(RunSectionHeader(yes)) << yes;
  // Each of these fails on length: after trimming, exactly five characters must remain, so a
  // header behind a timestamp is refused too.
  for (const char* no : {"[RUNS]", "[  12.3] [RUN]", "RUN", "[R]"}) EXPECT_FALSE(RunSectionHeader(no)) << no;
}

// A boot's first line, stamped or not (printk.time=0, dmesg -t: a shell's
// cat /proc/version prints the same), and journalctl's marker between boots.
TEST(ConsoleLineTest, TheKernelsFirstLineAndTheJournalsBootMarker) {
  static const struct {
    const char* line;
    bool boot, stamped;
  } cases[] = {
      {"[    0.000000] Linux version 6.1.0-59-arm64 (debian-kernel@lists.debian.org) #1 SMP", true, true},
      {"Dec 19 07:51:37 board kernel: Linux version 6.1.0-59-arm64 #1 SMP", true, true},
      {"Linux version 6.1.0-59-arm64 (debian-kernel@lists.debian.org) #1 SMP", true, false},
      {"Linux version ", false, false},
      {"foo: Linux version 6.1.0", false, false},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of what is expected, so a call that forgot to write it would fail the
    // check below.
    bool stamped = !c.stamped;
    EXPECT_EQ(KernelBootLine(c.line, nullptr, &stamped), c.boot) << c.line;
    // KernelBootLine writes `stamped` only when it returns true; for other rows it still holds the
    // starting value.
    if (c.boot) {
      EXPECT_EQ(stamped, c.stamped) << c.line;
    }
  }
  for (const char* yes : {"-- Boot 0123456789abcdef0123456789abcdef --", "-- Boot 6f3a --\r"}) {
    EXPECT_TRUE(JournalBootMarker(yes)) << yes;
  }
  // In "-- Boot  --" the opening and " --" both match but no id is left between them. "01G3" fails
  // on the G, as only digits and a to f are taken, and the marker must begin the line.
  for (const char* no : {"-- Boot  --", "-- Boot 0123 ", "-- No entries --", "-- Boot 01G3 --", "x -- Boot 0123 --"}) {
    EXPECT_FALSE(JournalBootMarker(no)) << no;
  }
}

TEST(ConsoleLineTest, IgnoresOtherProgramsLinesThatLookLikeThePrograms) {
  // The word before the tag must pass as a host name, which allows no colon, bracket or '#':
  // "foo[12]:", "sh:" and "nftest-board#" fail there. "echo" would pass, but without a bracketed
  // timestamp two header words are needed. A /dev/kmsg record is never searched for a journal
  // header, so "foo: " behind its semicolon is refused.
  static const std::string cases[] = {
      std::string("foo[12]: nftest: ") + kPass,
      std::string("xnftest: ") + kPass,
      std::string("[  12.345678] xnftest: ") + kPass,
      std::string("[  12.345678] foo[12]: nftest: ") + kPass,
      std::string("Dec 19 03:14:50 board-07 foo[12]: nftest: ") + kPass,
      std::string("Dec 19 03:14:50 board-07 foo[12]: kernel: nftest: ") + kPass,
      std::string("Dec 19 03:14:50 board-07 sh: nftest: ") + kPass,
      std::string("echo nftest: ") + kPass,
      std::string("[   12.345678] board sh: nftest: ") + kPass,
      std::string("Dec 19 06:03:18 board nftest[12]: ") + kPass,
      std::string("nftest-board# nftest: ") + kPass,
      std::string("6,1234,12345678,-;foo: nftest: ") + kPass,
      std::string("nftest:") + kPass,
      std::string("[12.3 nftest: ") + kPass,
      "",
  };
  for (const std::string& line : cases) {
    std::string_view message;
    ConsolePrefix prefix;
    // Nothing reads the outputs of a refused line, so a failing row need not stop the others.
    EXPECT_FALSE(NftestMessage(line, &message, &prefix)) << line;
  }
}

TEST(ConsoleLineTest, ReadsTheConsoleOutOfALavaJobLog) {
  static const struct {
    const char* name;
    // Raw literals keep the backslashes as they stand in a log; rows that need real bytes such as
    // 0xff or an escape character use ordinary ones.
    const char* line;
    bool isEntry, isConsole, complete;
    // A std::string, with the "s" suffix on the YAML row, because that text holds a NUL at which a
    // const char* would end. "a\x7f" and "b" are separate literals there, as "\x7fb" would be
    // taken for one hex escape.
    std::string text;
  } cases[] = {
      {"target", R"(- {"dt": "2026-12-19T03:14:50.123456", "lvl": "target", "msg": "[  12.3] nftest: pass 1"})", true,
       true, true, "[  12.3] nftest: pass 1"},
      {"escapes", R"(- {"dt": "x", "lvl": "target", "msg": "a\"b\\c\/d\te\u00fc\ud83d\ude00\r"})", true, true, true,
       "a\"b\\c/d\te\xc3\xbc\xf0\x9f\x98\x80\r"},
      {"two lines", R"(- {"dt": "x", "lvl": "feedback", "msg": "one\ntwo"})", true, true, true, "one\ntwo"},
      {"not the console", R"(- {"dt": "x", "lvl": "info", "msg": "nftest: pass 1"})", true, false, true,
       "nftest: pass 1"},
      {"cut short", R"(- {"dt": "x", "lvl": "target", "msg": "nftest: pass 1 sa)", true, true, false,
       "nftest: pass 1 sa"},
      {"broken escape", R"(- {"dt": "x", "lvl": "target", "msg": "ab\u12"})", true, true, false, "ab"},
      // A message that is no JSON string is read up to its fault, as one cut short.
      {"cut in the second line", R"(- {"dt": "x", "lvl": "target", "msg": "one\ntw)", true, true, false, "one\ntw"},
      {"cut in an escape", R"(- {"dt": "x", "lvl": "target", "msg": "ab\)", true, true, false, "ab"},
      {"cut after an escaped backslash", R"(- {"dt": "x", "lvl": "target", "msg": "ab\\)", true, true, false,
       "ab\\"},
      {"cut in a surrogate pair", R"(- {"dt": "x", "lvl": "target", "msg": "ab\ud83d\ude)", true, true, false, "ab"},
      {"cut in a character", "- {\"dt\": \"x\", \"lvl\": \"target\", \"msg\": \"gr\xc3\xbc\xc3", true, true, false,
       "gr\xc3\xbc"},
      {"a lone surrogate", R"(- {"dt": "x", "lvl": "target", "msg": "a\udc00b"})", true, true, false, "a"},
      {"an unknown escape", R"(- {"dt": "x", "lvl": "target", "msg": "a\qb"})", true, true, false, "a"},
      {"a byte that is not UTF-8", "- {\"lvl\": \"target\", \"msg\": \"a\xff\xfe nftest: pass 1\"}", true, true,
       false, "a"},
      {"a control character", "- {\"lvl\": \"target\", \"msg\": \"a\x1b[0mb\"}", true, true, false, "a"},
      // As LAVA's own dump() (lava_common/log.py, PyYAML's double-quoted
      // style) writes DEL, \u00fc, \u20ac, \U0001f600, NEL, NBSP, U+2028,
      // \x01, NUL, a tab, quotes and a backslash.
      {"YAML's escapes",
       R"(- {"dt": "x", "lvl": "target", "msg": "a\x7Fb \xFC \u20AC \U0001F600 \N \_ \L \x01 \0 tab\there \"q\" back\\"})",
       true, true, true,
       "a\x7f" "b \xc3\xbc \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\x85 \xc2\xa0 \xe2\x80\xa8 \x01 \0 tab\there \"q\" back\\"s},
      {"a broken YAML escape", R"(- {"lvl": "target", "msg": "a\xF b"})", true, true, false, "a"},
      {"as lava-run writes it", R"({"dt": "x", "lvl": "target", "msg": "nftest: pass 1"})", true, true, true,
       "nftest: pass 1"},
      {"no entry", "[  12.3] nftest: pass 1", false, false, false, ""},
  };
  for (const auto& c : cases) {
    bool isConsole = false, complete = false;
    std::string text;
    ASSERT_EQ(LavaEntry(c.line, &isConsole, &text, &complete), c.isEntry) << c.name;
    // For a line that is no entry the outputs are not written, so there is nothing to compare.
    if (!c.isEntry) continue;
    EXPECT_EQ(isConsole, c.isConsole) << c.name;
    EXPECT_EQ(complete, c.complete) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
}

}  // namespace
