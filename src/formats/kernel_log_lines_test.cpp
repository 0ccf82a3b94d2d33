/*
 * Tests the wording of the messages a program leaves in the kernel log, from both directions. One
 * test formats tables of figures and parses the text back, which catches any figure lost on the
 * way but not a wording changed in formatter and parser alike. Others therefore compare with
 * literal text, parsing fixed lines and formatting fixed figures. The rest cover rounding, device
 * values that hold separators or odd bytes, and damaged lines, which must come back as Unreadable.
 * The Show overloads turn a parsed struct into one string for comparison, and the small builders
 * fill in the wear part of a pass line.
 */
#include "kernel_log_lines.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Shared by the test that parses this line and the one that formats it, so both directions are
// held to the same text. The seconds stand for tenths, 191.2 s for 1912, and the crc is eight
// lower-case hex digits.
const char kPass[] =
    "pass 12 saved: 968000 blocks of 4096 bytes written in 191.2 s, read back in 92.0 s, 0 bad; run log crc 1a2b3c4d";

// Prints "-" for a part that is not known, so a known zero stays distinct: UbiWear(0, 0) shows as
// "0/0" and a temperature of zero as "0". Without that, a parser that dropped such a part could
// still pass.
std::string Show(const MediumWear& w) {
  return "life [" + w.lifeTimeA + "|" + w.lifeTimeB + "] pre-eol [" + w.preEol + "] ubi " +
         (w.ubiKnown ? std::to_string(w.maxEraseCount) + "/" + std::to_string(w.badEraseblocks) : "-") + " temp " +
         (w.temperatureKnown ? std::to_string(w.milliCelsius) : "-");
}

// Puts the whole struct in one string, so a single EXPECT_EQ compares it and a failure prints both
// sides in full. A field added to PassLine must be added here too, or the round trip will not
// notice its loss.
std::string Show(const PassLine& p) {
  return std::to_string(p.firstPass) + "-" + std::to_string(p.lastPass) + (p.saved ? " saved " : " not saved ") +
         std::to_string(p.blocks) + "x" + std::to_string(p.blockSize) + " w" + std::to_string(p.writeTenths) + " r" +
         std::to_string(p.readTenths) + " bad " + std::to_string(p.bad) + " crc " + std::to_string(p.crc) + " " +
         Show(p.wear);
}

// Brackets around the text fields keep an empty value visible and show where a value begins and
// ends, such as a stray blank left by the parser. New fields of MediumLine need adding here as
// well.
std::string Show(const MediumLine& m) {
  return std::string(MediumKindName(m.kind)) + " [" + m.device + "] [" + m.disk + "] " + std::to_string(m.sizeBytes) +
         " [" + m.fsType + "] [" + m.manfid + "] [" + m.oemid + "] [" + m.name + "] [" + m.serial + "] [" + m.date +
         "] [" + m.fwrev + "] [" + m.mtdName + "] " + std::to_string(m.mtdSizeBytes) + " " +
         std::to_string(m.eraseblockBytes);
}

// An empty string stands for a value the medium does not give, so Wear("0x00", "", "") has one
// estimate and nothing else. The UBI and temperature parts keep their defaults.
MediumWear Wear(const char* a, const char* b, const char* preEol) {
  MediumWear w;
  w.lifeTimeA = a;
  w.lifeTimeB = b;
  w.preEol = preEol;
  return w;
}
// Sets ubiKnown along with the figures, because zero is a valid erase count and a valid number of
// bad eraseblocks and cannot itself mean absent.
MediumWear UbiWear(int64_t maxEc, int64_t bad) {
  MediumWear w;
  w.ubiKnown = true;
  w.maxEraseCount = maxEc;
  w.badEraseblocks = bad;
  return w;
}
// Takes the wear by value and returns the changed copy, so it can be wrapped around Wear(),
// UbiWear() or a plain MediumWear() to combine the parts.
MediumWear Temperature(MediumWear w, int64_t milliCelsius) {
  w.temperatureKnown = true;
  w.milliCelsius = milliCelsius;
  return w;
}

