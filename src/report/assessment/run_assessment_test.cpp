/*
 * Checks the assessment from log text onwards: a run section becomes entries, the entries a run
 * history, and the history an assessment. The outliers of each case are flattened into one string,
 * so a single comparison covers which entries stand out, for which reason and in what order.
 */
#include "run_assessment.h"

#include <gtest/gtest.h>

#include <string>

#include "run_log_fixture.h"

namespace {

struct Analysis {
  RunHistory history;
  RunAssessment assessment;
};

Analysis Analyze(const std::string& runSection) {
  Analysis a;
  a.history = ReconstructRuns(RunLogText(runSection).entries);
  a.assessment = AssessRun(a.history);
  return a;
}

// In the case with one block far below, the sorted blocks are 6875, 13750, 13752, 13754 and 13756.
// The middle one is 13752, its half is 6876, and 6875 falls just under that. With an even count,
// as in the first case, the lower of the two middle blocks is expected.
TEST(RunAssessmentTest, UsualBlockAndOutliers) {
  static const struct {
    const char* name;
    std::string section;
    bool hasUsual;
    int64_t usual;
    const char* outliers;  // "entry:reason ..."
  } cases[] = {
      {"ext4: every pass refused near one block", ErrPasses({13754, 13750, 13756, 13752}), true, 13752, ""},
      {"ext4: one block far below", ErrPasses({13754, 13750, 6875, 13756, 13752}), true, 13752, "4:far_below"},
      {"exactly half the usual block is not below it", ErrPasses({13754, 6877, 13754}), true, 13754, ""},
      {"an odd usual block", ErrPasses({13755, 6877, 6878, 13755, 13755}), true, 13755, "2:far_below"},
      {"tmpfs: one refused write among clean passes", ErrPasses({812}, 5), false, 0, "0:no_usual"},
      {"half the passes refused still have a usual block", ErrPasses({812}, 1), true, 812, ""},
      {"an exception", "0000 = NF test exception: 13754\n001 = NF Test Times: 1\n", false, 0, "0:exception"},
      {"ended in a failure entry", ErrPasses({100, 100}) + "0004 = NF test err: 100\n", true, 100, "4:no_pass_after"},
      {"no failure", Passes(0, 3, 1), false, 0, ""},
      // A block read back wrong is the medium's loss wherever it falls, and
      // leaves the usual block of the err entries as it is.
      {"tmpfs: a read err", "000 = NF Test Times: 1\n0001 = NF test read err: 40\n002 = NF Test Times: 2\n", false, 0,
       "1:data_lost"},
      {"ext4: a read err among passes refused at the reserve",
       ErrPasses({13754, 13750}) + "0004 = NF test read err: 13753\n005 = NF Test Times: 3\n", true, 13750,
       "4:data_lost"},
      {"ended in a read err", Passes(0, 2, 1) + "0002 = NF test read err: 0\n", false, 0,
       "2:data_lost 2:no_pass_after"},
      // An open the file system refuses is recorded as a refused block 0.
      {"the open refused once where fills end at a reserve", ErrPasses({13754, 0, 13750}), true, 13750, "2:far_below"},
      {"the open refused once where fills run to the end", ErrPasses({0}, 3), false, 0, "0:no_usual"},
      {"the open refused in most passes", ErrPasses({0, 0, 13754}), true, 0, "0:nothing_written 2:nothing_written"},
  };
  // The checks are EXPECTs, so a failing case does not stop the ones after it, and the name
  // streamed into each message tells which one failed.
  for (const auto& c : cases) {
    const Analysis a = Analyze(c.section);
    EXPECT_EQ(a.assessment.hasUsualBlock, c.hasUsual) << c.name;
    EXPECT_EQ(a.assessment.usualBlock, c.usual) << c.name;
    std::string outliers;
    for (const Outlier& o : a.assessment.outliers) {
      // The names are indexed by the enum's value, so their order must follow OutlierReason; a
      // reason inserted there needs its name at the same place here.
      static const char* const kNames[] = {"far_below", "no_usual", "nothing_written", "data_lost", "exception",
                                           "no_pass_after"};
      // The separator is added only between items. An entry listed twice shows its own reason
      // first and no_pass_after last, since AssessRun appends that one after its loop.
      outliers += (outliers.empty() ? "" : " ") + std::to_string(o.failure.entry) + ":" +
                  kNames[static_cast<int>(o.reason)];
    }
    EXPECT_EQ(outliers, c.outliers) << c.name;
  }
}

}  // namespace
