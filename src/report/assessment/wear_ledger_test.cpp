#include "wear_ledger.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr int64_t kGB = 1000000000;

// A saved pass line of passes first..last, 1 GB a pass (1000 blocks of
// 10^6 bytes), written in 50 s and read back in 50 s a pass, with `wear`.
ConsolePassLine Line(int64_t first, int64_t last, const MediumWear& wear = {}, int64_t bad = 0) {
  ConsolePassLine l;
  l.firstPass = first;
  l.lastPass = last;
  l.saved = true;
  l.blockSize = 1000000;
  l.blocks = 1000 * l.Passes();
  l.writeTenths = l.readTenths = 500 * l.Passes();
  l.bad = bad;
  l.wear = wear;
  return l;
}

MediumWear Emmc(const char* a, const char* b, const char* preEol) {
  MediumWear m;
  m.lifeTimeA = a;
  m.lifeTimeB = b;
  m.preEol = preEol;
  return m;
}

// One seen start on a medium of `size` bytes (0: no medium line) with `lines`.
ConsoleCapture Capture(const std::vector<ConsolePassLine>& lines, int64_t size = 8 * kGB) {
  ConsoleCapture c;
  c.readable = true;
  c.starts.emplace_back();
  c.starts.back().seen = true;
  c.starts.back().mediumKnown = size > 0;
  c.starts.back().medium.kind = MediumLine::Kind::Mmc;
  c.starts.back().medium.sizeBytes = size;
  c.starts.back().passLines = lines;
  return c;
}

std::string Hex(int v) {
  char buffer[8];
  snprintf(buffer, sizeof buffer, "0x%02x", v);
  return buffer;
}

TEST(WearLedgerTest, Fields) {
  static const struct {
    const char* field;
    int step, level;
  } cases[] = {
      {"0x01", 1, 1}, {"0x03", 3, 3}, {"0x0A", 10, 0}, {"0x0a", 10, 0}, {"0x0B", 11, 0}, {"0x0b", 11, 0},
      {"0x1", 1, 1},  {"0x00", 0, 0}, {"0x0C", 0, 0},  {"0x04", 4, 0},  {"", 0, 0},      {"1", 0, 0},
      {"0x", 0, 0},   {"0x001", 0, 0}, {"0xg1", 0, 0}, {"01", 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LifeStepOf(c.field), c.step) << c.field;
    EXPECT_EQ(PreEolLevelOf(c.field), c.level) << c.field;
  }
}

// Type A moves up a step every 4 passes from 0x01 (passes 1-3: 0x01, 4-7:
// 0x02, 8-10: 0x03); B stays at 0x01; pre-EOL turns to warning at pass 9.
// Step 0x02 came at pass 4 (4 GB), 0x03 at pass 8 (8 GB): 4 GB and 4
// passes per 10%, half the 8 GB medium. From 0x03 (20% used) to 0x0B
// (100%) are 8 more steps: 8 GB + 8 * 4 GB = 40 GB and 8 + 8 * 4 = 40
// passes from the capture's start. The run wrote 1 GB per 100 s of
// writing and reading back, 864 GB a day: 30 GB left take 30/864 days.
TEST(WearLedgerTest, LifeStepsRatePerTenthAndTheEnd) {
  std::vector<ConsolePassLine> lines;
  for (int p = 1; p <= 10; ++p) lines.push_back(Line(p, p, Emmc(Hex(1 + p / 4).c_str(), "0x01", p >= 9 ? "0x02" : "0x01")));
  const WearLedger w = LedgerOf(Capture(lines));
  EXPECT_TRUE(w.wearReported);
  EXPECT_EQ(w.bytesWritten, 10 * kGB);
  EXPECT_DOUBLE_EQ(w.fullWrites, 1.25);
  ASSERT_TRUE(w.rateKnown);
  EXPECT_DOUBLE_EQ(w.bytesPerDay, 864.0 * kGB);

  const LifeEstimate& a = w.lifeA;
  EXPECT_EQ(a.first, 1);
  EXPECT_EQ(a.last, 3);
  EXPECT_TRUE(a.steps[1].seen);
  EXPECT_FALSE(a.steps[1].crossed) << "the first line's step came before the capture";
  EXPECT_EQ(a.steps[1].pass, 1);
  const struct {
    int step;
    int64_t pass;
  } crossed[] = {{2, 4}, {3, 8}};
  for (const auto& c : crossed) {
    const WearStep& s = a.steps[c.step];
    EXPECT_TRUE(s.seen && s.crossed) << c.step;
    EXPECT_EQ(s.pass, c.pass) << c.step;
    EXPECT_EQ(s.passes, c.pass) << c.step;
    EXPECT_EQ(s.bytesWritten, c.pass * kGB) << c.step;
  }
  for (int k = 4; k <= kLifeSteps; ++k) EXPECT_FALSE(a.steps[k].seen) << k;
  ASSERT_TRUE(a.perTenthKnown);
  EXPECT_DOUBLE_EQ(a.bytesPerTenth, 4.0 * kGB);
  EXPECT_DOUBLE_EQ(a.passesPerTenth, 4);
  EXPECT_DOUBLE_EQ(a.fullWritesPerTenth, 0.5);
  ASSERT_TRUE(a.endKnown);
  EXPECT_FALSE(a.endReached);
  EXPECT_EQ(a.bytesToEnd, 40 * kGB);
  EXPECT_EQ(a.passesToEnd, 40);
  ASSERT_TRUE(a.daysKnown);
  EXPECT_NEAR(a.daysLeft, 30.0 / 864.0, 1e-12);

  EXPECT_TRUE(w.lifeB.reported);
  EXPECT_FALSE(w.lifeB.perTenthKnown) << "no step crossed";
  EXPECT_FALSE(w.lifeB.endKnown);
  EXPECT_EQ(w.life.steps[3].pass, 8) << "the higher of A and B";

  EXPECT_EQ(w.preEolLast, 2);
  EXPECT_TRUE(w.preEolWarning.seen && w.preEolWarning.crossed);
  EXPECT_EQ(w.preEolWarning.pass, 9);
  EXPECT_EQ(w.preEolWarning.bytesWritten, 9 * kGB);
  EXPECT_FALSE(w.preEolUrgent.seen);
  EXPECT_FALSE(w.worn);
}

