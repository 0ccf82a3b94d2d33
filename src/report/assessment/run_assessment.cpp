/*
 * Collects the failures of a run's latest entries and picks out the unusual ones. The median of
 * the short writes' blocks has to be settled between the two loops, because the second judges each
 * failure against it.
 */
#include "run_assessment.h"

#include <algorithm>

RunAssessment AssessRun(const RunHistory& history) {
  RunAssessment a;
  std::vector<int64_t> errBlocks;
  for (const RunEntry& e : history.latest) {
    if (e.kind == EntryKind::Pass) continue;
    a.failures.push_back({e.number, e.pass, e.kind, e.value});
    if (e.kind == EntryKind::ShortWrite) errBlocks.push_back(e.value);
  }
  // Doubling the count avoids a rounded half: of 3 passes, 2 short writes are enough (4 >= 3) and
  // 1 is not.
  if (!errBlocks.empty() && static_cast<int64_t>(errBlocks.size()) * 2 >= history.passes) {
    const auto middle = errBlocks.begin() + static_cast<std::ptrdiff_t>((errBlocks.size() - 1) / 2);
    // This reorders errBlocks, which nothing reads afterwards; a.failures keeps the entry order.
    std::nth_element(errBlocks.begin(), middle, errBlocks.end());
    a.hasUsualBlock = true;
    a.usualBlock = *middle;
  }
  for (const Failure& f : a.failures) {
    if (f.kind == EntryKind::Exception) {
      a.outliers.push_back({f, OutlierReason::Exception});
    } else if (f.kind == EntryKind::ReadBack) {
      a.outliers.push_back({f, OutlierReason::DataLost});
    } else if (!a.hasUsualBlock) {
      a.outliers.push_back({f, OutlierReason::NoUsualBlock});
    } else if (f.block < a.usualBlock / 2 + a.usualBlock % 2) {  // 2 * block < usual
      // Half is rounded up instead of doubling the block, which could overflow: for 13755 the
      // limit is 6878, so 6877 is below it.
      a.outliers.push_back({f, OutlierReason::FarBelowUsual});
    } else if (f.block == 0) {  // most passes wrote nothing either
      a.outliers.push_back({f, OutlierReason::NothingWritten});
    }
  }
  if (!history.latest.empty() && history.latest.back().kind != EntryKind::Pass) {
    // The first loop pushed this same entry last, so failures is not empty here.
    a.outliers.push_back({a.failures.back(), OutlierReason::NoPassAfter});
  }
  return a;
}

const char* OutlierReasonText(OutlierReason reason) {
  switch (reason) {
    case OutlierReason::FarBelowUsual:
      return "below half the usual block";
    case OutlierReason::NoUsualBlock:
      return "refused where most passes fill to the end";
    case OutlierReason::NothingWritten:
      return "refused at block 0: the pass wrote nothing";
    case OutlierReason::DataLost:
      return "the medium lost data";
    case OutlierReason::Exception:
      return "exception";
    case OutlierReason::NoPassAfter:
      return "no pass entry after it";
  }
  return "";
}

