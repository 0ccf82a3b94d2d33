#include "report/console_line.h"

#include <cstdint>

#include "fixed_names.h"

namespace {

// The parts of the program's lines that fixed_names.h does not hold.
constexpr std::string_view kPrefix = NFTEST_KERNEL_LOG_PREFIX;
constexpr std::string_view kStarted = NFTEST_STARTED_MESSAGE;
constexpr std::string_view kFilling = ", filling ";
constexpr std::string_view kHeld = "; the run log held ";
constexpr std::string_view kSaveRefused = NFTEST_SAVE_FAILING_MESSAGE;
constexpr std::string_view kSavedAgain = NFTEST_SAVE_RESUMED_MESSAGE;
constexpr std::string_view kJournalTag = " kernel: ";

// The longest header before the message that is looked through for a tag.
constexpr size_t kHeaderLimit = 160;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Consumes `p` at the front of *s.
bool Eat(std::string_view* s, std::string_view p) {
  if (!StartsWith(*s, p)) return false;
  s->remove_prefix(p.size());
  return true;
}

// Consumes decimal digits at the front of *s into *value; false when there
// is none or they exceed int64_t.
bool EatNumber(std::string_view* s, int64_t* value) {
  size_t n = 0;
  int64_t v = 0;
  while (n < s->size() && IsDigit((*s)[n])) {
    const int digit = (*s)[n] - '0';
    if (v > (INT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
    ++n;
  }
  if (n == 0) return false;
  *value = v;
  s->remove_prefix(n);
  return true;
}

// Seconds with one decimal ("191.2", or "191"), as tenths.
bool EatTenths(std::string_view* s, int64_t* tenths) {
  int64_t whole;
  if (!EatNumber(s, &whole) || whole > INT64_MAX / 10) return false;
  int64_t t = whole * 10;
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

// "[...] " at the front: a timestamp (monotonic, wall clock, delta) or a
// caller id ("[  T123]"), of the characters they are made of.
bool EatBracket(std::string_view* s, bool* letters) {
  if (s->empty() || (*s)[0] != '[') return false;
  size_t n = 1;
  size_t alpha = 0;  // letters: a wall clock's day and month names, or a caller id's "T"
  while (n < s->size() && n < 64 && (*s)[n] != ']') {
    const char c = (*s)[n];
    if (IsAlpha(c)) {
      ++alpha;
    } else if (!IsDigit(c) && c != ' ' && c != '.' && c != ':' && c != ',' && c != '+' && c != '-' && c != '<' &&
               c != '>') {
      return false;
    }
    ++n;
  }
  if (n >= s->size() || (*s)[n] != ']') return false;
  s->remove_prefix(n + 1);
  if (!s->empty() && (*s)[0] == ' ') s->remove_prefix(1);
  *letters = *letters || alpha >= 3;
  return true;
}

// A header word of a journal or syslog line: a timestamp's part or a host name.
bool HeaderWord(std::string_view w, bool host) {
  if (w.empty()) return false;
  for (char c : w) {
    if (IsDigit(c) || IsAlpha(c) || c == '.' || c == '-' || c == '_') continue;
    if (!host && (c == ':' || c == ',' || c == '+')) continue;
    return false;
  }
  return true;
}

// "TIMESTAMP... HOST kernel: " at the front of *s (journalctl -k, syslog):
// the words before the tag must be a timestamp's and a host's, so that
// another program's tag ("foo[12]:") never passes for the kernel's.
bool EatJournalHeader(std::string_view* s) {
  const size_t tag = s->substr(0, kHeaderLimit).find(kJournalTag);
  if (tag == std::string_view::npos) return false;
  std::string_view header = s->substr(0, tag);
  size_t words = 0;
  while (!header.empty()) {
    const size_t space = header.rfind(' ');
    const std::string_view word = space == std::string_view::npos ? header : header.substr(space + 1);
    if (!word.empty()) {
      if (!HeaderWord(word, words == 0)) return false;
      ++words;
    }
    header = space == std::string_view::npos ? std::string_view() : header.substr(0, space);
  }
  if (words == 0) return false;
  s->remove_prefix(tag + kJournalTag.size());
  return true;
}

// "6,1234,5678901,-;" (or with more fields before the ';'): a record of /dev/kmsg.
bool EatKmsgHeader(std::string_view* s) {
  std::string_view t = *s;
  int64_t v;
  for (int k = 0; k < 3; ++k) {
    if (!EatNumber(&t, &v) || !Eat(&t, ",")) return false;
  }
  const size_t semicolon = t.substr(0, 32).find(';');
  if (semicolon == std::string_view::npos) return false;
  *s = t.substr(semicolon + 1);
  return true;
}

// "kern  :info  : " of dmesg -x: a facility and a level of syslog's, each
// padded with blanks to its colon.
bool EatFacilityLevel(std::string_view* s) {
  static const std::string_view kFacilities[] = {"kern", "user", "mail", "daemon", "auth", "syslog", "lpr", "news",
                                                 "uucp", "cron", "authpriv", "ftp", "local0", "local1", "local2",
                                                 "local3", "local4", "local5", "local6", "local7"};
  static const std::string_view kLevels[] = {"emerg", "alert", "crit", "err", "warn", "notice", "info", "debug"};
  std::string_view t = *s;
  const auto field = [&t](const std::string_view* names, size_t count) {
    for (size_t k = 0; k < count; ++k) {
      std::string_view u = t;
      if (!Eat(&u, names[k])) continue;
      while (Eat(&u, " ")) {
      }
      if (!Eat(&u, ":")) continue;
      Eat(&u, " ");
      t = u;
      return true;
    }
    return false;
  };
  if (!field(kFacilities, sizeof kFacilities / sizeof kFacilities[0]) ||
      !field(kLevels, sizeof kLevels / sizeof kLevels[0])) {
    return false;
  }
  *s = t;
  return true;
}

bool EatFailureKind(std::string_view* s, ConsoleFailure::Kind* kind) {
  if (Eat(s, NFTEST_ERR_MESSAGE)) {
    *kind = ConsoleFailure::Kind::Err;
  } else if (Eat(s, NFTEST_READ_ERR_MESSAGE)) {
    *kind = ConsoleFailure::Kind::ReadErr;
  } else if (Eat(s, NFTEST_EXCEPTION_MESSAGE)) {
    *kind = ConsoleFailure::Kind::Exception;
  } else {
    return false;
  }
  return true;
}

// Blank characters a console leaves at a line's end.
std::string_view TrimEnd(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool ParseStarted(std::string_view s, ConsoleMessage* m) {
  if (!Eat(&s, kStarted)) return false;
  const size_t held = s.rfind(kHeld);
  std::string_view where = held == std::string_view::npos ? s : s.substr(0, held);
  const size_t filling = where.rfind(kFilling);
  if (filling == std::string_view::npos) return false;
  m->runLogPath = std::string(where.substr(0, filling));
  m->filling = std::string(where.substr(filling + kFilling.size()));
  if (m->runLogPath.empty() || m->filling.empty()) return false;
  if (held == std::string_view::npos) return true;  // the start line before it said what it loaded
  s.remove_prefix(held + kHeld.size());
  if (!EatNumber(&s, &m->heldPasses) || !(Eat(&s, " passes (crc ") || Eat(&s, " pass (crc ")) ||
      !EatCrc(&s, &m->heldCrc) || s != ")") {
    return false;
  }
  m->heldKnown = true;
  return true;
}

bool ParsePassLine(std::string_view s, ConsolePassLine* p) {
  if (Eat(&s, "passes ")) {
    if (!EatNumber(&s, &p->firstPass) || !Eat(&s, "-") || !EatNumber(&s, &p->lastPass)) return false;
  } else if (Eat(&s, "pass ")) {
    if (!EatNumber(&s, &p->firstPass)) return false;
    p->lastPass = p->firstPass;
  } else {
    return false;
  }
  if (p->firstPass < 1 || p->lastPass < p->firstPass) return false;
  if (Eat(&s, " saved: ")) {
    p->saved = true;
  } else if (Eat(&s, " not saved: ")) {
    p->saved = false;
  } else {
    return false;
  }
  int64_t bytes;
  if (!EatNumber(&s, &p->blocks) || !Eat(&s, " blocks of ") || !EatNumber(&s, &p->blockSize) ||
      !Eat(&s, " bytes written in ") || !EatTenths(&s, &p->writeTenths) || !Eat(&s, " s, read back in ") ||
      !EatTenths(&s, &p->readTenths) || !Eat(&s, " s, ") || !EatNumber(&s, &p->bad) || !Eat(&s, " bad; run log crc ") ||
      !EatCrc(&s, &p->crc) || !s.empty() || __builtin_mul_overflow(p->blocks, p->blockSize, &bytes)) {
    return false;
  }
  return true;
}

bool ParseFailure(std::string_view s, ConsoleFailure* f) {
  if (!Eat(&s, "pass ") || !EatNumber(&s, &f->pass) || !Eat(&s, ": ") || !EatFailureKind(&s, &f->kind) ||
      !EatNumber(&s, &f->block)) {
    return false;
  }
  if (s.empty()) return true;
  if (!Eat(&s, " (") || s.empty() || s.back() != ')') return false;
  f->reason = std::string(s.substr(0, s.size() - 1));
  return true;
}

}  // namespace

const char* ConsolePrefixName(ConsolePrefix prefix) {
  switch (prefix) {
    case ConsolePrefix::None:
      return "serial";
    case ConsolePrefix::Monotonic:
      return "dmesg";
    case ConsolePrefix::Wallclock:
      return "dmesg -T";
    case ConsolePrefix::Journal:
      return "journalctl";
    case ConsolePrefix::Kmsg:
      return "kmsg";
  }
  return "";
}

namespace {

// The text after `wanted` where `line` is a record of the kernel's log that
// begins with it, behind the timestamps and headers that dmesg, journalctl
// or a console put before a record.
bool MessageAfter(std::string_view line, std::string_view wanted, std::string_view* message, ConsolePrefix* prefix) {
  std::string_view s = line;
  while (!s.empty() && (s[0] == '\r' || s[0] == ' ')) s.remove_prefix(1);
  ConsolePrefix kind = ConsolePrefix::None;
  // A priority ("<6>", dmesg -r), then a record of /dev/kmsg or dmesg -x's facility and level.
  if (s.size() > 2 && s[0] == '<') {
    size_t n = 1;
    while (n < s.size() && n < 5 && IsDigit(s[n])) ++n;
    if (n > 1 && n < s.size() && s[n] == '>') s.remove_prefix(n + 1);
  }
  if (EatKmsgHeader(&s)) {
    kind = ConsolePrefix::Kmsg;
  } else {
    EatFacilityLevel(&s);
  }
  bool letters = false, bracket = false;
  while (EatBracket(&s, &letters)) bracket = true;
  if (bracket && kind == ConsolePrefix::None) kind = letters ? ConsolePrefix::Wallclock : ConsolePrefix::Monotonic;
  if (!StartsWith(s, wanted)) {
    if (kind == ConsolePrefix::Kmsg || !EatJournalHeader(&s)) return false;
    kind = ConsolePrefix::Journal;
    while (EatBracket(&s, &letters)) {
    }
    if (!StartsWith(s, wanted)) return false;
  }
  s.remove_prefix(wanted.size());
  *message = TrimEnd(s);
  *prefix = kind;
  return true;
}

}  // namespace

bool NftestMessage(std::string_view line, std::string_view* message, ConsolePrefix* prefix) {
  return MessageAfter(line, kPrefix, message, prefix);
}

size_t KernelRecordInside(std::string_view line) {
  // "[" spaces, digits "." six digits "] ", after a character that is no space.
  for (size_t at = line.find('['); at != std::string_view::npos; at = line.find('[', at + 1)) {
    if (at == 0) continue;
    size_t n = at + 1;
    while (n < line.size() && line[n] == ' ') ++n;
    const size_t digits = n;
    while (n < line.size() && IsDigit(line[n])) ++n;
    if (n == digits || n >= line.size() || line[n] != '.') continue;
    const size_t fraction = ++n;
    while (n < line.size() && IsDigit(line[n])) ++n;
    if (n - fraction != 6 || n + 1 >= line.size() || line[n] != ']' || line[n + 1] != ' ') continue;
    size_t before = at;
    while (before > 0 && line[before - 1] == ' ') --before;
    if (before > 0) return at;
  }
  return std::string_view::npos;
}

bool KernelBootLine(std::string_view line) {
  std::string_view rest;
  ConsolePrefix prefix;
  return MessageAfter(line, "Linux version ", &rest, &prefix) && !rest.empty();
}

bool LavaEntry(std::string_view line, bool* isConsole, std::string* text, bool* complete) {
  std::string_view s = line;
  while (!s.empty() && s[0] == ' ') s.remove_prefix(1);
  // The job's log as LAVA keeps it ("- {...}", YAML), or as lava-run writes it ("{...}").
  if (!Eat(&s, "- {") && !Eat(&s, "{")) return false;
  const size_t msg = s.find("\"msg\": \"");
  if (msg == std::string_view::npos) return false;
  const std::string_view head = s.substr(0, msg);
  *isConsole = head.find("\"lvl\": \"target\"") != std::string_view::npos ||
               head.find("\"lvl\": \"feedback\"") != std::string_view::npos;
  s.remove_prefix(msg + 8);
  text->clear();
  *complete = false;
  unsigned pendingHigh = 0;  // a UTF-16 high surrogate waiting for its low half
  const auto append = [text](unsigned code) {
    if (code < 0x80) {
      *text += static_cast<char>(code);
    } else if (code < 0x800) {
      *text += static_cast<char>(0xC0 | code >> 6);
      *text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      *text += static_cast<char>(0xE0 | code >> 12);
      *text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      *text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      *text += static_cast<char>(0xF0 | code >> 18);
      *text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      *text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      *text += static_cast<char>(0x80 | (code & 0x3F));
    }
  };
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      *complete = true;
      return true;
    }
    if (c != '\\') {
      *text += c;
      continue;
    }
    if (++i == s.size()) break;
    switch (s[i]) {
      case 'n':
        *text += '\n';
        break;
      case 'r':
        *text += '\r';
        break;
      case 't':
        *text += '\t';
        break;
      case 'b':
        *text += '\b';
        break;
      case 'f':
        *text += '\f';
        break;
      case 'u': {
        unsigned code = 0;
        size_t k = 0;
        for (; k < 4 && i + 1 + k < s.size(); ++k) {
          const char h = s[i + 1 + k];
          const unsigned digit = IsDigit(h) ? h - '0' : (h >= 'a' && h <= 'f') ? h - 'a' + 10
                                                      : (h >= 'A' && h <= 'F') ? h - 'A' + 10
                                                                               : 16;
          if (digit == 16) break;
          code = code << 4 | digit;
        }
        if (k < 4) return true;  // a broken escape: the message ends there, incomplete
        i += 4;
        if (code >= 0xD800 && code <= 0xDBFF) {
          pendingHigh = code;
          continue;
        }
        if (code >= 0xDC00 && code <= 0xDFFF) {
          code = pendingHigh ? 0x10000 + ((pendingHigh - 0xD800) << 10) + (code - 0xDC00) : 0xFFFD;
        }
        append(code);
        break;
      }
      default:  // \" \\ \/ and anything else: the character itself
        *text += s[i];
        break;
    }
    pendingHigh = 0;
  }
  return true;
}

ConsoleMessage ParseNftestMessage(std::string_view message) {
  ConsoleMessage m;
  const auto kind = [&m](bool ok, ConsoleMessage::Kind k) {
    if (ok) m.kind = k;
    return ok;
  };
  if (StartsWith(message, kStarted)) {
    kind(ParseStarted(message, &m), ConsoleMessage::Kind::Started);
  } else if (StartsWith(message, kSaveRefused)) {
    kind(message.find(" entries wait in memory") != std::string_view::npos, ConsoleMessage::Kind::SaveRefused);
  } else if (StartsWith(message, kSavedAgain)) {
    kind(message.size() > kSavedAgain.size(), ConsoleMessage::Kind::SavedAgain);
  } else if (StartsWith(message, "pass")) {
    if (!kind(ParsePassLine(message, &m.passLine), ConsoleMessage::Kind::PassLine)) {
      m.passLine = ConsolePassLine();
      kind(ParseFailure(message, &m.failure), ConsoleMessage::Kind::Failure);
    }
  }
  return m;
}
