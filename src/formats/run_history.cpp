#include "run_history.h"

#include <algorithm>
#include <map>
#include <tuple>

namespace {

// The entries that share one entry number: at most two keys ("002" and
// "0002"), the pass-width key first.
struct Slot {
  int64_t number;
  int candidates[2];
  int count;
};

// Where a chain stands: the pass number the next pass entry must carry (0:
// any), and whether the pass under way already has its failure entry.
struct ChainState {
  int64_t expected;
  bool pending;
};

// A continuation from some point on: how many entries it takes,
// whether its last entry is a pass entry, and its last pass number.
struct Reading {
  int64_t entries = 0;
  bool complete = false;
  int64_t lastPass = 0;
};

bool Fits(const LogEntry& e, const ChainState& s) {
  if (e.kind == EntryKind::Pass) return s.expected == 0 || e.value == s.expected;
  return !s.pending;
}

ChainState Advance(const LogEntry& e, const ChainState& s) {
  if (e.kind != EntryKind::Pass) return {s.expected, true};
  // No pass entry can follow INT64_MAX.
  return {e.value < INT64_MAX ? e.value + 1 : -1, false};
}

// One entry taken, followed by `tail`.
Reading Prepend(const LogEntry& e, const Reading& tail) {
  Reading r;
  r.entries = 1 + tail.entries;
  if (tail.entries > 0) {
    r.complete = tail.complete;
    r.lastPass = tail.lastPass;
  } else {
    r.complete = e.kind == EntryKind::Pass;
  }
  if (r.lastPass == 0 && e.kind == EntryKind::Pass) r.lastPass = e.value;
  return r;
}

// Finds chains over the slots, among the entries not yet used.
class ChainFinder {
 public:
  ChainFinder(const std::vector<LogEntry>& entries, const std::vector<Slot>& slots, const std::vector<bool>& used)
      : entries_(entries), slots_(slots), used_(used) {}

  // The best reading from slot `i` (which must hold entry `number`) on.
  Reading Best(size_t i, int64_t number, ChainState s) {
    // The entries taken where only one fits, then the branch, if any.
    std::vector<int> taken;
    Reading tail;
    for (;; ++i, ++number) {
      int fit[2];
      const int n = Fitting(i, number, s, fit);
      if (n == 0) break;
      if (n == 2) {
        tail = Branch(i, number, s).best;
        break;
      }
      taken.push_back(fit[0]);
      s = Advance(entries_[fit[0]], s);
    }
    for (auto it = taken.rbegin(); it != taken.rend(); ++it) tail = Prepend(entries_[*it], tail);
    return tail;
  }

  // The entries of the best reading from slot `i` on, each with the pass it
  // belongs to; the branches where the other reading ends in a pass entry
  // too go to *ambiguous.
  std::vector<int> Path(size_t i, int64_t number, ChainState s, std::vector<RunEntry>* run,
                        std::vector<Ambiguity>* ambiguous) {
    std::vector<int> path;
    for (;; ++i, ++number) {
      int fit[2];
      const int n = Fitting(i, number, s, fit);
      if (n == 0) break;
      int chosen = fit[0];
      if (n == 2) {
        const Choice& c = Branch(i, number, s);
        chosen = fit[c.index];
        const int other = fit[1 - c.index];
        if (c.other.complete && ambiguous != nullptr) {
          ambiguous->push_back({number, entries_[chosen].key, entries_[other].key, number + c.other.entries - 1,
                                c.other.lastPass});
        }
      }
      const LogEntry& e = entries_[chosen];
      if (run != nullptr) run->push_back({e.number, e.kind, e.value, e.kind == EntryKind::Pass ? e.value : s.expected});
      path.push_back(chosen);
      s = Advance(e, s);
    }
    return path;
  }

 private:
  struct Choice {
    int index;  // into the fitting candidates
    Reading best;
    Reading other;
  };

  // The unused entries of slot `i` that continue state `s`, if the slot
  // holds entry `number`.
  int Fitting(size_t i, int64_t number, const ChainState& s, int fit[2]) const {
    if (i >= slots_.size() || slots_[i].number != number) return 0;
    int n = 0;
    for (int k = 0; k < slots_[i].count; ++k) {
      const int c = slots_[i].candidates[k];
      if (!used_[c] && Fits(entries_[c], s)) fit[n++] = c;
    }
    return n;
  }

  const Choice& Branch(size_t i, int64_t number, const ChainState& s) {
    const auto key = std::make_tuple(i, s.expected, s.pending);
    auto found = memo_.find(key);
    if (found != memo_.end()) return found->second;
    int fit[2];
    Fitting(i, number, s, fit);
    Reading r[2];
    for (int k = 0; k < 2; ++k) {
      const LogEntry& e = entries_[fit[k]];
      r[k] = Prepend(e, Best(i + 1, number + 1, Advance(e, s)));
    }
    const int index =
        r[0].complete != r[1].complete ? (r[1].complete ? 1 : 0) : (entries_[fit[1]].order > entries_[fit[0]].order ? 1 : 0);
    return memo_[key] = Choice{index, r[index], r[1 - index]};
  }

