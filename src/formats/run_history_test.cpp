#include "run_history.h"

#include <gtest/gtest.h>

#include <string>

#include "run_log_fixture.h"

namespace {

RunHistory Analyze(const std::string& runSection) { return ReconstructRuns(RunLogText(runSection).entries); }

// The history in one line: "passes P entries N | failures E:pass:kind:block,... |
// earlier first-last/pass,... | ambiguous entry:chosen>other(lastEntry/passes),...".
std::string Summary(const RunHistory& history) {
  std::string s = "passes " + std::to_string(history.passes) + " entries " + std::to_string(history.latest.size()) +
                  " | failures";
  for (const RunEntry& e : history.latest) {
    if (e.kind == EntryKind::Pass) continue;
    s += " " + std::to_string(e.number) + ":" + std::to_string(e.pass) + ":" + NamesOf(e.kind).text + ":" +
         std::to_string(e.value);
  }
  s += " | earlier";
  for (const EarlierRun& e : history.earlier) {
    s += " " + std::to_string(e.firstEntry) + "-" + std::to_string(e.lastEntry) + "/" + std::to_string(e.lastPass);
  }
  s += " | ambiguous";
  for (const Ambiguity& m : history.ambiguous) {
    s += " " + std::to_string(m.entry) + ":" + m.chosenKey + ">" + m.otherKey + "(" +
         std::to_string(m.otherLastEntry) + "/" + std::to_string(m.otherPasses) + ")";
  }
  return s;
}

TEST(RunHistoryTest, RunsAsTheyAreLeftInTheFile) {
  static const struct {
    const char* name;
    std::string section;
    const char* summary;
  } cases[] = {
      {"one run with a refused write",
       "000 = NF Test Times: 1\n001 = NF Test Times: 2\n0002 = NF test err: 812\n003 = NF Test Times: 3\n",
       "passes 3 entries 4 | failures 2:3:err:812 | earlier | ambiguous"},
      // First run: P1 P2 err P3 P4; the second, shorter, wrote P1 P2 P3 P4 over it.
      {"both widths at one number, one of them continues",
       "000 = NF Test Times: 1\n001 = NF Test Times: 2\n0002 = NF test err: 9\n003 = NF Test Times: 4\n"
       "004 = NF Test Times: 4\n005 = NF Test Times: 5\n002 = NF Test Times: 3\n",
       "passes 4 entries 4 | failures | earlier 2-5/5 | ambiguous"},
      // First run: P1..P6; the second: err P1 P2 P3 (0000 is new, 001..003 overwritten).
      // Reading 000 gives a run of one pass that an earlier run of err P1 P2 P3
      // was left under: both end in a pass entry.
      {"both widths at one number, both continue",
       "000 = NF Test Times: 1\n001 = NF Test Times: 1\n002 = NF Test Times: 2\n003 = NF Test Times: 3\n"
       "004 = NF Test Times: 5\n005 = NF Test Times: 6\n0000 = NF test err: 4\n",
       "passes 3 entries 4 | failures 0:1:err:4 | earlier 0-5/6 | ambiguous 0:0000>000(0/1)"},
      // First run: P1 P2 err P3 P4 P5; the second: P1 P2 P3, its key 002 added
      // at the end. Both readings end in a pass entry; the later key wins.
      {"a clean second run over a first with a refused write",
       "000 = NF Test Times: 1\n001 = NF Test Times: 2\n0002 = NF test err: 9\n003 = NF Test Times: 3\n"
       "004 = NF Test Times: 4\n005 = NF Test Times: 5\n002 = NF Test Times: 3\n",
       "passes 3 entries 3 | failures | earlier 2-5/5 | ambiguous 2:002>0002(5/5)"},
      // A second run that wrote the same entries as the first cannot be told
      // from it: its 8 passes and the first run's 12 read as one run.
      {"a second shorter run of the same entries", Passes(0, 8, 1) + Passes(8, 4, 9),
       "passes 12 entries 12 | failures | earlier | ambiguous"},
      {"a longer first run whose passes do not continue the second", Passes(0, 5, 1) + Passes(5, 4, 9),
       "passes 5 entries 5 | failures | earlier 5-8/12 | ambiguous"},
      {"entry 999 to 1000", Passes(0, 1000, 1) + "1000 = NF test err: 77\n1001 = NF Test Times: 1001\n",
       "passes 1001 entries 1002 | failures 1000:1001:err:77 | earlier | ambiguous"},
      // A leftover four-digit key at 999 stays an earlier run's.
      {"entry 999 with both widths", Passes(0, 1001, 1) + "0999 = NF test err: 5\n",
       "passes 1001 entries 1001 | failures | earlier 999-999/0 | ambiguous"},
      {"ended between a failure entry and its pass", "000 = NF Test Times: 1\n0001 = NF test exception: 7\n",
       "passes 1 entries 2 | failures 1:2:exception:7 | earlier | ambiguous"},
      {"no entry 0", "001 = NF Test Times: 2\n002 = NF Test Times: 3\n",
       "passes 0 entries 0 | failures | earlier 1-2/3 | ambiguous"},
      {"two failures before one pass", "0000 = NF test err: 1\n0001 = NF test err: 2\n002 = NF Test Times: 1\n",
       "passes 0 entries 1 | failures 0:1:err:1 | earlier 1-2/1 | ambiguous"},
      {"a read err before its pass",
       "000 = NF Test Times: 1\n0001 = NF test read err: 40\n002 = NF Test Times: 2\n003 = NF Test Times: 3\n",
       "passes 3 entries 4 | failures 1:2:read err:40 | earlier | ambiguous"},
      {"a read err after a pass's err", "0000 = NF test err: 9\n0001 = NF test read err: 3\n002 = NF Test Times: 1\n",
       "passes 0 entries 1 | failures 0:1:err:9 | earlier 1-2/1 | ambiguous"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Summary(Analyze(c.section)), c.summary) << c.name;
    EXPECT_EQ(LatestRunPasses(RunLogText(c.section).entries), Analyze(c.section).passes) << c.name;
  }
}

}  // namespace