// Every line the program formats parses back to the figures it was made of,
// edge values included.
TEST(KernelLogLinesTest, FormattedLinesParseBackToTheirFigures) {
  // The largest figure the int64_t fields hold. It must survive the round trip, while
  // BrokenLinesAreUnreadable checks that figures beyond the range are refused.
  const int64_t kMax = INT64_MAX;
  // The large block counts are chosen so that blocks times block size still fits in 64 bits: kMax
  // blocks of 1 byte, or kMax / 4096 blocks of 4096. The temperatures probe the decimals: -7
  // millidegrees has a sign but no whole degrees, 1020 has a zero right after the point, and 41523
  // needs three decimals. The lowest one is -kMax, as INT64_MIN has no positive counterpart. A crc
  // of 1 needs its leading zeros, since a shorter crc is refused.
  static const PassLine passLines[] = {
      {1, 1, true, 968000, 4096, 1912, 920, 0, 0x1a2b3c4du, {}},
      {13, 40, false, 27104000, 4096, 53536, 25760, 7, 0xffffffffu, {}},
      {1, 1, true, 0, 0, 0, 0, 0, 0, {}},              // statfs failed: nothing written
      {2, 2, true, 0, 4096, 3, 0, 0, 0x00000001u, {}},  // a pass that wrote nothing, in blocks
      {1, kMax, true, kMax, 1, kMax, kMax, kMax, 0x80000000u, {}},
      {kMax, kMax, false, kMax / 4096, 4096, 9, 1, kMax / 4096, 0x0badf00du, {}},
      // with the medium's wear: each part alone, all of them, edge values
      {1, 1, true, 968000, 4096, 1912, 920, 0, 0x1a2b3c4du, Wear("0x01", "0x02", "0x01")},
      {13, 40, true, 5, 4096, 1, 1, 0, 1, Wear("0x0B", "0x0B", "0x03")},
      {2, 2, true, 5, 4096, 1, 1, 0, 1, Wear("0x00", "", "")},  // one estimate, no pre-EOL
      {2, 2, true, 5, 4096, 1, 1, 0, 1, Wear("", "", "0x02")},
      {3, 3, false, 5, 2048, 1, 1, 1, 1, UbiWear(0, 0)},
      {3, 3, true, 5, 2048, 1, 1, 1, 1, UbiWear(kMax, kMax)},
      {4, 4, true, 5, 4096, 1, 1, 0, 1, Temperature(MediumWear(), 41500)},
      {4, 4, true, 5, 4096, 1, 1, 0, 1, Temperature(MediumWear(), 0)},
      {4, 4, true, 5, 4096, 1, 1, 0, 1, Temperature(MediumWear(), -3250)},
      {4, 4, true, 5, 4096, 1, 1, 0, 1, Temperature(MediumWear(), -7)},
      {4, 4, true, 5, 4096, 1, 1, 0, 1, Temperature(MediumWear(), 41523)},
      {4, 4, true, 5, 4096, 1, 1, 0, 1, Temperature(MediumWear(), 1020)},
      {4, 4, true, 5, 4096, 1, 1, 0, 1, Temperature(MediumWear(), kMax)},
      {4, 4, true, 5, 4096, 1, 1, 0, 1, Temperature(MediumWear(), -kMax)},
      {5, 9, true, 5, 4096, 1, 1, 0, 1, Temperature(Wear("0x0A", "0x01", "0x01"), 85000)},
      {5, 9, true, 5, 4096, 1, 1, 0, 1, Temperature(UbiWear(7, 1), 38000)},
  };
  // The kind is asserted first because the other fields mean nothing if the line was not
  // recognised. The assertion leaves the test at once, so later tables are not reached; the
  // streamed text shows which line failed.
  for (const PassLine& p : passLines) {
    const std::string text = FormatPassLine(p);
    const KernelLogMessage m = ParseKernelLogMessage(text);
    ASSERT_EQ(m.kind, KernelLogMessage::Kind::PassLine) << text;
    EXPECT_EQ(Show(m.passLine), Show(p)) << text;
  }

  // A held count of 0 with crc 0 is not the same as heldKnown being false, where the line says
  // nothing of what was held. The last path contains ", filling " itself, so the parser cannot
  // simply split at the first place where that separator occurs.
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

  // Fills the fields common to the cases below and leaves the rest at their defaults. An empty
  // string or a size of 0 stands for a field that is not known, and must come back as such.
  const auto medium = [](MediumLine::Kind kind, const char* device, const char* disk, int64_t size, const char* fs) {
    MediumLine m;
    m.kind = kind;
    m.device = device;
    m.disk = disk;
    m.sizeBytes = size;
    m.fsType = fs;
    return m;
  };
  // A card with all its identity fields set, as opposed to the next one, where some are missing
  // between others that are present.
  MediumLine sd = medium(MediumLine::Kind::Sd, "mmcblk0p1", "mmcblk0", 67108864, "ext4");
  sd.manfid = "0x0000aa";
  sd.oemid = "0x5859";
  sd.name = "QEMU!";
  sd.serial = "0xdeadbeef";
  sd.date = "02/2006";
  sd.fwrev = "0x0";
  MediumLine emmc = medium(MediumLine::Kind::Mmc, "mmcblk1", "mmcblk1", kMax, "f2fs");
  emmc.manfid = "0x000015";
  emmc.name = "8GTF4R";  // the rest absent
  MediumLine ubi = medium(MediumLine::Kind::Ubi, "ubi0_0", "ubi0", 12570624, "ubifs");
  ubi.mtdName = "NAND simulator partition 0";
  ubi.mtdSizeBytes = 16777216;
  ubi.eraseblockBytes = 16384;
  // Has an eraseblock size but no size, file system, MTD name or MTD size, so the parser may not
  // expect the MTD fields to come as a group.
  MediumLine mtdOnly = medium(MediumLine::Kind::Ubi, "ubi1_3", "ubi1", 0, "");
  mtdOnly.eraseblockBytes = kMax;
  const MediumLine mediums[] = {
      sd,
      emmc,
      ubi,
      mtdOnly,
      medium(MediumLine::Kind::Other, "vda", "vda", 1, "ext2/ext3/ext4"),
      medium(MediumLine::Kind::Unknown, "", "", 0, "tmpfs"),
      medium(MediumLine::Kind::Unknown, "", "", 0, ""),
  };
  for (const MediumLine& d : mediums) {
    const std::string text = FormatMediumLine(d);
    const KernelLogMessage m = ParseKernelLogMessage(text);
    ASSERT_EQ(m.kind, KernelLogMessage::Kind::Medium) << text;
    EXPECT_EQ(Show(m.medium), Show(d)) << text;
  }

  // The reasons hold characters the line itself uses: a colon, a semicolon and parentheses. The
  // reason "(nested) parentheses" must not end at its first closing parenthesis. An empty reason
  // must come back empty.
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

  // The path "/a (b).ini" contains the same " (" that comes before the reason, so taking the first
  // one as the separator would cut the path short.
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

  // This line carries nothing but the path, so one case is enough.
  const KernelLogMessage again = ParseKernelLogMessage(FormatSavedAgainLine("/qzAppSU.ini"));
  ASSERT_EQ(again.kind, KernelLogMessage::Kind::SavedAgain);
  EXPECT_EQ(again.savedAgainPath, "/qzAppSU.ini");
}

