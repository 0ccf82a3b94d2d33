#include "console_builder.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "kernel_log_lines.h"
#include "console_line.h"
#include "line_time.h"
#include "text_scan.h"

namespace {

// A set of 64-bit hashes, open addressing: a capture's million lines cost
// one probe each, with no node per line.
class HashSet {
 public:
  // False where `h` was in the set already.
  bool Insert(uint64_t h) {
    h = Key(h);
    if ((used_ + 1) * 2 > slots_.size()) Grow();
    for (size_t i = h & (slots_.size() - 1);; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == h) return false;
      if (slots_[i] == kEmpty) {
        slots_[i] = h;
        ++used_;
        return true;
      }
    }
  }

  bool Contains(uint64_t h) const {
    h = Key(h);
    if (slots_.empty()) return false;
    for (size_t i = h & (slots_.size() - 1); slots_[i] != kEmpty; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == h) return true;
    }
    return false;
  }

  size_t size() const { return used_; }

 private:
  static constexpr uint64_t kEmpty = 0;
  static uint64_t Key(uint64_t h) { return h == kEmpty ? 1 : h; }

  void Grow() {
    std::vector<uint64_t> old(slots_.empty() ? 16 : slots_.size() * 2, kEmpty);
    old.swap(slots_);
    used_ = 0;
    for (uint64_t h : old) {
      if (h != kEmpty) Insert(h);
    }
  }

  std::vector<uint64_t> slots_;
  size_t used_ = 0;
};

uint64_t Mix(uint64_t h, uint64_t v) { return h ^ (v + 0x9e3779b97f4a7c15u + (h << 6) + (h >> 2)); }

// The most lines held back as repeats: a run of lines that says what an
// earlier start said for this long is taken for a repeat without more.
constexpr size_t kHeldMax = 4096;

// Whether `line` is a shell's command line on a console that prints
// /proc/version ("/ # cat /proc/version", "root@board:~# head
// /proc/version", "+ cat /proc/version" of a shell's trace): the kernel's
// first line of a boot, without its stamp, follows it.
bool PrintsProcVersion(std::string_view line) {
  while (!line.empty() && (line[0] == ' ' || line[0] == '\r')) line.remove_prefix(1);
  std::string_view command;
  if (StartsWith(line, "+ ")) {
    command = line.substr(2);
  } else {
    // A prompt is one word (or none) before "# " or "$ ".
    const size_t at = std::min(line.find("# "), line.find("$ "));
    if (at == std::string_view::npos || at > 64) return false;
    if (TrimEnd(line.substr(0, at)).find(' ') != std::string_view::npos) return false;
    command = line.substr(at + 2);
  }
  return command.find("/proc/version") != std::string_view::npos;
}

// The lines of the program that one listing of the kernel's log gives: all
// of a capture up to its first boot, or one boot's, from the boot's first
// line (or a line that proves a new boot) to the next. Once the listing
// ends it is compared with the boots read before it, and is one of them
// listed again, a fuller listing of one, or a boot of its own.
struct Listing {
  bool boot = false;      // it begins a boot: the kernel's first line, a journal's marker, a line that differs
  uint64_t bootLine = 0;  // the boot's first line in the capture; 0 where a line that differs told it
  bool journalMarker = false;  // begun at journalctl's "-- Boot ... --": the kernel's first line is the same boot's
  std::vector<ConsoleStart> starts;
  std::vector<uint64_t> startText;  // per start: the hash of its start line (0: unseen)
  std::vector<uint64_t> readLines;  // per start: its lines read, its start line included
  std::vector<uint64_t> texts;      // the hashes of the lines read, in order
  HashSet said;                     // of texts
  HashSet saidIn;                   // of Mix(start, text): what each start said
  uint64_t skipped = 0;             // lines of the program in it that could not be read
  // The earlier, partial listings of the same boot it took the place of
  // (a console's live lines, a dump in the middle of the run): one of them
  // listed again is a repeat too.
  std::vector<HashSet> views;
};

// Whether `a` said every line `b` said.
bool Covers(const Listing& a, const Listing& b) {
  for (uint64_t t : b.texts) {
    if (!a.said.Contains(t)) return false;
  }
  return true;
}

