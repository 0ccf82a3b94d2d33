/*
 * Checks the kernel log messages in both directions. Tables of structs, with extreme values among
 * them, are formatted, parsed and compared field by field, which shows that the two sides agree
 * but not what the text says. Lines written out by hand therefore pin the wording, older forms
 * included, and a list of damaged lines must come back as Unreadable. A kind is checked with
 * ASSERT_EQ before its fields are compared, since the fields mean nothing under another kind.
 */
#include "kernel_log_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Spelled out rather than built from the shared constants, so that a change of wording fails here
// even though the round trip would still pass.
const char kPass[] =
    "pass 12 saved: 968000 blocks of 4096 bytes written in 191.2 s, read back in 92.0 s, 0 bad; run log crc 1a2b3c4d";

// Folds a pass line into one string, so that a single comparison covers its figures and a failure
// prints them together. The last field, given as {} in the table below, is not shown and so not
// compared.
std::string Show(const PassLine& p) {
  return std::to_string(p.firstPass) + "-" + std::to_string(p.lastPass) + (p.saved ? " saved " : " not saved ") +
         std::to_string(p.blocks) + "x" + std::to_string(p.blockSize) + " w" + std::to_string(p.writeTenths) + " r" +
         std::to_string(p.readTenths) + " bad " + std::to_string(p.bad) + " crc " + std::to_string(p.crc);
}

// Every line the program formats parses back to the figures it was made of,
// edge values included.
TEST(KernelLogLinesTest, FormattedLinesParseBackToTheirFigures) {
  const int64_t kMax = INT64_MAX;
  // The second row is the first one's figures over 28 passes, 13 to 40: 28 * 968000 = 27104000
  // blocks and 28 * 1912 = 53536 tenths. The last two rows stand at the edge of the parser's
  // overflow check: kMax blocks of 1 byte make exactly INT64_MAX, and kMax / 4096 blocks of 4096
  // make 9223372036854771712, which also fits.
  static const PassLine passLines[] = {
      {1, 1, true, 968000, 4096, 1912, 920, 0, 0x1a2b3c4du, {}},
      {13, 40, false, 27104000, 4096, 53536, 25760, 7, 0xffffffffu, {}},
      {1, 1, true, 0, 0, 0, 0, 0, 0, {}},              // statfs failed: nothing written
      {2, 2, true, 0, 4096, 3, 0, 0, 0x00000001u, {}},  // a pass that wrote nothing, in blocks
      {1, kMax, true, kMax, 1, kMax, kMax, kMax, 0x80000000u, {}},
      {kMax, kMax, false, kMax / 4096, 4096, 9, 1, kMax / 4096, 0x0badf00du, {}},
  };
  for (const PassLine& p : passLines) {
    const std::string text = FormatPassLine(p);
    const KernelLogMessage m = ParseKernelLogMessage(text);
    ASSERT_EQ(m.kind, KernelLogMessage::Kind::PassLine) << text;
    EXPECT_EQ(Show(m.passLine), Show(p)) << text;
  }

  // A row with heldKnown false needs 0 for the count and the crc: neither is written to the line,
  // so the parsed struct has only its defaults to compare. The last row's path contains ", filling
  // " itself and its crc needs padding with zeros.
  static const StartLine starts[] = {
      {"/qzAppSU.ini", "/", true, 57, 0x1a2b3c4du},
      {"/qzAppSU.ini", "/", true, 0, 0},
      {"/qzAppSU.ini", "/", true, kMax, 0xffffffffu},
      {"/qzAppSU.ini", "/", false, 0, 0},  // an older program's line
      {"/data/a, filling b.ini", "/mnt/x", true, 3, 5},
  };
  for (const StartLine& s : starts) {
    const std::string text = FormatStartLine(s);
    const KernelLogMessage m = ParseKernelLogMessage(text);
    ASSERT_EQ(m.kind, KernelLogMessage::Kind::Started) << text;
    EXPECT_EQ(m.started.runLogPath, s.runLogPath) << text;
    EXPECT_EQ(m.started.filling, s.filling) << text;
    EXPECT_EQ(m.started.heldKnown, s.heldKnown) << text;
    EXPECT_EQ(m.started.heldPasses, s.heldPasses) << text;
    EXPECT_EQ(m.started.heldCrc, s.heldCrc) << text;
  }

  // The reasons try the parentheses: one has ": " and "; " inside, the empty one must leave no
  // parentheses in the line, and the last opens with its own, giving " ((nested) parentheses)".
  static const FailureLine failures[] = {
      {1, FailureKind::ShortWrite, 25517, "No space left on device"},
      {3, FailureKind::ReadBack, 368, "data differs; the write of block 400 was refused: Input/output error"},
      {9, FailureKind::Exception, 0, ""},
      {kMax, FailureKind::ShortWrite, kMax, "(nested) parentheses"},
  };
  for (const FailureLine& f : failures) {
    const std::string text = FormatFailureLine(f);
    const KernelLogMessage m = ParseKernelLogMessage(text);
    ASSERT_EQ(m.kind, KernelLogMessage::Kind::Failure) << text;
    EXPECT_EQ(m.failure.pass, f.pass) << text;
    EXPECT_EQ(m.failure.kind, f.kind) << text;
    EXPECT_EQ(m.failure.block, f.block) << text;
    EXPECT_EQ(m.failure.reason, f.reason) << text;
  }

  // The second path has " (" in it, which the parser must not take for the start of the reason.
  static const SaveRefusedLine refused[] = {
      {"/qzAppSU.ini", "Read-only file system", 3},
      {"/a (b).ini", "No space left on device", kMax},
      {"/qzAppSU.ini", "Input/output error", 0},
  };
  for (const SaveRefusedLine& r : refused) {
    const std::string text = FormatSaveRefusedLine(r);
    const KernelLogMessage m = ParseKernelLogMessage(text);
    ASSERT_EQ(m.kind, KernelLogMessage::Kind::SaveRefused) << text;
    EXPECT_EQ(m.saveRefused.path, r.path) << text;
    EXPECT_EQ(m.saveRefused.reason, r.reason) << text;
    EXPECT_EQ(m.saveRefused.waiting, r.waiting) << text;
  }

  const KernelLogMessage again = ParseKernelLogMessage(FormatSavedAgainLine("/qzAppSU.ini"));
  ASSERT_EQ(again.kind, KernelLogMessage::Kind::SavedAgain);
  EXPECT_EQ(again.savedAgainPath, "/qzAppSU.ini");
}