// A line of several passes puts what it reports at its last pass, with
// the bytes of the whole line; a line that jumps steps reaches each one
// it passes over; a step that the first line shows is no crossing.
TEST(WearLedgerTest, LinesOfPassesAndJumps) {
  const WearLedger w = LedgerOf(Capture({Line(1, 1, Emmc("0x04", "0x02", "")), Line(2, 5, Emmc("0x04", "0x02", "")),
                                         Line(6, 9, Emmc("0x07", "0x02", "")), Line(10, 10)}));
  const LifeEstimate& a = w.lifeA;
  EXPECT_FALSE(a.steps[4].crossed);
  EXPECT_EQ(a.steps[4].pass, 1);
  for (int k = 5; k <= 7; ++k) {
    EXPECT_TRUE(a.steps[k].crossed) << k;
    EXPECT_EQ(a.steps[k].pass, 9) << k;
    EXPECT_EQ(a.steps[k].passes, 9) << k;
    EXPECT_EQ(a.steps[k].bytesWritten, 9 * kGB) << k;
  }
  EXPECT_FALSE(a.perTenthKnown) << "the crossed steps came at one line: less than a line per 10%";
  EXPECT_FALSE(a.endKnown);
  EXPECT_FALSE(w.preEolReported);
  EXPECT_EQ(w.bytesWritten, 10 * kGB) << "a line without wear counts its bytes";
}

TEST(WearLedgerTest, WornWhereUrgentOrPastRatedLife) {
  static const struct {
    const char* name;
    const char *a, *b, *preEol;
    bool worn;
    const char* reason;
  } cases[] = {
      {"pre-EOL urgent", "0x03", "0x03", "0x03", true, "pre-EOL urgent"},
      {"type A exceeded", "0x0B", "0x05", "0x01", true, "life time A exceeded"},
      {"type B exceeded", "0x02", "0x0b", "", true, "life time B exceeded"},
      {"both", "0x0B", "0x0B", "0x03", true, "pre-EOL urgent, life time A exceeded, life time B exceeded"},
      {"90-100% is not past it", "0x0A", "0x0A", "0x02", false, ""},
      {"warning alone", "0x01", "0x01", "0x02", false, ""},
      {"nothing reported", "", "", "", false, ""},
  };
  for (const auto& c : cases) {
    const WearLedger w = LedgerOf(Capture({Line(1, 1, Emmc("0x01", "0x01", "0x01")), Line(2, 2, Emmc(c.a, c.b, c.preEol))}));
    EXPECT_EQ(w.worn, c.worn) << c.name;
    EXPECT_EQ(w.wornReason, c.reason) << c.name;
  }
  // Past rated life: the end is where 0x0B came, not a projection.
  const WearLedger w = LedgerOf(Capture({Line(1, 1, Emmc("0x09", "", "")), Line(2, 3, Emmc("0x0A", "", "")),
                                         Line(4, 4, Emmc("0x0B", "", "0x03"))}));
  EXPECT_TRUE(w.lifeA.endReached);
  EXPECT_EQ(w.lifeA.bytesToEnd, 4 * kGB);
  EXPECT_EQ(w.lifeA.passesToEnd, 4);
  EXPECT_DOUBLE_EQ(w.lifeA.daysLeft, 0);
  EXPECT_TRUE(w.preEolUrgent.seen && w.preEolUrgent.crossed == false) << "urgent from the first line on";
  EXPECT_TRUE(w.preEolWarning.seen);
  EXPECT_EQ(w.preEolWarning.pass, 4) << "urgent implies warning";
}