// Negative times count as 0 and huge ones stop at a limit, INT64_MAX rounded down to a multiple of
// ten, which is a whole number of seconds. The value 1.25 lies exactly between two tenths and goes
// to the even one, 12, so plain rounding half up would fail here.
TEST(KernelLogLinesTest, SecondsRoundToTheTenthsALineCarries) {
  static const struct {
    double seconds;
    int64_t tenths;
  } cases[] = {{0, 0}, {-1, 0}, {0.04, 0}, {0.06, 1}, {1.25, 12}, {1.35, 14}, {191.24, 1912}, {1e30, INT64_MAX / 10 * 10}};
  for (const auto& c : cases) EXPECT_EQ(TenthsOf(c.seconds), c.tenths) << c.seconds;
}

// Feeds in literal text rather than the formatter's output. Changing the wording on both sides
// would still pass the round trip but would fail here, and lines already in a log would no longer
// be read.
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

  // Covers the plural form with a range of passes. Both ends count, so 13-40 is 40 - 13 + 1 = 28
  // passes. The read time "2576 s" has no decimal and must still give 25760 tenths.
  m = ParseKernelLogMessage(
      "passes 13-40 not saved: 27104000 blocks of 4096 bytes written in 5353.6 s, read back in 2576 s, 7 bad; run log "
      "crc ffffffff");
  ASSERT_EQ(m.kind, KernelLogMessage::Kind::PassLine);
  EXPECT_EQ(m.passLine.firstPass, 13);
  EXPECT_EQ(m.passLine.lastPass, 40);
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

  // The wording after the pass number selects the kind: "err", "read err" or "exception". The
  // exception line has no parentheses at all, which gives an empty reason rather than an
  // unreadable line.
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