TEST(KernelLogLinesTest, SecondsRoundToTheTenthsALineCarries) {
  static const struct {
    double seconds;
    // Times of zero or less give 0. The halves go to the even tenth: 1.25 s is 12.5 tenths and
    // becomes 12, 1.35 s is 13.5 and becomes 14. The last case is far beyond int64_t and must stop
    // at the cap instead of overflowing.
    int64_t tenths;
  } cases[] = {{0, 0}, {-1, 0}, {0.04, 0}, {0.06, 1}, {1.25, 12}, {1.35, 14}, {191.24, 1912}, {1e30, INT64_MAX / 10 * 10}};
  for (const auto& c : cases) EXPECT_EQ(TenthsOf(c.seconds), c.tenths) << c.seconds;
}

TEST(KernelLogLinesTest, ParsesEachLineOfTheProgram) {
  KernelLogMessage m = ParseKernelLogMessage(kPass);
  ASSERT_EQ(m.kind, KernelLogMessage::Kind::PassLine);
  EXPECT_EQ(m.passLine.firstPass, 12);
  EXPECT_EQ(m.passLine.lastPass, 12);
  EXPECT_TRUE(m.passLine.saved);
  EXPECT_EQ(m.passLine.blocks, 968000);
  EXPECT_EQ(m.passLine.blockSize, 4096);
  EXPECT_EQ(m.passLine.writeTenths, 1912);
  EXPECT_EQ(m.passLine.readTenths, 920);
  EXPECT_EQ(m.passLine.bad, 0);
  EXPECT_EQ(m.passLine.crc, 0x1a2b3c4du);

  // The read time has no decimal here, a form the formatter does not write but the parser takes:
  // "2576" must give 25760 tenths.
  m = ParseKernelLogMessage(
      "passes 13-40 not saved: 27104000 blocks of 4096 bytes written in 5353.6 s, read back in 2576 s, 7 bad; run log "
      "crc ffffffff");
  ASSERT_EQ(m.kind, KernelLogMessage::Kind::PassLine);
  EXPECT_EQ(m.passLine.firstPass, 13);
  EXPECT_EQ(m.passLine.lastPass, 40);
  // Both ends count: 40 - 13 + 1.
  EXPECT_EQ(m.passLine.Passes(), 28);
  EXPECT_FALSE(m.passLine.saved);
  EXPECT_EQ(m.passLine.readTenths, 25760);
  EXPECT_EQ(m.passLine.bad, 7);
  EXPECT_EQ(m.passLine.crc, 0xffffffffu);

  m = ParseKernelLogMessage("started: run log in /qzAppSU.ini, filling /; the run log held 57 passes (crc 1a2b3c4d)");
  ASSERT_EQ(m.kind, KernelLogMessage::Kind::Started);
  EXPECT_EQ(m.started.runLogPath, "/qzAppSU.ini");
  EXPECT_EQ(m.started.filling, "/");
  EXPECT_TRUE(m.started.heldKnown);
  EXPECT_EQ(m.started.heldPasses, 57);
  EXPECT_EQ(m.started.heldCrc, 0x1a2b3c4du);

  // The start line of a program that did not yet say what it loaded.
  m = ParseKernelLogMessage("started: run log in /qzAppSU.ini, filling /");
  ASSERT_EQ(m.kind, KernelLogMessage::Kind::Started);
  EXPECT_FALSE(m.started.heldKnown);

  // Literal texts for the three kinds, the last without a reason, so that the line ends at the
  // block number.
  static const struct {
    const char* line;
    FailureKind kind;
    int64_t pass, block;
    const char* reason;
  } failures[] = {
      {"pass 5: NF test err: 25517 (No space left on device)", FailureKind::ShortWrite, 5, 25517,
       "No space left on device"},
      {"pass 3: NF test read err: 368 (data differs)", FailureKind::ReadBack, 3, 368, "data differs"},
      {"pass 9: NF test exception: 0", FailureKind::Exception, 9, 0, ""},
  };
  for (const auto& f : failures) {
    m = ParseKernelLogMessage(f.line);
    ASSERT_EQ(m.kind, KernelLogMessage::Kind::Failure) << f.line;
    EXPECT_EQ(m.failure.kind, f.kind) << f.line;
    EXPECT_EQ(m.failure.pass, f.pass) << f.line;
    EXPECT_EQ(m.failure.block, f.block) << f.line;
    EXPECT_EQ(m.failure.reason, f.reason) << f.line;
  }
  EXPECT_EQ(ParseKernelLogMessage("the run log cannot be saved to /qzAppSU.ini (Read-only file system); 3 entries wait "
                               "in memory")
                .kind,
            KernelLogMessage::Kind::SaveRefused);
  EXPECT_EQ(ParseKernelLogMessage("the run log is saved again to /qzAppSU.ini").kind, KernelLogMessage::Kind::SavedAgain);
}

// Each line is close to a valid one, "hello" apart, and falls to a particular check. The product
// of 9223372036854775807 and 4096 overflows although each number fits; 922337203685477580.8 s is
// one tenth past INT64_MAX; "pass -1" fails because only digits are read; the ninth crc digit is
// left over where the line should end. When adding a case, break one thing only, or another check
// may hide the one meant.
TEST(KernelLogLinesTest, BrokenLinesAreUnreadable) {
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
  // The kind alone is compared, with EXPECT_EQ, so that one wrongly accepted line does not keep
  // the rest from being tried.
  for (const char* line : cases) EXPECT_EQ(ParseKernelLogMessage(line).kind, KernelLogMessage::Kind::Unreadable) << line;
}

}  // namespace