// The most worn eraseblock gains 20 erases over passes 1-5: 5 a pass; the
// 4 GB between them are 2 full writes of the 2 GB volume: 10 a full write.
TEST(WearLedgerTest, UbiEraseCountsAndBadEraseblocks) {
  std::vector<ConsolePassLine> lines;
  const int64_t maxEc[] = {10, 14, 20, 25, 30}, bad[] = {0, 0, 1, 3, 2};
  for (int p = 1; p <= 5; ++p) {
    MediumWear m;
    m.ubiKnown = true;
    m.maxEraseCount = maxEc[p - 1];
    m.badEraseblocks = bad[p - 1];
    lines.push_back(Line(p, p, m));
  }
  const UbiWear u = LedgerOf(Capture(lines, 2 * kGB)).ubi;
  EXPECT_TRUE(u.reported);
  EXPECT_EQ(u.firstMaxEraseCount, 10);
  EXPECT_EQ(u.lastMaxEraseCount, 30);
  ASSERT_TRUE(u.perPassKnown);
  EXPECT_DOUBLE_EQ(u.erasesPerPass, 5);
  ASSERT_TRUE(u.perFullWriteKnown);
  EXPECT_DOUBLE_EQ(u.erasesPerFullWrite, 10);
  EXPECT_EQ(u.firstBadEraseblocks, 0);
  EXPECT_EQ(u.lastBadEraseblocks, 2);
  EXPECT_EQ(u.maxBadEraseblocks, 3);
  // Without the medium's size there are no full writes; one line gives no rate.
  EXPECT_FALSE(LedgerOf(Capture(lines, 0)).ubi.perFullWriteKnown);
  EXPECT_FALSE(LedgerOf(Capture({lines[0]})).ubi.perPassKnown);
}

// The failing lines: those with a bad block or a failure line that is not
// the fill's usual end at ENOSPC.
TEST(WearLedgerTest, TemperaturesOfTheRunAndOfItsFailures) {
  const auto at = [](int64_t milliCelsius) {
    MediumWear m;
    m.temperatureKnown = true;
    m.milliCelsius = milliCelsius;
    return m;
  };
  const auto failure = [](FailureKind kind, const char* reason) {
    ConsoleFailure f;
    f.kind = kind;
    f.reason = reason;
    return f;
  };
  std::vector<ConsolePassLine> lines = {Line(1, 1, at(40000)), Line(2, 2, at(55000), 3), Line(3, 3, at(-5000)),
                                        Line(4, 4, at(60000)), Line(5, 5, at(45000)), Line(6, 6)};
  lines[2].failures.push_back(failure(FailureKind::ShortWrite, "No space left on device"));
  lines[3].failures.push_back(failure(FailureKind::ReadBack, ""));
  lines[4].failures.push_back(failure(FailureKind::ShortWrite, "Input/output error"));
  const WearLedger w = LedgerOf(Capture(lines));
  EXPECT_TRUE(w.temperature.known);
  EXPECT_EQ(w.temperature.lowest, -5000);
  EXPECT_EQ(w.temperature.highest, 60000);
  EXPECT_TRUE(w.failingTemperature.known);
  EXPECT_EQ(w.failingTemperature.lowest, 45000);
  EXPECT_EQ(w.failingTemperature.highest, 60000);
  EXPECT_FALSE(LedgerOf(Capture({Line(1, 1, at(40000))})).failingTemperature.known);
}

// Bytes count from the capture's first pass line over every start; the
// medium is the last start's that names one; a run whose lines took no
// measurable time has no rate, so no days.
TEST(WearLedgerTest, StartsMediumAndRate) {
  ConsoleCapture c = Capture({Line(1, 1, Emmc("0x01", "", "")), Line(2, 2, Emmc("0x02", "", ""))}, 4 * kGB);
  c.starts.emplace_back();
  c.starts.back().passLines = {Line(3, 3, Emmc("0x02", "", "")), Line(4, 4, Emmc("0x03", "", ""))};
  c.starts.emplace_back();
  c.starts.back().mediumKnown = true;
  c.starts.back().medium.sizeBytes = 2 * kGB;
  for (ConsoleStart& s : c.starts) {
    for (ConsolePassLine& l : s.passLines) l.writeTenths = l.readTenths = 0;
  }
  const WearLedger w = LedgerOf(c);
  EXPECT_EQ(w.medium.sizeBytes, 2 * kGB);
  EXPECT_DOUBLE_EQ(w.fullWrites, 2);
  EXPECT_EQ(w.lifeA.steps[3].bytesWritten, 4 * kGB);
  EXPECT_DOUBLE_EQ(w.lifeA.bytesPerTenth, 2.0 * kGB);
  EXPECT_DOUBLE_EQ(w.lifeA.fullWritesPerTenth, 1);
  EXPECT_TRUE(w.lifeA.endKnown);
  EXPECT_EQ(w.lifeA.bytesToEnd, 20 * kGB);
  EXPECT_FALSE(w.rateKnown);
  EXPECT_FALSE(w.lifeA.daysKnown);
}

}  // namespace