// Pins the exact text the formatter writes: the order of the fields, their labels and units, and
// that absent fields leave no trace.
TEST(KernelLogLinesTest, TheMediumAndItsWearAsTheLinesSpellThem) {
  MediumLine sd;
  sd.kind = MediumLine::Kind::Sd;
  sd.device = "mmcblk0p1";
  sd.disk = "mmcblk0";
  sd.sizeBytes = 67108864;
  sd.fsType = "ext4";
  sd.manfid = "0x0000aa";
  sd.oemid = "0x5859";
  sd.name = "QEMU!";
  sd.serial = "0xdeadbeef";
  sd.date = "02/2006";
  sd.fwrev = "0x0";
  EXPECT_EQ(FormatMediumLine(sd),
            "medium SD; device mmcblk0p1; disk mmcblk0; size 67108864 bytes; fs ext4; manfid 0x0000aa; oemid 0x5859; "
            "name QEMU!; serial 0xdeadbeef; date 02/2006; fwrev 0x0");
  MediumLine ubi;
  ubi.kind = MediumLine::Kind::Ubi;
  ubi.device = "ubi0_0";
  ubi.disk = "ubi0";
  ubi.sizeBytes = 12570624;
  ubi.fsType = "ubifs";
  ubi.mtdName = "NAND simulator partition 0";
  ubi.mtdSizeBytes = 16777216;
  ubi.eraseblockBytes = 16384;
  EXPECT_EQ(FormatMediumLine(ubi),
            "medium UBI; device ubi0_0; disk ubi0; size 12570624 bytes; fs ubifs; mtd name NAND simulator partition 0; "
            "mtd size 16777216 bytes; eraseblock 16384 bytes");
  // Only the file system is set, so the default kind must be the unknown one, and the device, disk
  // and size must be left out rather than written as empty or 0.
  MediumLine tmpfs;
  tmpfs.fsType = "tmpfs";
  EXPECT_EQ(FormatMediumLine(tmpfs), "medium unknown; fs tmpfs");

  // Wear follows the crc as further fields, each led by "; ". Millidegrees are written without
  // trailing zeros, so 41500 becomes 41.5 and, below, -3250 becomes -3.25.
  PassLine p{12, 12, true, 968000, 4096, 1912, 920, 0, 0x1a2b3c4du, Temperature(Wear("0x01", "0x02", "0x01"), 41500)};
  EXPECT_EQ(FormatPassLine(p), std::string(kPass) + "; life time 0x01 0x02; pre-eol 0x01; temp 41.5 C");
  p.wear = Temperature(UbiWear(7, 0), -3250);
  EXPECT_EQ(FormatPassLine(p), std::string(kPass) + "; ubi max ec 7, bad peb 0; temp -3.25 C");
  p.wear = MediumWear();
  EXPECT_EQ(FormatPassLine(p), kPass);  // without wear, the line as it always was
}

