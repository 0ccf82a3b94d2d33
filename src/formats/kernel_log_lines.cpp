/*
 * Turns the messages of the kernel log from structs into text and back, with both directions built
 * on the same text constants and medium tables so that they agree. Formatting joins the fixed
 * texts with numbers and, for sysfs values, with text that Value has cleaned so that it cannot
 * break a field. Parsing starts in ParseKernelLogMessage, which picks a parser by the message's
 * opening words. That parser eats the fixed texts and numbers from the front of a string_view, or
 * searches from the back where free text such as a path comes first. Parsers fill their struct as
 * they read, so the struct counts only when they return true, and the caller resets it otherwise.
 */
#include "kernel_log_lines.h"

#include <algorithm>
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
// The blank in front belongs to the text: it parts the pass number from the word, so the parser
// can eat " saved: " directly after the number.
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
constexpr std::string_view kMedium = NFTEST_MEDIUM_MESSAGE;
constexpr std::string_view kField = "; ";
constexpr std::string_view kBytes = " bytes";
// The wear of a pass line.
constexpr std::string_view kLifeTime = "life time ";
constexpr std::string_view kPreEol = "pre-eol ";
constexpr std::string_view kUbiMaxEc = "ubi max ec ";
constexpr std::string_view kBadPeb = ", bad peb ";
constexpr std::string_view kTemp = "temp ";
constexpr std::string_view kCelsius = " C";

// Needed because std::string's + takes no string_view in C++17, and the constants above are
// string_views.
std::string Str(std::string_view s) { return std::string(s); }

// The longest int64_t text is 20 characters with its sign, so 24 bytes hold it with the
// terminator.
std::string Decimal(int64_t v) {
  char digits[24];
  snprintf(digits, sizeof digits, "%" PRId64, v);
  return digits;
}

// Splits the number in integers, without floating point: 1912 gives "191.2" and 1910 gives
// "191.0".
std::string Tenths(int64_t tenths) {
  char text[32];
  snprintf(text, sizeof text, "%" PRId64 ".%" PRId64, tenths / 10, tenths % 10);
  return text;
}

// Seconds with one decimal ("191.2", or "191"), as tenths.
bool EatTenths(std::string_view* s, int64_t* tenths) {
  int64_t whole;
  // Checked before the multiplication, so that whole * 10 cannot overflow.
  if (!EatNumber(s, &whole) || whole > INT64_MAX / 10) return false;
  int64_t t = whole * 10;
  // At most one decimal is taken. For "191.25" the "5" stays in the text, and a point without a
  // digit stays too, so the fixed text that the caller expects next does not match and the line is
  // refused.
  if (s->size() >= 2 && (*s)[0] == '.' && IsDigit((*s)[1])) {
    if (t > INT64_MAX - ((*s)[1] - '0')) return false;
    t += (*s)[1] - '0';
    s->remove_prefix(2);
  }
  *tenths = t;
  return true;
}

