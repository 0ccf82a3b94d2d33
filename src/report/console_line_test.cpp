/*
 * Checks NftestMessage and LavaEntry, the two parsers that pick the program's messages out of a
 * captured log, against tables of sample lines. One table holds lines that must be accepted, with
 * the message and kind of header expected; the second holds near misses that must be refused. The
 * third feeds whole job log entries to LavaEntry and compares its flags and decoded text. Each
 * loop prints the row's label or line on failure, so a new case needs just a new row.
 */
#include "report/console_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The message shared by the tables. Accepted rows must give back exactly this text, so a piece of
// header or a trailing carriage return left in the result fails the comparison.
const char kPass[] =
    "pass 12 saved: 968000 blocks of 4096 bytes written in 191.2 s, read back in 92.0 s, 0 bad; run log crc 1a2b3c4d";

TEST(ConsoleLineTest, FindsTheProgramsLinesBehindEachCapturesHeader) {
  static const struct {
    const char* format;
    std::string line;
    // The short-monotonic row starts with the same bracketed time as dmesg, but the host and
    // "kernel:" behind it make it Journal, not Monotonic.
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
      {"/dev/kmsg", std::string("6,1234,12345678,-;nftest: ") + kPass, ConsolePrefix::Kmsg},
      {"/dev/kmsg, caller id", std::string("6,1234,12345678,-,caller=T12;nftest: ") + kPass, ConsolePrefix::Kmsg},
  };
  for (const auto& c : cases) {
    std::string_view message;
    ConsolePrefix prefix;
    // A fatal check, because prefix has no initial value and must not be read when the line was
    // refused.
    ASSERT_TRUE(NftestMessage(c.line, &message, &prefix)) << c.format;
    EXPECT_EQ(message, kPass) << c.format;
    EXPECT_EQ(prefix, c.prefix) << c.format;
  }
}

// Rows put foreign text before the prefix, drop the space after its colon or leave the timestamp's
// bracket open. The row with "foo[12]: kernel: " shows that finding "kernel: " somewhere in a line
// is not enough.
TEST(ConsoleLineTest, IgnoresOtherProgramsLinesThatLookLikeThePrograms) {
  static const std::string cases[] = {
      std::string("foo[12]: nftest: ") + kPass,
      std::string("xnftest: ") + kPass,
      std::string("[  12.345678] xnftest: ") + kPass,
      std::string("[  12.345678] foo[12]: nftest: ") + kPass,
      std::string("Dec 19 03:14:50 board-07 foo[12]: nftest: ") + kPass,
      std::string("Dec 19 03:14:50 board-07 foo[12]: kernel: nftest: ") + kPass,
      std::string("Dec 19 03:14:50 board-07 sh: nftest: ") + kPass,
      std::string("echo nftest: ") + kPass,
      std::string("nftest-board# nftest: ") + kPass,
      std::string("6,1234,12345678,-;foo: nftest: ") + kPass,
      std::string("nftest:") + kPass,
      std::string("[12.3 nftest: ") + kPass,
      "",
  };
  for (const std::string& line : cases) {
    std::string_view message;
    ConsolePrefix prefix;
    EXPECT_FALSE(NftestMessage(line, &message, &prefix)) << line;
  }
}

TEST(ConsoleLineTest, ReadsTheConsoleOutOfALavaJobLog) {
  static const struct {
    const char* name;
    const char* line;
    bool isEntry, isConsole, complete;
    const char* text;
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
      {"as lava-run writes it", R"({"dt": "x", "lvl": "target", "msg": "nftest: pass 1"})", true, true, true,
       "nftest: pass 1"},
      {"no entry", "[  12.3] nftest: pass 1", false, false, false, ""},
  };
  for (const auto& c : cases) {
    bool isConsole = false, complete = false;
    std::string text;
    ASSERT_EQ(LavaEntry(c.line, &isConsole, &text, &complete), c.isEntry) << c.name;
    // Where the line is no entry, just the return value is checked, not the outputs.
    if (!c.isEntry) continue;
    EXPECT_EQ(isConsole, c.isConsole) << c.name;
    EXPECT_EQ(complete, c.complete) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
}

}  // namespace