// A value from sysfs or mountinfo is written so that it cannot end its
// field or the line, nor be escaped by /dev/kmsg: what comes back is what
// was written, odd bytes as '?'.
TEST(KernelLogLinesTest, OddValuesCannotBreakTheirLine) {
  static const struct {
    const char* raw;
    const char* text;  // as a text field writes it
    const char* word;  // as a word (device, disk, fs, the wear's values)
  } cases[] = {
      {"QEMU!\n", "QEMU!", "QEMU!"},
      {"  8GTF4R \n", "8GTF4R", "8GTF4R"},
      {"a; size 1 bytes", "a? size 1 bytes", "a??size?1?bytes"},
      {"a, b", "a? b", "a??b"},
      {"tab\there\rcr", "tab?here?cr", "tab?here?cr"},
      {"back\\slash", "back?slash", "back?slash"},
      {"\xff\xfeutf\xc3\xa9", "??utf??", "??utf??"},
      {"\x7f", "?", "?"},
      {"   ", "", ""},  // blank: the field is left out
  };
  for (const auto& c : cases) {
    MediumLine d;
    d.kind = MediumLine::Kind::Mmc;
    // The same raw value goes into two text fields and one word field, so one line checks both
    // rules.
    d.name = c.raw;
    d.device = c.raw;
    d.mtdName = c.raw;
    PassLine p{1, 1, true, 1, 4096, 1, 1, 0, 1, Wear(c.raw, c.raw, c.raw)};
    const KernelLogMessage m = ParseKernelLogMessage(FormatMediumLine(d));
    ASSERT_EQ(m.kind, KernelLogMessage::Kind::Medium) << FormatMediumLine(d);
    EXPECT_EQ(m.medium.name, c.text) << FormatMediumLine(d);
    EXPECT_EQ(m.medium.mtdName, c.text) << FormatMediumLine(d);
    EXPECT_EQ(m.medium.device, c.word) << FormatMediumLine(d);
    // The size was never set, so it must stay 0. Were the semicolon in "a; size 1 bytes" written
    // as it is, the rest of the value would be read as a size field of its own.
    EXPECT_EQ(m.medium.sizeBytes, 0) << FormatMediumLine(d);
    const KernelLogMessage w = ParseKernelLogMessage(FormatPassLine(p));
    ASSERT_EQ(w.kind, KernelLogMessage::Kind::PassLine) << FormatPassLine(p);
    // In the blank case the wear values are all left out, and the pass line must still parse, with
    // empty values.
    EXPECT_EQ(w.passLine.wear.lifeTimeA, c.word) << FormatPassLine(p);
    EXPECT_EQ(w.passLine.wear.lifeTimeB, *c.word ? c.word : "") << FormatPassLine(p);
    EXPECT_EQ(w.passLine.wear.preEol, c.word) << FormatPassLine(p);
  }
  // A long value is cut, its line kept short.
  MediumLine d;
  // The length must stay above kMaxValueBytes for this to test the cut. All bytes are alike, so
  // only the length that is kept is checked, not which end is dropped.
  d.name = std::string(500, 'x');
  const KernelLogMessage m = ParseKernelLogMessage(FormatMediumLine(d));
  ASSERT_EQ(m.kind, KernelLogMessage::Kind::Medium);
  EXPECT_EQ(m.medium.name, std::string(kMaxValueBytes, 'x'));
}

// A damaged line must be refused as a whole instead of yielding the figures that could still be
// read, since a wrong count would look like a real one.
TEST(KernelLogLinesTest, BrokenLinesAreUnreadable) {
  // The figures that are too large sit near the limit of 64 bits: 922337203685477580.8 s is one
  // tenth more than INT64_MAX, and 9223372036854776 C exceeds it by 193 once in millidegrees. The
  // block count of 9223372036854775807 fits by itself, but not when multiplied by 4096. Where wear
  // is garbled, the pass part before it is valid, so a parser that ignored a bad tail would fail.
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
      // garbled wear
      "pass 1 saved: 1 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log crc 1a2b3c4d; ",
      "pass 1 saved: 1 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log crc 1a2b3c4d;life time "
      "0x01 0x02",
      "pass 1 saved: 1 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log crc 1a2b3c4d; life "
      "time 0x01 0x02 0x03",
      "pass 1 saved: 1 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log crc 1a2b3c4d; ubi max "
      "ec 7",
      "pass 1 saved: 1 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log crc 1a2b3c4d; ubi max "
      "ec -7, bad peb 0",
      "pass 1 saved: 1 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log crc 1a2b3c4d; temp 41",
      "pass 1 saved: 1 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log crc 1a2b3c4d; temp "
      "41.5234 C",
      "pass 1 saved: 1 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log crc 1a2b3c4d; temp "
      "41. C",
      "pass 1 saved: 1 blocks of 4096 bytes written in 1.0 s, read back in 1.0 s, 0 bad; run log crc 1a2b3c4d; temp "
      "9223372036854776 C",
      // garbled medium lines
      "medium",
      "medium eMMC; device mmcblk0",
      "medium SD; size 64 MiB",
      "medium SD; size -1 bytes",
      "medium SD; device mmc blk0",
      "medium SD;; fs ext4",
  };
  // EXPECT rather than ASSERT, so one run reports each line that was wrongly accepted.
  for (const char* line : cases) EXPECT_EQ(ParseKernelLogMessage(line).kind, KernelLogMessage::Kind::Unreadable) << line;
}

}  // namespace
