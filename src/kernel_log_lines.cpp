/*
 * Turns the program's kernel log messages into text and reads them back into the same structs.
 * Formatters and parsers share the string constants below, so a change of wording reaches both
 * sides, but lines logged in the old wording then stop parsing. A parser eats its line piece by
 * piece and gives up at the first mismatch, perhaps with its struct half filled.
 * ParseKernelLogMessage picks the parser by the message's first words and puts such a struct back
 * to its defaults.
 */
#include "kernel_log_lines.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>

#include "fixed_names.h"
#include "text_scan.h"

namespace {

constexpr std::string_view kStarted = NFTEST_STARTED_MESSAGE;
constexpr std::string_view kFilling = ", filling ";
constexpr std::string_view kHeld = NFTEST_STARTED_HELD_MESSAGE;
constexpr std::string_view kHeldPasses = " passes (crc ";
constexpr std::string_view kHeldPass = " pass (crc ";  // an older program's singular
constexpr std::string_view kPass = "pass ";
constexpr std::string_view kPasses = "passes ";
// The leading space and the colon belong to the constant: it must follow the pass number directly,
// which tells "pass 5 saved: " from the failure line "pass 5: ".
constexpr std::string_view kSaved = " " NFTEST_LINE_SAVED ": ";
constexpr std::string_view kNotSaved = " " NFTEST_LINE_NOT_SAVED ": ";
constexpr std::string_view kBlocksOf = " blocks of ";
constexpr std::string_view kWrittenIn = " bytes written in ";
constexpr std::string_view kReadBackIn = " s, read back in ";
constexpr std::string_view kSeconds = " s, ";
constexpr std::string_view kBad = " bad; run log crc ";
constexpr std::string_view kSaveRefused = NFTEST_SAVE_FAILING_MESSAGE;
constexpr std::string_view kWaiting = " entries wait in memory";
constexpr std::string_view kSavedAgain = NFTEST_SAVE_RESUMED_MESSAGE;

std::string Str(std::string_view s) { return std::string(s); }

std::string Decimal(int64_t v) {
  char digits[24];
  snprintf(digits, sizeof digits, "%" PRId64, v);
  return digits;
}

// Prints 1912 as "191.2" and 3 as "0.3". The figure must not be negative: -12 would come out as
// "-1.-2".
std::string Tenths(int64_t tenths) {
  char text[32];
  snprintf(text, sizeof text, "%" PRId64 ".%" PRId64, tenths / 10, tenths % 10);
  return text;
}

// Pads with zeros, 5 becoming "00000005", because EatCrc takes exactly eight digits.
std::string Hex(uint32_t v) {
  char text[12];
  snprintf(text, sizeof text, "%08" PRIx32, v);
  return text;
}

// Seconds with one decimal ("191.2", or "191"), as tenths.
bool EatTenths(std::string_view* s, int64_t* tenths) {
  int64_t whole;
  if (!EatNumber(s, &whole) || whole > INT64_MAX / 10) return false;
  int64_t t = whole * 10;
  // Takes one decimal at most: of "191.25" the "5" stays in *s, where the caller's next literal
  // fails on it. Without a decimal, "191" gives 1910.
  if (s->size() >= 2 && (*s)[0] == '.' && IsDigit((*s)[1])) {
    // With the largest whole part allowed, 922337203685477580, a decimal of 7 still fits int64_t
    // and 8 does not.
    if (t > INT64_MAX - ((*s)[1] - '0')) return false;
    t += (*s)[1] - '0';
    s->remove_prefix(2);
  }
  *tenths = t;
  return true;
}

// Eight lower-case hex digits.
bool EatCrc(std::string_view* s, uint32_t* crc) {
  if (s->size() < 8) return false;
  uint32_t v = 0;
  for (size_t k = 0; k < 8; ++k) {
    const char c = (*s)[k];
    if (IsDigit(c)) {
      v = v << 4 | static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v = v << 4 | static_cast<uint32_t>(c - 'a' + 10);
    } else {
      return false;
    }
  }
  s->remove_prefix(8);
  *crc = v;
  return true;
}

// A kind's message carries its own separator, as in "NF test err: ", so the block number follows
// it at once.
bool EatFailureKind(std::string_view* s, FailureKind* kind) {
  for (FailureKind k : kFailureKinds) {
    if (Eat(s, NamesOf(k).message)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

bool ParseStarted(std::string_view s, StartLine* m) {
  if (!Eat(&s, kStarted)) return false;
  // The held part is cut off first, so that the search for ", filling " sees only what stands
  // before it. Both searches run from the end: "/data/a, filling b.ini, filling /mnt/x" splits at
  // the second ", filling ", so the path may contain that text but the filling part may not.
  const size_t held = s.rfind(kHeld);
  std::string_view where = held == std::string_view::npos ? s : s.substr(0, held);
  const size_t filling = where.rfind(kFilling);
  if (filling == std::string_view::npos) return false;
  m->runLogPath = Str(where.substr(0, filling));
  m->filling = Str(where.substr(filling + kFilling.size()));
  if (m->runLogPath.empty() || m->filling.empty()) return false;
  if (held == std::string_view::npos) return true;  // the start line before it said what it loaded
  s.remove_prefix(held + kHeld.size());
  if (!EatNumber(&s, &m->heldPasses) || !(Eat(&s, kHeldPasses) || Eat(&s, kHeldPass)) || !EatCrc(&s, &m->heldCrc) ||
      s != ")") {
    return false;
  }
  m->heldKnown = true;
  return true;
}

bool ParsePassLine(std::string_view s, PassLine* p) {
  if (Eat(&s, kPasses)) {
    if (!EatNumber(&s, &p->firstPass) || !Eat(&s, "-") || !EatNumber(&s, &p->lastPass)) return false;
  } else if (Eat(&s, kPass)) {
    if (!EatNumber(&s, &p->firstPass)) return false;
    p->lastPass = p->firstPass;
  } else {
    return false;
  }
  // Passes count from 1 and a range may not run backwards; "passes 5-5" is accepted and equals
  // "pass 5".
  if (p->firstPass < 1 || p->lastPass < p->firstPass) return false;
  if (Eat(&s, kSaved)) {
    p->saved = true;
  } else if (Eat(&s, kNotSaved)) {
    p->saved = false;
  } else {
    return false;
  }
  int64_t bytes;
  // Reads the fields in the order FormatPassLine writes them, each step running only if those
  // before it matched. The product comes last, once both factors are known; it is not kept, only
  // checked to fit int64_t. 9223372036854775807 blocks of 4096 bytes are refused, the same count
  // of 1 byte is not.
  return EatNumber(&s, &p->blocks) && Eat(&s, kBlocksOf) && EatNumber(&s, &p->blockSize) && Eat(&s, kWrittenIn) &&
         EatTenths(&s, &p->writeTenths) && Eat(&s, kReadBackIn) && EatTenths(&s, &p->readTenths) && Eat(&s, kSeconds) &&
         EatNumber(&s, &p->bad) && Eat(&s, kBad) && EatCrc(&s, &p->crc) && s.empty() &&
         !__builtin_mul_overflow(p->blocks, p->blockSize, &bytes);
}

bool ParseFailure(std::string_view s, FailureLine* f) {
  if (!Eat(&s, kPass) || !EatNumber(&s, &f->pass) || !Eat(&s, ": ") || !EatFailureKind(&s, &f->kind) ||
      !EatNumber(&s, &f->block)) {
    return false;
  }
  if (s.empty()) return true;
  // Only the final ")" is taken off, so a reason may hold parentheses itself.
  if (!Eat(&s, " (") || s.empty() || s.back() != ')') return false;
  f->reason = Str(s.substr(0, s.size() - 1));
  return true;
}

bool ParseSaveRefused(std::string_view s, SaveRefusedLine* r) {
  if (!Eat(&s, kSaveRefused)) return false;
  // Splits from the end: the last "); " precedes the count, and the last " (" before that opens
  // the reason. A path such as "/a (b).ini" therefore survives, while a reason must not contain "
  // (".
  const size_t waiting = s.rfind("); ");
  if (waiting == std::string_view::npos) return false;
  std::string_view count = s.substr(waiting + 3);
  if (!EatNumber(&count, &r->waiting) || count != kWaiting) return false;
  const std::string_view where = s.substr(0, waiting);
  const size_t open = where.rfind(" (");
  if (open == std::string_view::npos || open == 0) return false;
  r->path = Str(where.substr(0, open));
  r->reason = Str(where.substr(open + 2));
  return true;
}

std::string_view TrimEnd(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

int64_t TenthsOf(double seconds) {
  // Written as a negation so that NaN gives 0 too.
  if (!(seconds > 0)) return 0;
  // Caps before the multiplication, as llrint's result is unspecified outside its range. The cap,
  // 9223372036854775800, is the largest whole second that EatTenths still reads back.
  if (seconds >= 9e17) return INT64_MAX / 10 * 10;
  return std::llrint(seconds * 10);  // to the even tenth at a half, as printf's %.1f
}

std::string FormatStartLine(const StartLine& line) {
  std::string s = Str(kStarted) + line.runLogPath + Str(kFilling) + line.filling;
  if (!line.heldKnown) return s;
  return s + Str(kHeld) + Decimal(line.heldPasses) + Str(kHeldPasses) + Hex(line.heldCrc) + ")";
}

std::string FormatPassLine(const PassLine& line) {
  std::string s = line.firstPass == line.lastPass ? Str(kPass) + Decimal(line.firstPass)
                                                  : Str(kPasses) + Decimal(line.firstPass) + "-" + Decimal(line.lastPass);
  return s + Str(line.saved ? kSaved : kNotSaved) + Decimal(line.blocks) + Str(kBlocksOf) + Decimal(line.blockSize) +
         Str(kWrittenIn) + Tenths(line.writeTenths) + Str(kReadBackIn) + Tenths(line.readTenths) + Str(kSeconds) +
         Decimal(line.bad) + Str(kBad) + Hex(line.crc);
}

std::string FormatFailureLine(const FailureLine& line) {
  std::string s = Str(kPass) + Decimal(line.pass) + ": " + NamesOf(line.kind).message + Decimal(line.block);
  if (!line.reason.empty()) s += " (" + line.reason + ")";
  return s;
}

std::string FormatSaveRefusedLine(const SaveRefusedLine& line) {
  return Str(kSaveRefused) + line.path + " (" + line.reason + "); " + Decimal(line.waiting) + Str(kWaiting);
}

std::string FormatSavedAgainLine(const std::string& path) { return Str(kSavedAgain) + path; }

// The medium line and the pass line's wear are not written yet.
std::string FormatMediumLine(const MediumLine&) { return ""; }

KernelLogMessage ParseKernelLogMessage(std::string_view message) {
  message = TrimEnd(message);
  KernelLogMessage m;
  // Sets the kind only for a line that parsed, and passes ok on so that the branches below can
  // reset what a failed parser left behind.
  const auto kind = [&m](bool ok, KernelLogMessage::Kind k) {
    if (ok) m.kind = k;
    return ok;
  };
  if (StartsWith(message, kStarted)) {
    if (!kind(ParseStarted(message, &m.started), KernelLogMessage::Kind::Started)) m.started = StartLine();
  } else if (StartsWith(message, kSaveRefused)) {
    if (!kind(ParseSaveRefused(message, &m.saveRefused), KernelLogMessage::Kind::SaveRefused)) {
      m.saveRefused = SaveRefusedLine();
    }
  } else if (StartsWith(message, kSavedAgain)) {
    if (kind(message.size() > kSavedAgain.size(), KernelLogMessage::Kind::SavedAgain)) {
      m.savedAgainPath = Str(message.substr(kSavedAgain.size()));
    }
  } else if (StartsWith(message, kPass) || StartsWith(message, kPasses)) {
    // Failure lines start with "pass " as well, so the pass line is tried first. "pass 5: NF test
    // err: 25517" fails there with firstPass already 5, hence the reset before the failure parser
    // gets the whole message.
    if (!kind(ParsePassLine(message, &m.passLine), KernelLogMessage::Kind::PassLine)) {
      m.passLine = PassLine();
      if (!kind(ParseFailure(message, &m.failure), KernelLogMessage::Kind::Failure)) m.failure = FailureLine();
    }
  }
  return m;
}