// Whether `b` says what `a`, or one of the listings it took the place of, said: no more, no less.
bool SaysTheSame(const Listing& a, const Listing& b) {
  if (a.said.size() == b.said.size() && Covers(a, b)) return true;
  for (const HashSet& v : a.views) {
    if (v.size() != b.said.size()) continue;
    bool all = true;
    for (uint64_t t : b.texts) all = all && v.Contains(t);
    if (all) return true;
  }
  return false;
}

bool HasPassLine(const Listing& l) {
  for (const ConsoleStart& s : l.starts) {
    if (!s.passLines.empty()) return true;
  }
  return false;
}

bool HasSeenStart(const Listing& l) {
  for (const ConsoleStart& s : l.starts) {
    if (s.seen) return true;
  }
  return false;
}

// The pass line of `s` that covers a pass of first..last, or null.
const ConsolePassLine* Covering(const ConsoleStart& s, int64_t first, int64_t last) {
  auto at = s.passLines.end();
  while (at != s.passLines.begin() && std::prev(at)->firstPass > last) --at;
  if (at != s.passLines.begin() && std::prev(at)->lastPass >= first) return &*std::prev(at);
  return nullptr;
}

// Builds a capture from its lines, one at a time.
//
// A line of the program repeats one read before only where it says the same
// (its stamp and the stamp's style aside: dmesg -T's recomputed seconds, a
// clock stepped between two dumps, a listing typed at the console's prompt
// in another style, a console without stamps listed again by dmesg, a board
// without a clock whose every boot has the same stamps). Within a listing, a
// line that says what its start said already begins a run of lines held
// back as repeats, and so does a start line that says what an earlier start
// line said; a line that says otherwise than the line of the same pass (and
// kind) read before proves a new boot, or a new start: the lines held back
// are read again, as its own. A listing (from a boot's first line, or from
// a start line that a listing began with before) that says what a boot
// read before said is that boot listed again; one that says all an earlier
// listing said, and more, its fuller listing. Where nothing tells (no line
// differs, nothing new), the reading that keeps a lost save is taken: a
// start read as a start of its own, marked undecided where its like saved
// a pass.
class CaptureBuilder {
 public:
  explicit CaptureBuilder(ConsoleCapture* capture) : c_(capture) {}

  // One line of the file, at most kConsoleLineCap bytes of it; `cut` where
  // the rest was dropped.
  void FileLine(std::string_view line, bool cut) {
    ++fileLine_;
    if (cut) ++c_->cutLines;
    bool console = false, complete = false;
    if (LavaEntry(line, &console, &lava_, &complete)) {
      if (!console) return;
      size_t from = 0;
      while (true) {
        const size_t end = lava_.find('\n', from);
        const std::string_view part =
            std::string_view(lava_).substr(from, end == std::string::npos ? std::string::npos : end - from);
        // Only the message's last part can be cut short.
        ConsoleLine(part, end == std::string::npos && (cut || !complete), true);
        if (end == std::string::npos) break;
        from = end + 1;
      }
      return;
    }
    ConsoleLine(line, cut, false);
  }

  // The end of the capture.
  void Finish() {
    CloseListing();
    bool started = false;  // a start line read in an earlier boot
    for (Listing& b : boots_) {
      const bool seen = HasSeenStart(b);
      if (b.boot) ++c_->boots;
      if (b.boot && b.bootLine != 0 && started && !seen) c_->bootsWithoutStart.push_back(b.bootLine);
      started = started || seen;
      for (ConsoleStart& s : b.starts) c_->starts.push_back(std::move(s));
    }
    boots_.clear();
  }

 private:
  // A line of the program held back as a repeat, to be read again where it
  // proves to be new.
  struct Held {
    uint64_t line;
    uint64_t text;
    KernelLogMessage m;
    double seconds;  // its time (line_time.h), -1 where its stamp tells none
  };
  enum class Run {
    None,
    Tail,   // lines that say what the listing's last start said (its tail dumped again)
    Start,  // from a start line that says what an earlier start line of the listing said
  };
  enum class Verdict { Repeat, New, Differs };

