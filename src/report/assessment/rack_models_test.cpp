#include "rack_models.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_report.h"

namespace {

constexpr int64_t kGB = 1000000000;

TEST(RackModelsTest, MediumIdentity) {
  static const struct {
    const char *manfid, *oemid, *name, *mtd;
    const char* identity;
  } cases[] = {
      {"0x000015", "0x0100", "8GTF4R", "", "manfid 0x000015, oemid 0x0100, name 8GTF4R"},
      {"0x000003", "0x5344", "SU08G", "nand0", "manfid 0x000003, oemid 0x5344, name SU08G"},
      {"", "", "QEMU!", "", "name QEMU!"},
      {"", "", "", "gpmi-nand", "MTD gpmi-nand"},
      {"", "", "", "", ""},
  };
  for (const auto& c : cases) {
    MediumLine m;
    m.manfid = c.manfid;
    m.oemid = c.oemid;
    m.name = c.name;
    m.mtdName = c.mtd;
    EXPECT_EQ(MediumIdentity(m), c.identity) << c.identity;
  }
}

// Each row: bytes (GB) of each board, reached (R) or still running (c).
TEST(RackModelsTest, KaplanMeierMedian) {
  static const struct {
    const char* name;
    std::vector<Survival> obs;
    bool reached;
    int64_t median;
  } cases[] = {
      // S: 1 - 1/2 = 0.5 at 20: the smallest t where S <= 0.5.
      {"every board reached it", {{10, true}, {20, true}, {30, true}}, true, 20},
      // n=4 at 10: S = 3/4; n=3 at 20: 3/4 * 2/3 = 0.5.
      {"S lands on 0.5 after two factors", {{10, true}, {20, true}, {30, true}, {40, true}}, true, 20},
      // 10 R (n=4): 3/4; 20 c; 30 R (n=2): 3/8. The mean of the two dead is 20, their median 10.
      {"a board stopped early", {{10, true}, {20, false}, {30, true}, {40, false}}, true, 30},
      // At 20 a board reaches it and one stops: the one that reaches it is at risk with it:
      // 10 R (n=4): 3/4; 20 R (n=3): 1/2.
      {"reached and stopped at one t", {{10, true}, {20, false}, {20, true}, {50, false}}, true, 20},
      {"no board reached it", {{10, false}, {20, false}}, false, 0},
      // 10 R (n=3): 2/3, then only running boards.
      {"S stays above 0.5", {{10, true}, {20, false}, {30, false}}, false, 0},
      {"no board", {}, false, 0},
  };
  for (const auto& c : cases) {
    const KmMedian k = KaplanMeierMedian(c.obs);
    EXPECT_EQ(k.boards, c.obs.size()) << c.name;
    EXPECT_EQ(k.reached, c.reached) << c.name;
    EXPECT_EQ(k.bytes, c.median) << c.name;
  }
  // 24 boards, one at each t = 1..24: S(12) = 23/24 * 22/23 * ... * 12/13 = 1/2,
  // which doubles make 0.5000000000000001.
  std::vector<Survival> all;
  for (int64_t t = 1; t <= 24; ++t) all.push_back({t, true});
  EXPECT_EQ(KaplanMeierMedian(all).bytes, 12);
}

// A board's capture: `passes` passes of 1 GB each on a medium of
// `identity` (an MMC's name, "" for no medium line); the first bad block
// at pass `firstBad` (0: none); life time A, where `lifeFrom` > 0, at 0x01
// up to pass lifeFrom - 1 and 0x06 from it on.
ConsoleReport Board(const std::string& path, const std::string& identity, int passes, int firstBad, int lifeFrom = 0) {
  ConsoleReport r;
  ConsoleCapture& c = r.capture;
  c.path = path;
  c.readable = true;
  c.starts.emplace_back();
  ConsoleStart& s = c.starts.back();
  s.seen = true;
  s.heldKnown = true;
  s.mediumKnown = !identity.empty();
  s.medium.kind = MediumLine::Kind::Mmc;
  s.medium.name = identity;
  s.medium.sizeBytes = 4 * kGB;
  for (int p = 1; p <= passes; ++p) {
    ConsolePassLine l;
    l.firstPass = l.lastPass = p;
    l.saved = true;
    l.blocks = 1000;
    l.blockSize = 1000000;
    l.writeTenths = l.readTenths = 100;
    l.bad = firstBad > 0 && p >= firstBad ? 2 : 0;
    if (lifeFrom > 0) l.wear.lifeTimeA = p >= lifeFrom ? "0x06" : "0x01";
    s.passLines.push_back(l);
  }
  r.assessment = AssessCapture(c);
  r.wear = LedgerOf(c);
  return r;
}

// Three models, passes of 1 GB; R a board that reached the first bad block
// at that many GB, c one still running (its GB so far), by hand:
//
//   ALPHA: 10 R, 20 c, 30 R, 40 R, 50 c
//     t=10: n=5, d=1: S = 4/5 = 0.8
//     t=30: n=3, d=1: S = 0.8 * 2/3 = 0.533
//     t=40: n=2, d=1: S = 0.533 * 1/2 = 0.267 <= 0.5: median 40 GB
//     (the dead boards' plain median would say 30 GB)
//   BRAVO: 15 R, 15 R, 25 c, 35 c
//     t=15: n=4, d=2: S = 1/2 <= 0.5: median 15 GB
//   CHARLIE: 5 c, 50 R, 60 c, 70 c
//     t=50: n=3, d=1: S = 2/3, and no more: not reached
//
// Ranked by it: BRAVO (15), ALPHA (40), CHARLIE (not reached).
// Life time 50% (0x06), on ALPHA's three boards that report the life
// time (the others are SD cards that report none): 12 R (of 20 passes), 30 R (of 40),
// 50 c: t=12: n=3: 2/3; t=30: n=2: 1/3: median 30 GB.
TEST(RackModelsTest, ThreeModelsWithBoardsStillRunning) {
  const std::vector<ConsoleReport> consoles = {
      Board("a1.console", "ALPHA", 12, 10),   Board("a2.console", "ALPHA", 20, 0, 12),
      Board("b1.console", "BRAVO", 15, 15),   Board("a3.console", "ALPHA", 31, 30),
      Board("c1.console", "CHARLIE", 5, 0),   Board("a4.console", "ALPHA", 40, 40, 30),
      Board("b2.console", "BRAVO", 16, 15),   Board("b3.console", "BRAVO", 25, 0),
      Board("c2.console", "CHARLIE", 50, 50), Board("a5.console", "ALPHA", 50, 0, 55),
      Board("b4.console", "BRAVO", 35, 0),    Board("c3.console", "CHARLIE", 60, 0),
      Board("c4.console", "CHARLIE", 70, 0),  Board("x.console", "", 10, 0),
  };
  const std::vector<RackBoard> boards = PairBoards({}, consoles);
  const RackModels models = ModelsOf(boards);
  ASSERT_EQ(models.models.size(), 3u);
  const struct {
    const char* identity;
    size_t boards;
    bool reached;
    int64_t gb;
  } want[] = {{"name BRAVO", 4, true, 15}, {"name ALPHA", 5, true, 40}, {"name CHARLIE", 4, false, 0}};
  for (size_t k = 0; k < 3; ++k) {
    const CardModel& m = models.models[k];
    EXPECT_EQ(m.identity, want[k].identity) << k;
    EXPECT_EQ(m.boards.size(), want[k].boards) << want[k].identity;
    const KmMedian& firstBad = m.milestones[static_cast<size_t>(ModelMilestone::FirstBad)];
    EXPECT_EQ(firstBad.reached, want[k].reached) << want[k].identity;
    EXPECT_EQ(firstBad.bytes, want[k].gb * kGB) << want[k].identity;
    EXPECT_EQ(firstBad.boards, want[k].boards) << want[k].identity;
  }
  const CardModel& alpha = models.models[1];
  const KmMedian& halfLife = alpha.milestones[static_cast<size_t>(ModelMilestone::HalfLife)];
  EXPECT_EQ(halfLife.boards, 3u) << "boards that report no life time are not counted";
  EXPECT_EQ(halfLife.reachedBoards, 2u);
  EXPECT_TRUE(halfLife.reached);
  EXPECT_EQ(halfLife.bytes, 30 * kGB);
  EXPECT_EQ(models.models[0].milestones[static_cast<size_t>(ModelMilestone::HalfLife)].boards, 0u);
  ASSERT_EQ(models.unknown.size(), 1u);
  EXPECT_EQ(boards[models.unknown[0]].name, "x");

  const std::string text = RackModelsText(models, boards);
  for (const char* line : {"  name BRAVO: 4 boards (b1, b2, b3, b4)\n    first bad block: 15.0 GB (2 of 4 boards)\n",
                           "  name ALPHA: 5 boards (a1, a2, a3, a4, a5)\n", "    life time 50%: 30.0 GB (2 of 3 boards)\n",
                           "  name CHARLIE: 4 boards (c1, c2, c3, c4)\n    first bad block: not reached (1 of 4 boards)\n",
                           "    pre-EOL warning: not reported\n", "  medium not known (no medium line, or one without an identity): x\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  }
  EXPECT_LT(text.find("name BRAVO"), text.find("name ALPHA"));
  EXPECT_LT(text.find("name ALPHA"), text.find("name CHARLIE"));
  const std::vector<ConsoleReport> unknown = {consoles.back()};
  const std::vector<RackBoard> alone = PairBoards({}, unknown);
  EXPECT_EQ(RackModelsText(ModelsOf(alone), alone), "") << "no model: no block";
}

}  // namespace
