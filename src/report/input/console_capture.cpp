#include "console_capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <cstring>
#include <functional>
#include <vector>

#include "kernel_log_lines.h"
#include "console_line.h"
#include "gzip_reader.h"
#include "line_time.h"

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

  void Erase(uint64_t h) {
    h = Key(h);
    if (slots_.empty()) return;
    for (size_t i = h & (slots_.size() - 1); slots_[i] != kEmpty; i = (i + 1) & (slots_.size() - 1)) {
      if (slots_[i] == h) {
        slots_[i] = kErased;  // still taken, so that the probes past it go on
        return;
      }
    }
  }

 private:
  static constexpr uint64_t kEmpty = 0, kErased = 1;
  static uint64_t Key(uint64_t h) { return h <= kErased ? h + 2 : h; }

  void Grow() {
    std::vector<uint64_t> old(slots_.empty() ? 1024 : slots_.size() * 2, kEmpty);
    old.swap(slots_);
    used_ = 0;
    for (uint64_t h : old) {
      if (h > kErased) Insert(h);
    }
  }

  std::vector<uint64_t> slots_;
  size_t used_ = 0;  // slots taken, erased ones included
};

// Builds a capture from its lines, one at a time.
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

  // The end of the capture: failure lines after the last pass line stay with their start.
  void Finish() {
    if (!c_->starts.empty()) FlushFailures(&c_->starts.back());
    if (pendingBoot_ != 0) CommitBoot();
    BootEnded();
  }

 private:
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
    std::string_view text;
    ConsolePrefix prefix;
    LineStamp stamp;
    if (!NftestMessage(line, &text, &prefix, &stamp)) {
      if (!cut) KernelLine(line);
      return;
    }
    if (c_->format.empty()) c_->format = lava ? "lava" : ConsolePrefixName(prefix);
    const KernelLogMessage m = cut ? KernelLogMessage() : ParseKernelLogMessage(text);
    uint64_t hash = 0;
    if (Repeated(stamp, text, &hash)) {
      ++c_->repeatedLines;
      DropPendingBoot();
      return;
    }
    const LineTime time = TimeOfStamp(stamp, prefix);
    if (time.wall && (!c_->lastLineTimeKnown || time.seconds > c_->lastLineTime)) {
      c_->lastLineTimeKnown = true;
      c_->lastLineTime = time.seconds;
    }
    // The listing's first line repeats the boot only where the console showed
    // the boot's first line before the lines taken back.
    if (m.kind == KernelLogMessage::Kind::Started && Retract(stamp) && bootLine_ != 0) DropPendingBoot();
    if (pendingBoot_ != 0) CommitBoot();
    // A pass or failure line read since the boot's first line, before any
    // start line: perhaps shown early (Retract).
    const auto preview = [&](bool passLine) {
      if (startSinceBoot_ || stamp.count == 0) return;
      previews_.push_back({hash, passLine, fileLine_});
      previewLatest_ = stamp;
    };
    if (m.kind == KernelLogMessage::Kind::Started) {
      previews_.clear();
      startSinceBoot_ = true;
      started_ = true;
      if (!c_->starts.empty()) FlushFailures(&c_->starts.back());
      ConsoleStart s;
      static_cast<StartLine&>(s) = m.started;
      s.line = fileLine_;
      s.seen = true;
      c_->starts.push_back(std::move(s));
      return;
    }
    // Lines before the capture's first start line belong to a start it missed.
    if (c_->starts.empty()) c_->starts.emplace_back();
    ConsoleStart& s = c_->starts.back();
    ++s.nftestLines;
    switch (m.kind) {
      case KernelLogMessage::Kind::PassLine:
        if (!PlacePassLine(&s, m.passLine, stamp.count > 0, time.known ? time.seconds : -1)) return;
        preview(true);
        return;
      case KernelLogMessage::Kind::Failure:
        if (!PlaceFailure(&s, m.failure, stamp.count > 0)) return;
        preview(false);
        return;
      case KernelLogMessage::Kind::SaveRefused:
        ++s.saveRefusedLines;
        return;
      case KernelLogMessage::Kind::SavedAgain:
        ++s.savedAgainLines;
        return;
      case KernelLogMessage::Kind::Medium:
        s.mediumKnown = true;
        s.medium = m.medium;
        return;
      case KernelLogMessage::Kind::Unreadable:
      case KernelLogMessage::Kind::Started:
        break;
    }
    ++c_->skippedLines;
  }

  // A pass line goes after the start's last one, or, where a console's
  // live lines and a listing of the same boot interleave, into the gap
  // among them that it fills. One that covers a pass the start has a line
  // of repeats it (stamped: counted repeated; without a stamp, it cannot be
  // told from a garbled line: skipped). It takes the failure lines waiting
  // for its passes, and `seconds` as its time. False where it was left out.
  bool PlacePassLine(ConsoleStart* s, const PassLine& line, bool stamped, double seconds) {
    auto at = s->passLines.end();
    while (at != s->passLines.begin() && std::prev(at)->firstPass > line.lastPass) --at;
    if (at != s->passLines.begin() && std::prev(at)->lastPass >= line.firstPass) {
      ++(stamped ? c_->repeatedLines : c_->skippedLines);
      return false;
    }
    at = s->passLines.emplace(at);
    static_cast<PassLine&>(*at) = line;
    at->line = fileLine_;
    at->seconds = seconds;
    // Failure lines come before their pass's line: those of its passes, and
    // any that name an earlier pass no line covers, are this line's.
    std::vector<ConsoleFailure> later;
    for (ConsoleFailure& f : pending_) (f.pass > line.lastPass ? later : at->failures).push_back(std::move(f));
    pending_ = std::move(later);
    return true;
  }

  // A failure line waits for its pass's line; where the start has that line
  // already (a live line and a listing interleaved), it joins it, once: the
  // same pass, kind and block again repeats it there. False where it was
  // left out.
  bool PlaceFailure(ConsoleStart* s, const FailureLine& failure, bool stamped) {
    const auto same = [&failure](const ConsoleFailure& f) {
      return f.pass == failure.pass && f.kind == failure.kind && f.block == failure.block;
    };
    std::vector<ConsoleFailure>* into = &pending_;
    // Before this boot's start line, the start's pass lines are an earlier boot's.
    // The lines are in order of their passes: the search ends at the first
    // that lies wholly before the failure's pass (at once, for the next pass).
    for (auto it = s->passLines.rbegin(); startSinceBoot_ && it != s->passLines.rend(); ++it) {
      if (it->lastPass < failure.pass) break;
      if (it->firstPass <= failure.pass) {
        into = &it->failures;
        break;
      }
    }
    // Only a pass line's own failure lines tell a repeat: those that wait
    // may be of another start's pass of the same number (a console's live
    // lines of two starts before a listing of both).
    if (stamped && into != &pending_ && std::any_of(into->begin(), into->end(), same)) {
      ++c_->repeatedLines;
      return false;
    }
    into->emplace_back();
    static_cast<FailureLine&>(into->back()) = failure;
    into->back().line = fileLine_;
    return true;
  }

  // The kernel's own lines that the reading needs: its note of lines it
  // suppressed, and a boot's first line (their words looked for first, as
  // most lines are neither).
  void KernelLine(std::string_view line) {
    int64_t suppressed;
    if (line.find(" output lines suppressed ") != std::string_view::npos && SuppressedLines(line, &suppressed)) {
      c_->suppressedLines += static_cast<uint64_t>(suppressed);
    } else if (line.find("Linux version ") != std::string_view::npos && KernelBootLine(line)) {
      // Whether it is a boot or the same boot dumped again, the program's
      // next line tells.
      if (pendingBoot_ != 0) CommitBoot();
      pendingBoot_ = fileLine_;
    }
  }

  // A serial console shows the kernel's err lines as they come, and a dmesg
  // typed at its prompt then lists the whole boot: lines of the program read
  // since the boot's first line, before any start line, whose stamps are
  // later than a start line's that comes after them, were this boot's later
  // lines shown early. They are taken back, to be read in their place in
  // the listing; the boot's first line before the listing repeats the boot.
  bool Retract(const LineStamp& start) {
    if (previews_.empty() || previewLatest_.Compare(start) <= 0) return false;
    // Each line taken back is found by its line in the capture: a pass line
    // with the failure lines it took, a failure line where it waits.
    std::vector<uint64_t> lines;
    ConsoleStart& s = c_->starts.back();
    for (const Preview& p : previews_) {
      seen_.Erase(p.hash);
      if (s.nftestLines > 0) --s.nftestLines;
      if (p.passLine) {
        s.passLines.erase(std::remove_if(s.passLines.begin(), s.passLines.end(),
                                         [&p](const ConsolePassLine& l) { return l.line == p.line; }),
                          s.passLines.end());
      } else {
        lines.push_back(p.line);
      }
    }
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [&lines](const ConsoleFailure& f) {
                                    return std::find(lines.begin(), lines.end(), f.line) != lines.end();
                                  }),
                   pending_.end());
    // A start the capture missed that held nothing else.
    const ConsoleStart& last = c_->starts.back();
    if (!last.seen && last.nftestLines == 0 && last.passLines.empty() && last.trailingFailures.empty()) {
      c_->starts.pop_back();
    }
    c_->repeatedLines += previews_.size();
    previews_.clear();
    return true;
  }

  void DropPendingBoot() {
    if (pendingBoot_ == 0) return;
    ++c_->repeatedLines;  // the boot's first line was of a dump repeated too
    pendingBoot_ = 0;
  }

  // Whether a line of the program stamped `stamp` repeats what the capture
  // already gave: the same stamp and text as a line read before (a dump of
  // the same boot appended again). A line whose stamp runs back is read by
  // what it says (PlacePassLine, PlaceFailure): after a reboot the stamps
  // begin anew, and a console's live lines interleave with a listing of the
  // boot. Lines without a stamp cannot be told apart.
  bool Repeated(const LineStamp& stamp, std::string_view text, uint64_t* hash) {
    if (stamp.count == 0) return false;
    // The text's hash (the library's, word at a time), mixed with the stamp's fields.
    uint64_t h = std::hash<std::string_view>{}(text);
    for (int k = 0; k < stamp.count; ++k) {
      h ^= static_cast<uint64_t>(stamp.fields[k]) + 0x9e3779b97f4a7c15u + (h << 6) + (h >> 2);
    }
    *hash = h;
    return !seen_.Insert(h);
  }

  // The boot whose first line was held until the program's next line. The
  // failure lines after the last pass line stay with their start.
  void CommitBoot() {
    if (!c_->starts.empty()) FlushFailures(&c_->starts.back());
    previews_.clear();
    BootEnded();
    ++c_->boots;
    bootLine_ = pendingBoot_;
    pendingBoot_ = 0;
    startedBeforeBoot_ = started_;
    startSinceBoot_ = false;
  }

  // A boot that had no start of the program, after one that had.
  void BootEnded() {
    if (bootLine_ != 0 && startedBeforeBoot_ && !startSinceBoot_) c_->bootsWithoutStart.push_back(bootLine_);
  }

  void FlushFailures(ConsoleStart* s) {
    for (ConsoleFailure& f : pending_) s->trailingFailures.push_back(std::move(f));
    pending_.clear();
  }

  ConsoleCapture* c_;
  uint64_t fileLine_ = 0;
  std::string plain_;  // a line without its escapes
  HashSet seen_;                       // the stamped lines of the program read, hashed
  uint64_t pendingBoot_ = 0;           // a boot's first line whose boot is not yet told from a repeat
  // The stamped lines of the program read since the boot's first line while
  // no start line came (Retract), and the latest of their stamps.
  struct Preview {
    uint64_t hash;
    bool passLine;
    uint64_t line;  // its line in the capture
  };
  std::vector<Preview> previews_;
  LineStamp previewLatest_;
  std::string lava_;  // a LAVA entry's message, unescaped
  std::vector<ConsoleFailure> pending_;  // failure lines waiting for their pass line
  uint64_t bootLine_ = 0;  // the kernel's first line of the latest boot, 0 for none
  bool startSinceBoot_ = false;
  bool started_ = false;            // a start line seen
  bool startedBeforeBoot_ = false;  // one seen before the latest boot
};