// Eight lower-case hex digits.
bool EatCrc(std::string_view* s, uint32_t* crc) {
  // The text is advanced only once all eight digits are good. "0000001f" gives 31; upper-case
  // digits are refused, and a ninth digit is left for the caller to trip over.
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

bool EatFailureKind(std::string_view* s, FailureKind* kind) {
  // Tries the message text of each failure kind in turn; the first that the text begins with
  // decides the kind.
  for (FailureKind k : kFailureKinds) {
    if (Eat(s, NamesOf(k).message)) {
      *kind = k;
      return true;
    }
  }
  return false;
}

// A value as a field writes it (see the header): printable ASCII but the
// separators and the backslash, no blanks at its ends, at most
// kMaxValueBytes; a word has no blank inside either.
std::string Value(std::string_view raw, bool word) {
  while (!raw.empty() && (raw.front() == ' ' || raw.front() == '\t')) raw.remove_prefix(1);
  while (!raw.empty() && (raw.back() == ' ' || raw.back() == '\t' || raw.back() == '\n')) raw.remove_suffix(1);
  std::string v;
  // The blanks were trimmed before this cut, so leading blanks do not use up the 64 bytes. Each
  // refused byte becomes one '?', which keeps the length: as a word, "a b;c" becomes "a?b?c",
  // otherwise "a b?c".
  for (char c : raw.substr(0, kMaxValueBytes)) {
    // Holds whether char is signed or not: bytes from 0x80 up are negative in the one case and
    // above 0x7f in the other, and fail either way.
    const bool printable = c > ' ' && c < 0x7f && c != ',' && c != ';' && c != '\\';
    v += printable || (c == ' ' && !word) ? c : '?';
  }
  while (!v.empty() && v.back() == ' ') v.pop_back();  // a blank that the cut left at the end
  return v;
}

// Appends "; KEY VALUE" where the value is not empty.
void AddField(std::string* s, std::string_view key, const std::string& raw, bool word) {
  const std::string v = Value(raw, word);
  if (!v.empty()) *s += Str(kField) + Str(key) + v;
}
void AddBytesField(std::string* s, std::string_view key, int64_t bytes) {
  // Zero stands for unknown, so neither it nor a negative size is written.
  if (bytes > 0) *s += Str(kField) + Str(key) + Decimal(bytes) + Str(kBytes);
}

// Thousandths as decimal with at most three decimals, trailing zeros and
// the point left out: "41.5", "-3.25", "40".
std::string Thousandths(int64_t v) {
  const bool negative = v < 0;
  // Negated as unsigned because -v would overflow for INT64_MIN. The sign is printed separately,
  // so that -500 gives "-0.5" although its whole part is 0.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  char text[40];
  snprintf(text, sizeof text, "%s%" PRIu64, negative ? "-" : "", magnitude / 1000);
  std::string s = text;
  uint64_t fraction = magnitude % 1000;
  if (fraction == 0) return s;
  int digits = 3;
  // Each trailing zero dropped also narrows the field, which keeps the leading zeros right: for
  // 40050 the fraction 50 becomes 5 with two digits, printed as ".05", and the result is "40.05".
  while (fraction % 10 == 0) {
    fraction /= 10;
    --digits;
  }
  snprintf(text, sizeof text, ".%0*" PRIu64, digits, fraction);
  return s + text;
}

// Reads what Thousandths writes. The sign is taken first and applied last, so "-0.5" keeps it: 0
// whole, 5 * 100 = 500, then -500.
bool EatThousandths(std::string_view* s, int64_t* value) {
  const bool negative = Eat(s, "-");
  int64_t whole;
  if (!EatNumber(s, &whole) || whole > INT64_MAX / 1000) return false;
  int64_t v = whole * 1000;
  if (Eat(s, ".")) {
    int64_t scale = 100;
    int digits = 0;
    while (!s->empty() && IsDigit((*s)[0])) {
      // A fourth decimal is refused, not rounded away; by then scale would be 0 and the digit
      // would be lost.
      if (++digits > 3) return false;
      v += ((*s)[0] - '0') * scale;
      scale /= 10;
      s->remove_prefix(1);
    }
    if (digits == 0 || v < 0) return false;  // v < 0: past INT64_MAX
  }
  *value = negative ? -v : v;
  return true;
}

// "N bytes", the whole of a field's value.
bool ParseBytes(std::string_view value, int64_t* bytes) {
  return EatNumber(&value, bytes) && value == kBytes;
}

// The fields "; KEY VALUE" that follow a line's fixed part, split: each
// field runs to the next "; " or the end. False where one is empty.
template <typename Field>
bool EachField(std::string_view s, Field field) {
  // An empty rest is valid: a line without fields passes. Each turn eats one "; " and hands over
  // the text up to the next, so "; disk ubi0; fs ubifs" calls field with "disk ubi0" and then with
  // "fs ubifs". A "; " at the very end leaves an empty field and fails the line.
  while (!s.empty()) {
    if (!Eat(&s, kField)) return false;
    const size_t end = s.find(kField);
    const std::string_view f = s.substr(0, end);
    if (f.empty() || !field(f)) return false;
    // substr throws when its start lies past the end, so npos has to be handled apart.
    s = end == std::string_view::npos ? std::string_view() : s.substr(end);
  }
  return true;
}

// The wear's fields of a pass line; false where one that it knows is garbled.
bool ParseWearField(std::string_view f, MediumWear* w) {
  if (Eat(&f, kLifeTime)) {
    // The first blank parts A from B: "0x01 0x02" gives both, and "0x01" leaves B empty. A further
    // blank inside B makes the field garbled.
    const size_t blank = f.find(' ');
    w->lifeTimeA = Str(f.substr(0, blank));
    w->lifeTimeB = blank == std::string_view::npos ? "" : Str(f.substr(blank + 1));
    return !w->lifeTimeA.empty() && w->lifeTimeB.find(' ') == std::string::npos;
  }
  if (Eat(&f, kPreEol)) {
    w->preEol = Str(f);
    return !w->preEol.empty();
  }
  if (Eat(&f, kUbiMaxEc)) {
    // The comma in ", bad peb " does not end the field, since fields are split at "; " only. Both
    // counts must be there with nothing after them, or the pass line as a whole is refused.
    w->ubiKnown = EatNumber(&f, &w->maxEraseCount) && Eat(&f, kBadPeb) && EatNumber(&f, &w->badEraseblocks) && f.empty();
    return w->ubiKnown;
  }
  if (Eat(&f, kTemp)) {
    w->temperatureKnown = EatThousandths(&f, &w->milliCelsius) && f == kCelsius;
    return w->temperatureKnown;
  }
  return true;  // a newer program's field
}

// Read in both directions: ParseMedium looks up the name, MediumKindName the kind. A new kind
// needs its row here, or it is written as "unknown".
const struct {
  MediumLine::Kind kind;
  const char* name;
} kMediumKinds[] = {
    {MediumLine::Kind::Mmc, "MMC"},       {MediumLine::Kind::Sd, "SD"},
    {MediumLine::Kind::Ubi, "UBI"},       {MediumLine::Kind::Other, "other"},
    {MediumLine::Kind::Unknown, "unknown"},
};

// The medium line's text fields, in the order it writes them; word: no
// blank inside.
struct MediumTextField {
  // The key includes its closing blank, so a value follows it directly and a longer word that
  // merely begins the same does not match.
  std::string_view key;
  std::string MediumLine::*member;
  bool word;
};
// FormatMediumLine relies on the positions: it writes rows 0 and 1 before the disk's size and the
// rows from 2 on after it. A row inserted at the front would change the order of the line.
const MediumTextField kMediumTextFields[] = {
    {"device ", &MediumLine::device, true},   {"disk ", &MediumLine::disk, true},
    {"fs ", &MediumLine::fsType, true},       {"manfid ", &MediumLine::manfid, false},
    {"oemid ", &MediumLine::oemid, false},    {"name ", &MediumLine::name, false},
    {"serial ", &MediumLine::serial, false},  {"date ", &MediumLine::date, false},
    {"fwrev ", &MediumLine::fwrev, false},    {"mtd name ", &MediumLine::mtdName, false},
};
struct MediumBytesField {
  std::string_view key;
  int64_t MediumLine::*member;
};
// FormatMediumLine picks these rows by index and pairs each with a member by hand, so their order
// must stay as it is.
const MediumBytesField kMediumBytesFields[] = {
    {"size ", &MediumLine::sizeBytes},
    {"mtd size ", &MediumLine::mtdSizeBytes},
    {"eraseblock ", &MediumLine::eraseblockBytes},
};

bool ParseMedium(std::string_view s, MediumLine* m) {
  if (!Eat(&s, kMedium)) return false;
  const size_t end = s.find(kField);
  const std::string_view kind = s.substr(0, end);
  bool known = false;
  for (const auto& k : kMediumKinds) {
    if (kind == k.name) {
      m->kind = k.kind;
      known = true;
    }
  }
  // An unknown kind fails the line, whereas an unknown field below is skipped.
  if (!known) return false;
  s = end == std::string_view::npos ? std::string_view() : s.substr(end);
  return EachField(s, [m](std::string_view f) {
    for (const MediumTextField& t : kMediumTextFields) {
      if (Eat(&f, t.key)) {
        m->*t.member = Str(f);
        return !f.empty() && (!t.word || f.find(' ') == std::string_view::npos);
      }
    }
    for (const MediumBytesField& b : kMediumBytesFields) {
      if (Eat(&f, b.key)) return ParseBytes(f, &(m->*b.member));
    }
    return true;  // a newer program's field
  });
}

bool ParseStarted(std::string_view s, StartLine* m) {
  if (!Eat(&s, kStarted)) return false;
  // Searched from the back, as is ", filling " below, so that a path containing the same words is
  // not cut at them.
  const size_t held = s.rfind(kHeld);
  std::string_view where = held == std::string_view::npos ? s : s.substr(0, held);
  const size_t filling = where.rfind(kFilling);
  if (filling == std::string_view::npos) return false;
  m->runLogPath = Str(where.substr(0, filling));
  m->filling = Str(where.substr(filling + kFilling.size()));
  if (m->runLogPath.empty() || m->filling.empty()) return false;
  if (held == std::string_view::npos) return true;  // the start line before it said what it loaded
  s.remove_prefix(held + kHeld.size());
  // Tries the plural and then the older singular, and wants the closing parenthesis to be the last
  // character.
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
  // Passes count from 1 and the range may not run backwards, so Passes() is at least 1 for a
  // parsed line. "passes 3-3" is accepted like "pass 3".
  if (p->firstPass < 1 || p->lastPass < p->firstPass) return false;
  if (Eat(&s, kSaved)) {
    p->saved = true;
  } else if (Eat(&s, kNotSaved)) {
    p->saved = false;
  } else {
    return false;
  }
  int64_t bytes;
  // The links must stay in the order of the line, as each eats its piece and && stops at the first
  // mismatch. The overflow test comes last because it needs blocks and blockSize already read; it
  // keeps the promise that their product fits int64_t.
  return EatNumber(&s, &p->blocks) && Eat(&s, kBlocksOf) && EatNumber(&s, &p->blockSize) && Eat(&s, kWrittenIn) &&
         EatTenths(&s, &p->writeTenths) && Eat(&s, kReadBackIn) && EatTenths(&s, &p->readTenths) && Eat(&s, kSeconds) &&
         EatNumber(&s, &p->bad) && Eat(&s, kBad) && EatCrc(&s, &p->crc) &&
         EachField(s, [p](std::string_view f) { return ParseWearField(f, &p->wear); }) &&
         !__builtin_mul_overflow(p->blocks, p->blockSize, &bytes);
}

bool ParseFailure(std::string_view s, FailureLine* f) {
  if (!Eat(&s, kPass) || !EatNumber(&s, &f->pass) || !Eat(&s, ": ") || !EatFailureKind(&s, &f->kind) ||
      !EatNumber(&s, &f->block)) {
    return false;
  }
  if (s.empty()) return true;
  // Only the outermost parentheses are removed, so a reason may itself contain some: " (a (b))"
  // gives "a (b)".
  if (!Eat(&s, " (") || s.empty() || s.back() != ')') return false;
  f->reason = Str(s.substr(0, s.size() - 1));
  return true;
}

bool ParseSaveRefused(std::string_view s, SaveRefusedLine* r) {
  if (!Eat(&s, kSaveRefused)) return false;
  // Taken apart from the end, because the path comes first and may hold any text: the last "); "
  // sets off the count, then the last " (" before it parts the path from the reason. Position 0
  // for " (" would mean an empty path and is refused.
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

}  // namespace

int64_t TenthsOf(double seconds) {
  // Written as a negation so that NaN, for which every comparison is false, gives 0 too.
  if (!(seconds > 0)) return 0;
  // Below this limit seconds * 10 stays under 9e18, which int64_t holds. Larger values and
  // infinity give the largest whole number of seconds in tenths, which EatTenths can still read
  // back.
  if (seconds >= 9e17) return INT64_MAX / 10 * 10;
  return std::llrint(seconds * 10);  // to the even tenth at a half, as printf's %.1f
}

std::string CrcText(uint32_t crc) {
  char text[12];
  // Padded with zeros because EatCrc wants exactly eight digits: 31 is written as "0000001f".
  snprintf(text, sizeof text, "%08" PRIx32, crc);
  return text;
}

std::string FormatStartLine(const StartLine& line) {
  std::string s = Str(kStarted) + line.runLogPath + Str(kFilling) + line.filling;
  if (!line.heldKnown) return s;
  return s + Str(kHeld) + Decimal(line.heldPasses) + Str(kHeldPasses) + CrcText(line.heldCrc) + ")";
}

std::string FormatPassLine(const PassLine& line) {
  // One pass gives "pass 3", a range "passes 3-7"; ParsePassLine tells the two apart by the word.
  std::string s = line.firstPass == line.lastPass ? Str(kPass) + Decimal(line.firstPass)
                                                  : Str(kPasses) + Decimal(line.firstPass) + "-" + Decimal(line.lastPass);
  s += Str(line.saved ? kSaved : kNotSaved) + Decimal(line.blocks) + Str(kBlocksOf) + Decimal(line.blockSize) +
       Str(kWrittenIn) + Tenths(line.writeTenths) + Str(kReadBackIn) + Tenths(line.readTenths) + Str(kSeconds) +
       Decimal(line.bad) + Str(kBad) + CrcText(line.crc);
  const MediumWear& w = line.wear;
  const std::string a = Value(w.lifeTimeA, true);
  // B is written only behind A. Alone it would stand in A's place and be read back as A.
  if (!a.empty()) {
    const std::string b = Value(w.lifeTimeB, true);
    s += Str(kField) + Str(kLifeTime) + a + (b.empty() ? "" : " " + b);
  }
  AddField(&s, kPreEol, w.preEol, true);
  if (w.ubiKnown) {
    // A negative count is written as 0.
    s += Str(kField) + Str(kUbiMaxEc) + Decimal(std::max<int64_t>(0, w.maxEraseCount)) + Str(kBadPeb) +
         Decimal(std::max<int64_t>(0, w.badEraseblocks));
  }
  if (w.temperatureKnown) {
    // INT64_MIN is raised by one, because the reader builds the magnitude as a positive int64_t
    // before it applies the sign, and the magnitude of INT64_MIN does not fit.
    s += Str(kField) + Str(kTemp) + Thousandths(std::max<int64_t>(-INT64_MAX, w.milliCelsius)) + Str(kCelsius);
  }
  return s;
}

std::string FormatFailureLine(const FailureLine& line) {
  // After the number comes ": " here but " saved: " or " not saved: " in a pass line, which is how
  // the parser separates two messages that both begin with "pass ".
  std::string s = Str(kPass) + Decimal(line.pass) + ": " + NamesOf(line.kind).message + Decimal(line.block);
  if (!line.reason.empty()) s += " (" + line.reason + ")";
  return s;
}

std::string FormatSaveRefusedLine(const SaveRefusedLine& line) {
  return Str(kSaveRefused) + line.path + " (" + line.reason + "); " + Decimal(line.waiting) + Str(kWaiting);
}

std::string FormatSavedAgainLine(const std::string& path) { return Str(kSavedAgain) + path; }

const char* MediumKindName(MediumLine::Kind kind) {
  for (const auto& k : kMediumKinds) {
    if (k.kind == kind) return k.name;
  }
  return "unknown";
}

std::string FormatMediumLine(const MediumLine& line) {
  std::string s = Str(kMedium) + MediumKindName(line.kind);
  const auto text = [&s, &line](size_t k) {
    const MediumTextField& t = kMediumTextFields[k];
    AddField(&s, t.key, line.*t.member, t.word);
  };
  text(0);  // device
  text(1);  // disk
  AddBytesField(&s, kMediumBytesFields[0].key, line.sizeBytes);
  // The count comes from the table, so a text row added at its end is written without a change
  // here.
  for (size_t k = 2; k < sizeof kMediumTextFields / sizeof kMediumTextFields[0]; ++k) text(k);
  AddBytesField(&s, kMediumBytesFields[1].key, line.mtdSizeBytes);
  AddBytesField(&s, kMediumBytesFields[2].key, line.eraseblockBytes);
  return s;
}

KernelLogMessage ParseKernelLogMessage(std::string_view message) {
  message = TrimEnd(message);
  KernelLogMessage m;
  // Sets the kind only on success, so a message whose parser fails stays Unreadable, and passes
  // the result on for the caller to reset the half-filled struct.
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
    // The message needs a path: the fixed text alone stays Unreadable.
    if (kind(message.size() > kSavedAgain.size(), KernelLogMessage::Kind::SavedAgain)) {
      m.savedAgainPath = Str(message.substr(kSavedAgain.size()));
    }
  } else if (StartsWith(message, kMedium)) {
    if (!kind(ParseMedium(message, &m.medium), KernelLogMessage::Kind::Medium)) m.medium = MediumLine();
  } else if (StartsWith(message, kPass) || StartsWith(message, kPasses)) {
    if (!kind(ParsePassLine(message, &m.passLine), KernelLogMessage::Kind::PassLine)) {
      // The failed attempt may have stored the pass number already, so it is cleared before the
      // same text is tried as a failure entry.
      m.passLine = PassLine();
      if (!kind(ParseFailure(message, &m.failure), KernelLogMessage::Kind::Failure)) m.failure = FailureLine();
    }
  }
  return m;
}
