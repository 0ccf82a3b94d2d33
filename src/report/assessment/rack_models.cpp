/*
 * Groups a rack's boards by the identity of their medium and estimates for each group how many
 * bytes are written before half of it reaches a milestone. ModelsOf forms the groups, has Observe
 * turn each capture into an observation per milestone, passes these to KaplanMeierMedian and ranks
 * the models by their first bad block. Boards are kept as indexes, so RackModelsText has to be
 * given the same boards as ModelsOf.
 */
#include "rack_models.h"

#include <algorithm>
#include <map>

#include "console_report.h"
#include "report_text.h"

namespace {

// S(t) may land on 0.5 exactly ((1 - 1/3)(1 - 1/4)); doubles can miss it by an ulp.
constexpr double kHalf = 0.5 + 1e-9;

// What a board's capture says of milestone `m`; false where it says nothing of it.
bool Observe(const ConsoleReport& r, ModelMilestone m, Survival* s) {
  const Figures& f = r.assessment.all;
  const WearLedger& w = r.wear;
  if (f.passes == 0) return false;
  // Begin as a board still running at its total bytes; the lambdas below replace this with the
  // bytes at the milestone if it was reached.
  s->bytes = f.bytesWritten;
  s->reached = false;
  const auto milestone = [s](const Milestone& got) {
    if (got.reached) *s = {got.bytesWritten, true};
    return true;
  };
  // Where the medium does not report the figure, false makes the caller drop the board. Counted as
  // running, it would swell the number at risk and could push the median up.
  const auto step = [s](bool reported, const WearStep& got) {
    if (got.seen) *s = {got.bytesWritten, true};
    return reported;
  };
  switch (m) {
    case ModelMilestone::FirstBad:
      return milestone(f.firstBad);
    case ModelMilestone::TenthPercentBad:
      return milestone(f.tenthPercentBad);
    case ModelMilestone::HalfBad:
      return milestone(f.halfBad);
    case ModelMilestone::HalfLife:
      return step(w.life.reported, w.life.steps[kHalfLifeStep]);
    case ModelMilestone::EndOfLife:
      return step(w.life.reported, w.life.steps[kEndOfLifeStep]);
    case ModelMilestone::PreEolWarning:
      return step(w.preEolReported, w.preEolWarning);
  }
  return false;
}

std::string MedianText(const KmMedian& k) {
  if (k.boards == 0) return "not reported";
  const std::string of = " (" + std::to_string(k.reachedBoards) + " of " + std::to_string(k.boards) + " boards)";
  return (k.reached ? ByteAmount(k.bytes) : std::string("not reached")) + of;
}

}  // namespace

std::string MediumIdentity(const MediumLine& m) {
  std::string out;
  const std::pair<const char*, const std::string*> fields[] = {{"manfid ", &m.manfid}, {"oemid ", &m.oemid}, {"name ", &m.name}};
  for (const auto& f : fields) {
    if (f.second->empty()) continue;
    out += (out.empty() ? "" : ", ") + std::string(f.first) + *f.second;
  }
  // The MTD name serves only where manfid, oemid and name are all empty.
  if (out.empty() && !m.mtdName.empty()) out = "MTD " + m.mtdName;
  return out;
}

KmMedian KaplanMeierMedian(std::vector<Survival> obs) {
  KmMedian k;
  k.boards = obs.size();
  // By bytes; at one t the boards that reach it come before those that stop there.
  std::sort(obs.begin(), obs.end(), [](const Survival& a, const Survival& b) {
    return a.bytes != b.bytes ? a.bytes < b.bytes : a.reached > b.reached;
  });
  double survival = 1;
  size_t atRisk = obs.size();
  for (size_t i = 0; i < obs.size();) {
    const int64_t t = obs[i].bytes;
    size_t reached = 0, here = 0;
    // Takes all boards at t as one group, so those that stop at t are still at risk for its
    // factor. With 10 reached, 20 reached, 20 stopped and 50 stopped, S is 3/4 at 10, then 3/4 *
    // 2/3 = 0.5 at 20.
    for (; i < obs.size() && obs[i].bytes == t; ++i, ++here) reached += obs[i].reached;
    k.reachedBoards += reached;
    if (reached > 0) survival *= 1.0 - static_cast<double>(reached) / static_cast<double>(atRisk);
    // S never rises, so the first t to get here is the median and is kept; the loop runs on to
    // finish counting reachedBoards.
    if (reached > 0 && survival <= kHalf && !k.reached) {
      k.reached = true;
      k.bytes = t;
    }
    // Lowered only after the factor is taken, by reached and stopped boards alike.
    atRisk -= here;
  }
  return k;
}

