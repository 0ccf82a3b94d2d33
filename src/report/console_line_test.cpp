#include "report/console_line.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const char kPass[] =
    "pass 12 saved: 968000 blocks of 4096 bytes written in 191.2 s, read back in 92.0 s, 0 bad; run log crc 1a2b3c4d";

TEST(ConsoleLineTest, FindsTheProgramsLinesBehindEachCapturesHeader) {
  static const struct {
    const char* format;
    std::string line;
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
    ASSERT_TRUE(NftestMessage(c.line, &message, &prefix)) << c.format;
    EXPECT_EQ(message, kPass) << c.format;
    EXPECT_EQ(prefix, c.prefix) << c.format;
  }
}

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

TEST(ConsoleLineTest, ParsesEachLineOfTheProgram) {
  ConsoleMessage m = ParseNftestMessage(kPass);
  ASSERT_EQ(m.kind, ConsoleMessage::Kind::PassLine);
  EXPECT_EQ(m.passLine.firstPass, 12);
  EXPECT_EQ(m.passLine.lastPass, 12);
  EXPECT_TRUE(m.passLine.saved);
  EXPECT_EQ(m.passLine.blocks, 968000);
  EXPECT_EQ(m.passLine.blockSize, 4096);
  EXPECT_EQ(m.passLine.writeTenths, 1912);
  EXPECT_EQ(m.passLine.readTenths, 920);
  EXPECT_EQ(m.passLine.bad, 0);
  EXPECT_EQ(m.passLine.crc, 0x1a2b3c4du);

  m = ParseNftestMessage(
      "passes 13-40 not saved: 27104000 blocks of 4096 bytes written in 5353.6 s, read back in 2576 s, 7 bad; run log "
      "crc ffffffff");
  ASSERT_EQ(m.kind, ConsoleMessage::Kind::PassLine);
  EXPECT_EQ(m.passLine.firstPass, 13);
  EXPECT_EQ(m.passLine.lastPass, 40);
  EXPECT_EQ(m.passLine.Passes(), 28);
  EXPECT_FALSE(m.passLine.saved);
  EXPECT_EQ(m.passLine.readTenths, 25760);
  EXPECT_EQ(m.passLine.bad, 7);
  EXPECT_EQ(m.passLine.crc, 0xffffffffu);

  m = ParseNftestMessage("started: run log in /qzAppSU.ini, filling /; the run log held 57 passes (crc 1a2b3c4d)");
  ASSERT_EQ(m.kind, ConsoleMessage::Kind::Started);
  EXPECT_EQ(m.runLogPath, "/qzAppSU.ini");
  EXPECT_EQ(m.filling, "/");
  EXPECT_TRUE(m.heldKnown);
  EXPECT_EQ(m.heldPasses, 57);
  EXPECT_EQ(m.heldCrc, 0x1a2b3c4du);

  // The start line of a program that did not yet say what it loaded.
  m = ParseNftestMessage("started: run log in /qzAppSU.ini, filling /");
  ASSERT_EQ(m.kind, ConsoleMessage::Kind::Started);
  EXPECT_FALSE(m.heldKnown);

  static const struct {
    const char* line;
    ConsoleFailure::Kind kind;
    int64_t pass, block;
    const char* reason;
  } failures[] = {
      {"pass 5: NF test err: 25517 (No space left on device)", ConsoleFailure::Kind::Err, 5, 25517,
       "No space left on device"},
      {"pass 3: NF test read err: 368 (data differs)", ConsoleFailure::Kind::ReadErr, 3, 368, "data differs"},
      {"pass 9: NF test exception: 0", ConsoleFailure::Kind::Exception, 9, 0, ""},
  };
  for (const auto& f : failures) {
    m = ParseNftestMessage(f.line);
    ASSERT_EQ(m.kind, ConsoleMessage::Kind::Failure) << f.line;
    EXPECT_EQ(m.failure.kind, f.kind) << f.line;
    EXPECT_EQ(m.failure.pass, f.pass) << f.line;
    EXPECT_EQ(m.failure.block, f.block) << f.line;
    EXPECT_EQ(m.failure.reason, f.reason) << f.line;
  }
  EXPECT_EQ(ParseNftestMessage("the run log cannot be saved to /qzAppSU.ini (Read-only file system); 3 entries wait "
                               "in memory")
                .kind,
            ConsoleMessage::Kind::SaveRefused);
  EXPECT_EQ(ParseNftestMessage("the run log is saved again to /qzAppSU.ini").kind, ConsoleMessage::Kind::SavedAgain);
}

TEST(ConsoleLineTest, BrokenLinesAreUnreadable) {
  static const char* const cases[] = {
      // cut short
      "pass 12 saved: 968000 blocks of 4096 bytes written in 191.2 s, read back in 92.0 s, 0 bad; run log crc 1a2b",
      "pass 12 saved: 968000 blocks of 40",
      "pass 1",
      "started: run log in /qzAppSU.ini, filling /; the run log held 57 passes (crc 1a2b",
      "started: run log in /qzAppSU.ini",
      // numbers too large: a count, the bytes of a pass, seconds
      "pass 99999999999999999999 saved: 1 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log "
      "crc 1a2b3c4d",
      "pass 1 saved: 9223372036854775807 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log "
      "crc 1a2b3c4d",
      "pass 1 saved: 1 blocks of 4096 bytes written in 922337203685477580.8 s, read back in 1.0 s, 0 bad; run log "
      "crc 1a2b3c4d",
      "pass 5: NF test err: 99999999999999999999 (No space left on device)",
      // no such passes
      "passes 40-13 saved: 1 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log crc 1a2b3c4d",
      "pass 0 saved: 1 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log crc 1a2b3c4d",
      // garbled: upper-case crc, a sign, binary bytes, something after the end
      "pass 1 saved: 1 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log crc 1A2B3C4D",
      "pass -1 saved: 1 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log crc 1a2b3c4d",
      "pass 1 saved: 1 blocks of 4\xff\x96 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log crc 1a2b3c4d",
      "pass 1 saved: 1 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log crc 1a2b3c4d0",
      "pass 5: NF test err: 25517 (No space",
      "pass 5: NF test oops: 25517",
      "hello",
  };
  for (const char* line : cases) EXPECT_EQ(ParseNftestMessage(line).kind, ConsoleMessage::Kind::Unreadable) << line;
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
    if (!c.isEntry) continue;
    EXPECT_EQ(isConsole, c.isConsole) << c.name;
    EXPECT_EQ(complete, c.complete) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
}

}  // namespace