// Splits a stream of bytes into lines for `builder`, keeping at most
// kConsoleLineCap bytes of each.
class LineSplitter {
 public:
  explicit LineSplitter(CaptureBuilder* builder) : b_(builder) { line_.reserve(kConsoleLineCap); }

  void Feed(const char* data, size_t size) {
    while (size > 0) {
      const void* nl = memchr(data, '\n', size);
      const size_t n = nl ? static_cast<size_t>(static_cast<const char*>(nl) - data) : size;
      Keep(data, n);
      if (nl == nullptr) return;
      b_->FileLine(line_, cut_);
      line_.clear();
      cut_ = false;
      data += n + 1;
      size -= n + 1;
    }
  }

  // The last line, where the capture does not end with a newline.
  void Finish() {
    if (!line_.empty() || cut_) b_->FileLine(line_, cut_);
    b_->Finish();
  }

 private:
  void Keep(const char* data, size_t n) {
    const size_t room = kConsoleLineCap - line_.size();
    if (n > room) {
      cut_ = true;
      n = room;
    }
    line_.append(data, n);
  }

  CaptureBuilder* b_;
  std::string line_;
  bool cut_ = false;
};

}  // namespace

ConsoleCapture ReadConsoleCapture(const std::string& path) {
  ConsoleCapture c;
  c.path = path;
  int fd = 0;  // "-": standard input
  if (path != "-") {
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      c.error = std::string("cannot open: ") + strerror(errno);
      return c;
    }
  }
  struct stat st;
  // A terminal or another device would be read without end.
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    c.error = "not a regular file or a pipe";
    if (fd != 0) close(fd);
    return c;
  }
  CaptureBuilder builder(&c);
  LineSplitter splitter(&builder);
  static constexpr size_t kChunk = 1 << 16;
  std::string buffer(kChunk, '\0');
  c.readable = true;
  // A gzip capture (by its first bytes, whatever its name) is read as its contents.
  GzipOrPlain contents;
  const GzipSink feed = [&splitter](const char* data, size_t size) { splitter.Feed(data, size); };
  std::string why;
  while (true) {
    const ssize_t n = read(fd, &buffer[0], kChunk);
    if (n == 0) {
      if (!contents.Finish(feed, &why)) {
        c.readable = false;
        c.error = "cannot decompress: " + why;
      }
      break;
    }
    if (n < 0) {
      if (errno == EINTR) continue;
      c.readable = false;
      c.error = std::string("cannot read: ") + strerror(errno);
      break;
    }
    if (!contents.Feed(buffer.data(), static_cast<size_t>(n), feed, &why)) {
      c.readable = false;
      c.error = "cannot decompress: " + why;
      break;
    }
  }
  if (fd != 0) close(fd);
  if (!c.readable) {
    ConsoleCapture failed;
    failed.path = path;
    failed.error = c.error;
    return failed;
  }
  splitter.Finish();
  return c;
}

std::string WhyNoLines(const ConsoleCapture& capture) {
  if (!capture.runSection) return "no line of the program";
  return "no line of the program, and a [RUN] section: a settings file? Settings files go before --console "
         "(nftest-report [FILE...] --console CAPTURE...)";
}

ConsoleCapture ReadConsoleText(const std::string& text) {
  ConsoleCapture c;
  c.readable = true;
  CaptureBuilder builder(&c);
  LineSplitter splitter(&builder);
  splitter.Feed(text.data(), text.size());
  splitter.Finish();
  return c;
}