  void ConsoleLine(std::string_view line, bool cut, bool lava) {
    line = WithoutEscapes(line, &plain_);
    if (RunSectionHeader(line)) c_->runSection = true;
    // A kernel record behind a prompt is a line of its own.
    for (size_t at = KernelRecordInside(line); at != std::string_view::npos; at = KernelRecordInside(line)) {
      OneLine(line.substr(0, at), false, lava);
      line.remove_prefix(at);
    }
    OneLine(line, cut, lava);
  }

  void OneLine(std::string_view line, bool cut, bool lava) {
    ++c_->lines;
    const bool afterProcVersion = procVersion_;
    procVersion_ = PrintsProcVersion(line);
    std::string_view text;
    ConsolePrefix prefix;
    LineStamp stamp;
    if (!NftestMessage(line, &text, &prefix, &stamp)) {
      if (!cut) KernelLine(line, afterProcVersion);
      return;
    }
    const LineTime time = TimeOfStamp(stamp, prefix);
    seconds_ = time.known ? time.seconds : -1;
    if (time.wall && (!c_->lastLineTimeKnown || time.seconds > c_->lastLineTime)) {
      c_->lastLineTimeKnown = true;
      c_->lastLineTime = time.seconds;
    }
    if (c_->format.empty()) c_->format = lava ? "lava" : ConsolePrefixName(prefix);
    KernelLogMessage m = cut ? KernelLogMessage() : ParseKernelLogMessage(text);
    if (m.kind == KernelLogMessage::Kind::Unreadable) {
      EnsureStart();
      ++cur_.starts.back().nftestLines;
      ++cur_.skipped;
      ++c_->skippedLines;
      return;
    }
    const uint64_t hash = std::hash<std::string_view>{}(text);
    if (run_ != Run::None) {
      Step(fileLine_, hash, std::move(m));
    } else {
      Read(fileLine_, hash, std::move(m), true);
    }
  }

  // The kernel's own lines that the reading needs: its note of lines it
  // suppressed, and a boot's first line (their words looked for first, as
  // most lines are neither). The kernel's first line without a stamp is no
  // boot's where a shell command printed /proc/version.
  void KernelLine(std::string_view line, bool afterProcVersion) {
    int64_t suppressed;
    bool stamped = false;
    if (line.find(" output lines suppressed ") != std::string_view::npos && SuppressedLines(line, &suppressed)) {
      c_->suppressedLines += static_cast<uint64_t>(suppressed);
    } else if (line.find("Linux version ") != std::string_view::npos && KernelBootLine(line, nullptr, &stamped) &&
               (stamped || !afterProcVersion)) {
      if (cur_.journalMarker && cur_.starts.empty()) {
        cur_.journalMarker = false;  // the boot the marker began
        return;
      }
      NewListing(true, fileLine_, false);
    } else if (StartsWith(line, "-- Boot ") && JournalBootMarker(line)) {
      NewListing(true, fileLine_, true);
    }
  }

  void NewListing(bool boot, uint64_t bootLine, bool journalMarker) {
    CloseListing();
    cur_.boot = boot;
    cur_.bootLine = bootLine;
    cur_.journalMarker = journalMarker;
  }

  // A line of the program read as the listing goes; `mayHold` false for
  // the lines read again after they were held back.
  void Read(uint64_t line, uint64_t text, KernelLogMessage m, bool mayHold) {
    if (m.kind == KernelLogMessage::Kind::Started) {
      // The first start line of a listing read before, or of this one,
      // where no boot's first line came: a listing of its own (that one
      // listed again, or not).
      if (mayHold && !cur_.texts.empty() && (firstStarts_.Contains(text) || FirstStartText(cur_) == text)) {
        NewListing(false, 0, false);
        AddStart(line, text, m.started);
        return;
      }
      for (size_t k = cur_.starts.size(); mayHold && cur_.said.Contains(text) && k-- > 0;) {
        if (cur_.startText[k] == text) {
          Open(Run::Start, k, line, text, std::move(m));
          return;
        }
      }
      AddStart(line, text, m.started);
      return;
    }
    EnsureStart();
    const size_t s = cur_.starts.size() - 1;
    switch (Compare(s, text, m)) {
      case Verdict::Repeat:
        if (mayHold) {
          Open(Run::Tail, s, line, text, std::move(m));
        } else {
          ++c_->repeatedLines;
        }
        return;
      case Verdict::Differs:
        NewListing(true, 0, false);
        Read(line, text, std::move(m), false);
        return;
      case Verdict::New:
        Add(s, line, text, m);
        return;
    }
  }