  const std::vector<LogEntry>& entries_;
  const std::vector<Slot>& slots_;
  const std::vector<bool>& used_;
  std::map<std::tuple<size_t, int64_t, bool>, Choice> memo_;
};

std::vector<Slot> MakeSlots(const std::vector<LogEntry>& entries) {
  // By number; at one number the pass-width key first.
  struct Key {
    int64_t number;
    size_t width;
    int index;
  };
  std::vector<Key> order(entries.size());
  for (size_t k = 0; k < order.size(); ++k) order[k] = {entries[k].number, entries[k].key.size(), static_cast<int>(k)};
  std::sort(order.begin(), order.end(), [](const Key& a, const Key& b) {
    return a.number != b.number ? a.number < b.number : a.width < b.width;
  });
  std::vector<Slot> slots;
  slots.reserve(order.size());
  for (const Key& k : order) {
    if (!slots.empty() && slots.back().number == k.number && slots.back().count < 2) {
      slots.back().candidates[slots.back().count++] = k.index;
    } else {
      slots.push_back({k.number, {k.index, -1}, 1});
    }
  }
  return slots;
}

// Whether one run can have written `next` after the last entry of `run`,
// whose pass is `lastBelongs` (0: unknown): a pass has one or two entries.
bool OneRun(const EarlierRun& run, int64_t lastBelongs, const RunEntry& next) {
  const int64_t entries = next.number - run.lastEntry;
  if (entries <= 0) return false;
  if (lastBelongs == 0 || next.pass == 0) return true;
  const int64_t passes = next.pass - lastBelongs;
  return passes >= 0 && passes <= entries && (entries - 1) / 2 <= passes;
}

}  // namespace

RunHistory ReconstructRuns(const std::vector<LogEntry>& entries) {
  RunHistory history;
  const std::vector<Slot> slots = MakeSlots(entries);
  std::vector<bool> used(entries.size(), false);
  if (!slots.empty()) {
    ChainFinder finder(entries, slots, used);
    for (int k : finder.Path(0, 0, {1, false}, &history.latest, &history.ambiguous)) used[k] = true;
  }
  for (const RunEntry& e : history.latest) {
    if (e.kind == EntryKind::Pass) history.passes = e.value;
  }
  int64_t lastBelongs = 0;  // the pass of the last leftover chain's last entry
  // Leftovers, lowest entry number first; a slot may start two chains.
  // Chains that one run can have written one after the other are merged.
  for (size_t i = 0; i < slots.size(); ++i) {
    for (;;) {
      bool open = false;
      for (int k = 0; k < slots[i].count; ++k) open = open || !used[slots[i].candidates[k]];
      if (!open) break;
      ChainFinder finder(entries, slots, used);
      std::vector<RunEntry> chain;
      for (int k : finder.Path(i, slots[i].number, {0, false}, &chain, nullptr)) used[k] = true;
      if (chain.empty()) break;  // cannot happen: any entry starts a chain
      int64_t lastPass = 0;
      for (const RunEntry& e : chain) {
        if (e.kind == EntryKind::Pass) lastPass = e.value;
      }
      if (!history.earlier.empty() && OneRun(history.earlier.back(), lastBelongs, chain.front())) {
        history.earlier.back().lastEntry = chain.back().number;
        if (lastPass != 0) history.earlier.back().lastPass = lastPass;
      } else {
        history.earlier.push_back({chain.front().number, chain.back().number, lastPass});
      }
      lastBelongs = chain.back().pass;
    }
  }
  return history;
}

int64_t LatestRunPasses(std::vector<LogEntry> entries) {
  // In MakeSlots's order, sorted in place: no entry number has two keys of
  // one width, and the tie between two readings goes by each entry's order,
  // which it carries along.
  std::sort(entries.begin(), entries.end(), [](const LogEntry& a, const LogEntry& b) {
    return a.number != b.number ? a.number < b.number : a.key.size() < b.key.size();
  });
  std::vector<Slot> slots;
  slots.reserve(entries.size());
  for (size_t k = 0; k < entries.size(); ++k) {
    if (!slots.empty() && slots.back().number == entries[k].number && slots.back().count < 2) {
      slots.back().candidates[slots.back().count++] = static_cast<int>(k);
    } else {
      slots.push_back({entries[k].number, {static_cast<int>(k), -1}, 1});
    }
  }
  if (slots.empty()) return 0;
  const std::vector<bool> used(entries.size(), false);
  ChainFinder finder(entries, slots, used);
  int64_t passes = 0;
  for (int k : finder.Path(0, 0, {1, false}, nullptr, nullptr)) {
    if (entries[k].kind == EntryKind::Pass) passes = entries[k].value;
  }
  return passes;
}