const char* ModelMilestoneText(ModelMilestone m) {
  // Indexed by the enum's value: the order here and in ModelMilestoneName has to follow
  // ModelMilestone, and a new milestone needs an entry in both and a larger kModelMilestones.
  static const char* const kTexts[] = {"first bad block", "0.1% of a pass bad", "half of a pass bad",
                                       "life time 50%",   "life time 100%",     "pre-EOL warning"};
  return kTexts[static_cast<size_t>(m)];
}

const char* ModelMilestoneName(ModelMilestone m) {
  static const char* const kNames[] = {"first_bad",    "tenth_percent_bad", "half_bad",
                                       "life_time_50", "life_time_100",     "pre_eol_warning"};
  return kNames[static_cast<size_t>(m)];
}

RackModels ModelsOf(const std::vector<RackBoard>& boards) {
  RackModels out;
  std::map<std::string, size_t> byIdentity;
  for (size_t b = 0; b < boards.size(); ++b) {
    const ConsoleReport* r = boards[b].console;
    // Boards skipped here appear in neither list, not even among the unknown.
    if (r == nullptr || !r->capture.readable || r->capture.starts.empty()) continue;
    const std::string identity = r->wear.mediumKnown ? MediumIdentity(r->wear.medium) : "";
    if (identity.empty()) {
      out.unknown.push_back(b);
      continue;
    }
    // For a new identity this stores the index its model is about to get; for one already present
    // emplace changes nothing, and found.first leads to the earlier index.
    const auto found = byIdentity.emplace(identity, out.models.size());
    if (found.second) {
      out.models.emplace_back();
      out.models.back().identity = identity;
    }
    out.models[found.first->second].boards.push_back(b);
  }
  for (CardModel& model : out.models) {
    // Each milestone has its own observations, so its count of boards can be smaller than the
    // model's.
    for (size_t m = 0; m < kModelMilestones; ++m) {
      std::vector<Survival> obs;
      for (const size_t b : model.boards) {
        Survival s;
        if (Observe(*boards[b].console, static_cast<ModelMilestone>(m), &s)) obs.push_back(s);
      }
      model.milestones[m] = KaplanMeierMedian(std::move(obs));
    }
  }
  std::stable_sort(out.models.begin(), out.models.end(), [](const CardModel& a, const CardModel& b) {
    const KmMedian& x = a.milestones[static_cast<size_t>(ModelMilestone::FirstBad)];
    const KmMedian& y = b.milestones[static_cast<size_t>(ModelMilestone::FirstBad)];
    // A median not reached has bytes 0 and would rank first if compared by bytes, so reached is
    // compared before. Two models that tie keep the order in which their first boards stand in the
    // rack.
    if (x.reached != y.reached) return x.reached;
    return x.reached && x.bytes < y.bytes;
  });
  return out;
}

std::string RackModelsText(const RackModels& models, const std::vector<RackBoard>& boards) {
  // Without a model there is no block at all, even where boards of unknown medium exist.
  if (models.models.empty()) return "";
  std::string out = "card models: the median bytes written until each milestone (Kaplan-Meier; boards not there yet "
                    "count as running), least to the first bad block first\n";
  for (const CardModel& model : models.models) {
    out += "  " + model.identity + ": " + std::to_string(model.boards.size()) +
           (model.boards.size() == 1 ? " board (" : " boards (");
    for (size_t k = 0; k < model.boards.size(); ++k) out += (k ? ", " : "") + boards[model.boards[k]].name;
    out += ")\n";
    for (size_t m = 0; m < kModelMilestones; ++m) {
      out += std::string("    ") + ModelMilestoneText(static_cast<ModelMilestone>(m)) + ": " +
             MedianText(model.milestones[m]) + "\n";
    }
  }
  if (!models.unknown.empty()) {
    out += "  medium not known (no medium line, or one without an identity): ";
    for (size_t k = 0; k < models.unknown.size(); ++k) out += (k ? ", " : "") + boards[models.unknown[k]].name;
    out += "\n";
  }
  return out;
}