  // What a line says against what start `s` of the listing said.
  Verdict Compare(size_t s, uint64_t text, const KernelLogMessage& m) const {
    if (cur_.saidIn.Contains(Mix(s, text))) return Verdict::Repeat;
    const ConsoleStart& st = cur_.starts[s];
    if (m.kind == KernelLogMessage::Kind::PassLine &&
        Covering(st, m.passLine.firstPass, m.passLine.lastPass) != nullptr) {
      return Verdict::Differs;
    }
    // A failure line comes before its pass's line.
    if (m.kind == KernelLogMessage::Kind::Failure && Covering(st, m.failure.pass, m.failure.pass) != nullptr) {
      return Verdict::Differs;
    }
    return Verdict::New;
  }

  void Open(Run run, size_t candidate, uint64_t line, uint64_t text, KernelLogMessage m) {
    run_ = run;
    candidate_ = candidate;
    matched_ = 1;
    held_.push_back({line, text, std::move(m), seconds_});
  }

  // A line of the program while lines are held back.
  void Step(uint64_t line, uint64_t text, KernelLogMessage m) {
    if (held_.size() >= kHeldMax) {
      Repeats();
      Read(line, text, std::move(m), true);
      return;
    }
    if (m.kind == KernelLogMessage::Kind::Started) {
      if (run_ == Run::Start && candidate_ + 1 < cur_.starts.size()) {
        if (cur_.startText[candidate_ + 1] != text) {
          ReadHeldAsStart(false);
        } else {
          ++candidate_;
          matched_ = 1;
          held_.push_back({line, text, std::move(m), seconds_});
          return;
        }
      } else {
        EndRun();
      }
      Read(line, text, std::move(m), true);
      return;
    }
    switch (Compare(candidate_, text, m)) {
      case Verdict::Repeat:
        held_.push_back({line, text, std::move(m), seconds_});
        ++matched_;
        return;
      case Verdict::Differs:
        if (run_ == Run::Tail) {
          ReadHeldAsBoot();
        } else {
          ReadHeldAsStart(false);
        }
        break;
      case Verdict::New:
        // A later dump goes on past what was read; a start that says
        // something new before it said all its like did is a start of its own.
        if (run_ == Run::Tail || Covered()) {
          Repeats();
        } else {
          ReadHeldAsStart(false);
        }
        break;
    }
    Read(line, text, std::move(m), true);
  }

  // Whether the held lines from a start line said all that the listing's
  // starts said from their like on, to its last line: more than a start line alone.
  bool Covered() const {
    return run_ == Run::Start && candidate_ + 1 == cur_.starts.size() && held_.size() > 1 &&
           matched_ >= cur_.readLines[candidate_];
  }

  // The listing ends (a boot, a start line past its last start, the
  // capture's end) while lines are held back.
  void EndRun() {
    if (run_ == Run::None) return;
    if (run_ == Run::Tail || Covered()) {
      Repeats();
      return;
    }
    // Lines that say less than their like are a start of their own (the
    // program started again and found the same), or its beginning listed
    // again: where their like saved a pass, a lost save hangs on it.
    ReadHeldAsStart(!cur_.starts[candidate_].passLines.empty());
  }

  void Repeats() {
    c_->repeatedLines += held_.size();
    held_.clear();
    run_ = Run::None;
  }

  // The held lines from a start line are a start of its own.
  void ReadHeldAsStart(bool undecided) {
    std::vector<Held> held = std::move(held_);
    held_.clear();
    run_ = Run::None;
    const double seconds = seconds_;
    for (size_t k = 0; k < held.size(); ++k) {
      seconds_ = held[k].seconds;
      Read(held[k].line, held[k].text, std::move(held[k].m), false);
      if (k == 0 && undecided) cur_.starts.back().undecided = true;
    }
    seconds_ = seconds;
  }

  // The held lines of a start's tail are a new boot's.
  void ReadHeldAsBoot() {
    std::vector<Held> held = std::move(held_);
    held_.clear();
    run_ = Run::None;
    NewListing(true, 0, false);
    const double seconds = seconds_;
    for (Held& h : held) {
      seconds_ = h.seconds;
      Read(h.line, h.text, std::move(h.m), false);
    }
    seconds_ = seconds;
  }

  // Lines before the listing's first start line belong to a start it missed.
  void EnsureStart() {
    if (!cur_.starts.empty()) return;
    cur_.starts.emplace_back();
    cur_.startText.push_back(0);
    cur_.readLines.push_back(0);
  }

  void Said(size_t s, uint64_t text) {
    ++cur_.readLines[s];
    cur_.texts.push_back(text);
    cur_.said.Insert(text);
    cur_.saidIn.Insert(Mix(s, text));
  }

  void AddStart(uint64_t line, uint64_t text, const StartLine& started) {
    FlushFailures();
    ConsoleStart s;
    static_cast<StartLine&>(s) = started;
    s.line = line;
    s.seen = true;
    cur_.starts.push_back(std::move(s));
    cur_.startText.push_back(text);
    cur_.readLines.push_back(0);
    Said(cur_.starts.size() - 1, text);
  }

  void Add(size_t s, uint64_t line, uint64_t text, const KernelLogMessage& m) {
    ConsoleStart& st = cur_.starts[s];
    ++st.nftestLines;
    Said(s, text);
    switch (m.kind) {
      case KernelLogMessage::Kind::PassLine:
        PlacePassLine(&st, m.passLine, line);
        return;
      case KernelLogMessage::Kind::Failure:
        pending_.emplace_back();
        static_cast<FailureLine&>(pending_.back()) = m.failure;
        pending_.back().line = line;
        return;
      case KernelLogMessage::Kind::SaveRefused:
        ++st.saveRefusedLines;
        return;
      case KernelLogMessage::Kind::SavedAgain:
        ++st.savedAgainLines;
        return;
      case KernelLogMessage::Kind::Medium:
        st.mediumKnown = true;
        st.medium = m.medium;
        return;
      case KernelLogMessage::Kind::Unreadable:
      case KernelLogMessage::Kind::Started:
        return;
    }
  }

  // A pass line goes after the start's last one, or, where a console's
  // live lines and a listing of the same boot interleave, into the gap
  // among them that it fills (Compare has told it covers no pass read). It
  // takes the failure lines waiting for its passes.
  void PlacePassLine(ConsoleStart* s, const PassLine& line, uint64_t fileLine) {
    auto at = s->passLines.end();
    while (at != s->passLines.begin() && std::prev(at)->firstPass > line.lastPass) --at;
    at = s->passLines.emplace(at);
    static_cast<PassLine&>(*at) = line;
    at->line = fileLine;
    at->seconds = seconds_;
    // Failure lines come before their pass's line: those of its passes, and
    // any that name an earlier pass no line covers, are this line's.
    std::vector<ConsoleFailure> later;
    for (ConsoleFailure& f : pending_) (f.pass > line.lastPass ? later : at->failures).push_back(std::move(f));
    pending_ = std::move(later);
  }

  // Failure lines after the last pass line stay with their start.
  void FlushFailures() {
    if (cur_.starts.empty()) return;
    ConsoleStart& s = cur_.starts.back();
    for (ConsoleFailure& f : pending_) s.trailingFailures.push_back(std::move(f));
    pending_.clear();
  }

  // The hash of the first start line of `l`; 0 for none.
  static uint64_t FirstStartText(const Listing& l) {
    for (size_t k = 0; k < l.starts.size(); ++k) {
      if (l.starts[k].seen) return l.startText[k];
    }
    return 0;
  }

  // The listing read is compared with the boots read before it.
  void CloseListing() {
    EndRun();
    FlushFailures();
    Listing l = std::move(cur_);
    cur_ = Listing();
    l.saidIn = HashSet();
    if (FirstStartText(l) != 0) firstStarts_.Insert(FirstStartText(l));
    if (l.starts.empty() && !l.boot) return;  // nothing before the capture's first boot
    if (l.texts.empty()) {
      boots_.push_back(std::move(l));  // a boot without a line of the program read
      return;
    }
    // A boot read before listed again.
    for (const Listing& b : boots_) {
      if (SaysTheSame(b, l)) {
        c_->repeatedLines += l.texts.size() + (l.bootLine != 0 ? 1 : 0);
        if (l.skipped != 0) boots_.push_back(Skipped(l.skipped));
        return;
      }
    }
    // Earlier listings of which this one says all, and more: partial views
    // of its boot (a console's live lines; a dump in the middle of the run,
    // whose pass lines this one says again), read as this one. A start line
    // alone, or with lines that say less than a pass line, is no view: a
    // boot that found the same run log and stopped says as much.
    std::vector<Listing> kept;
    size_t at = SIZE_MAX;
    for (Listing& b : boots_) {
      if (b.texts.empty() || !(HasPassLine(b) || !HasSeenStart(b)) || !Covers(l, b)) {
        kept.push_back(std::move(b));
        continue;
      }
      c_->repeatedLines += b.texts.size() + (b.bootLine != 0 && l.boot ? 1 : 0);
      l.boot = l.boot || b.boot;
      if (l.bootLine == 0) l.bootLine = b.bootLine;
      l.views.push_back(std::move(b.said));
      for (HashSet& v : b.views) l.views.push_back(std::move(v));
      if (b.skipped != 0) kept.push_back(Skipped(b.skipped));
      if (at == SIZE_MAX) at = kept.size();
    }
    if (at != SIZE_MAX) {
      kept.insert(kept.begin() + static_cast<std::ptrdiff_t>(at), std::move(l));
      boots_ = std::move(kept);
      return;
    }
    boots_ = std::move(kept);
    // A listing that says less than a boot read before, and nothing else:
    // that boot listed in part (a pass line, or no start line, says so), or
    // a boot of its own that found the same and stopped. Its start is then
    // read as a start, which keeps a lost save; where that boot had a pass
    // line, one may hang on it: undecided.
    for (const Listing& b : boots_) {
      if (!Covers(b, l)) continue;
      if (HasPassLine(l) || !HasSeenStart(l)) {
        c_->repeatedLines += l.texts.size() + (l.bootLine != 0 ? 1 : 0);
        if (l.skipped != 0) boots_.push_back(Skipped(l.skipped));
        return;
      }
      for (ConsoleStart& s : l.starts) {
        if (s.seen) {
          s.undecided = HasPassLine(b);
          break;
        }
      }
      break;
    }
    boots_.push_back(std::move(l));
  }

  // The lines of a listing left out that could not be read stay in the
  // reading: a start the capture missed that holds them.
  static Listing Skipped(uint64_t lines) {
    Listing rest;
    rest.skipped = lines;
    rest.starts.emplace_back();
    rest.starts.back().nftestLines = lines;
    return rest;
  }

  ConsoleCapture* c_;
  uint64_t fileLine_ = 0;
  std::string plain_;   // a line without its escapes
  std::string lava_;    // a LAVA entry's message, unescaped
  bool procVersion_ = false;         // the capture's latest line printed /proc/version
  double seconds_ = -1;              // the time of the line being read (line_time.h), -1 for none
  Listing cur_;                      // the listing being read
  std::vector<Listing> boots_;       // the boots read, in order
  HashSet firstStarts_;              // the texts of the listings' first start lines
  std::vector<ConsoleFailure> pending_;  // failure lines waiting for their pass line
  Run run_ = Run::None;
  size_t candidate_ = 0;   // the start of the listing the held lines say again
  uint64_t matched_ = 0;   // held lines that said what that start said
  std::vector<Held> held_;
};

}  // namespace

class CaptureLines::Builder : public CaptureBuilder {
 public:
  using CaptureBuilder::CaptureBuilder;
};

CaptureLines::CaptureLines(ConsoleCapture* capture) : builder_(new Builder(capture)) {}

CaptureLines::~CaptureLines() = default;

void CaptureLines::FileLine(std::string_view line, bool cut) { builder_->FileLine(line, cut); }

void CaptureLines::Finish() { builder_->Finish(); }
