#include "report/console_line.h"

#include <cstdint>
#include <cstring>

#include "fixed_names.h"
#include "text_scan.h"

namespace {

constexpr std::string_view kPrefix = NFTEST_KERNEL_LOG_PREFIX;
constexpr std::string_view kJournalTag = " kernel: ";

// The longest header before the message that is looked through for a tag.
constexpr size_t kHeaderLimit = 160;

// "[...] " at the front: a timestamp (monotonic, wall clock, delta) or a
// caller id ("[  T123]"), of the characters they are made of.
bool EatBracket(std::string_view* s, bool* letters, std::string_view* content) {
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
  if (content->empty()) *content = s->substr(1, n - 1);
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

// Whether `header` is a journal's or syslog's header: timestamp words and
// a host name last, so that another program's tag ("foo[12]:") never
// passes for the kernel's or the program's.
bool JournalHeaderWords(std::string_view header, size_t minWords) {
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
  return words >= minWords;
}

// "TIMESTAMP... HOST kernel: " (syslog's kern.log) or "TIMESTAMP... HOST
// " before `identifier` (journald files a record of /dev/kmsg under the
// name before its first colon, "board nftest: ...") at the front of *s:
// consumes the header, and "kernel: ", leaving *s at the record's text.
// *timestamp is the header's words but the host's. Before the identifier
// a timestamp and a host must stand (a shell's "echo nftest: ..." is no
// record), unless `stamped` (journalctl's "[  12.345678] board nftest: ").
bool EatJournalHeader(std::string_view* s, std::string_view identifier, bool stamped, std::string_view* timestamp) {
  const std::string_view head = s->substr(0, kHeaderLimit);
  size_t tags[2] = {head.find(kJournalTag), std::string_view::npos};
  size_t skips[2] = {kJournalTag.size(), 1};
  if (!identifier.empty()) {
    for (size_t at = head.find(identifier); at != std::string_view::npos; at = head.find(identifier, at + 1)) {
      if (at > 0 && head[at - 1] == ' ') {
        tags[1] = at - 1;
        break;
      }
    }
  }
  // The earlier tag first: a message may hold the other.
  const int order[2] = {tags[1] < tags[0] ? 1 : 0, tags[1] < tags[0] ? 0 : 1};
  for (int k : order) {
    if (tags[k] == std::string_view::npos) continue;
    const std::string_view header = s->substr(0, tags[k]);
    if (!JournalHeaderWords(header, k == 1 && !stamped ? 2 : 1)) continue;
    const size_t host = header.rfind(' ');
    *timestamp = host == std::string_view::npos ? std::string_view() : header.substr(0, host);
    s->remove_prefix(tags[k] + skips[k]);
    return true;
  }
  return false;
}

// The stamp of a header's timestamp: its numbers in order, a month's name
// as its number; other words (a weekday) are left out.
void StampOf(std::string_view text, LineStamp* stamp) {
  static const std::string_view kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  LineStamp st;
  size_t i = 0;
  while (i < text.size() && st.count < 8) {
    if (IsDigit(text[i])) {
      std::string_view rest = text.substr(i);
      int64_t v = 0;
      const size_t before = rest.size();
      if (!EatNumber(&rest, &v)) break;  // too large: the rest is no timestamp
      st.fields[st.count++] = v;
      i += before - rest.size();
    } else if (IsAlpha(text[i])) {
      size_t n = i;
      while (n < text.size() && IsAlpha(text[n])) ++n;
      for (size_t m = 0; m < 12; ++m) {
        if (text.substr(i, n - i) == kMonths[m]) st.fields[st.count++] = static_cast<int64_t>(m) + 1;
      }
      i = n;
    } else {
      ++i;
    }
  }
  *stamp = st;
}

// "6,1234,5678901,-;" (or with more fields before the ';'): a record of
// /dev/kmsg, stamped with its time and sequence number.
bool EatKmsgHeader(std::string_view* s, LineStamp* stamp) {
  std::string_view t = *s;
  int64_t v[3];
  for (int k = 0; k < 3; ++k) {
    if (!EatNumber(&t, &v[k]) || !Eat(&t, ",")) return false;
  }
  const size_t semicolon = t.substr(0, 32).find(';');
  if (semicolon == std::string_view::npos) return false;
  *s = t.substr(semicolon + 1);
  stamp->count = 2;
  stamp->fields[0] = v[2];
  stamp->fields[1] = v[1];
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
// or a console put before a record. A journal may name the record by
// `identifier` ("nftest: ") in place of "kernel: ".
bool MessageAfter(std::string_view line, std::string_view wanted, std::string_view identifier,
                  std::string_view* message, ConsolePrefix* prefix, LineStamp* stamp) {
  std::string_view s = line;
  while (!s.empty() && (s[0] == '\r' || s[0] == ' ')) s.remove_prefix(1);
  ConsolePrefix kind = ConsolePrefix::None;
  LineStamp st;
  // A priority ("<6>", dmesg -r), then a record of /dev/kmsg or dmesg -x's facility and level.
  if (s.size() > 2 && s[0] == '<') {
    size_t n = 1;
    while (n < s.size() && n < 5 && IsDigit(s[n])) ++n;
    if (n > 1 && n < s.size() && s[n] == '>') s.remove_prefix(n + 1);
  }
  if (EatKmsgHeader(&s, &st)) {
    kind = ConsolePrefix::Kmsg;
  } else {
    EatFacilityLevel(&s);
  }
  bool letters = false, bracket = false;
  std::string_view stampText;
  while (EatBracket(&s, &letters, &stampText)) bracket = true;
  if (bracket && kind == ConsolePrefix::None) kind = letters ? ConsolePrefix::Wallclock : ConsolePrefix::Monotonic;
  if (!StartsWith(s, wanted)) {
    std::string_view journalStamp;
    if (kind == ConsolePrefix::Kmsg || !EatJournalHeader(&s, identifier, bracket, &journalStamp)) return false;
    kind = ConsolePrefix::Journal;
    if (stampText.empty()) stampText = journalStamp;
    while (EatBracket(&s, &letters, &stampText)) {
    }
    if (!StartsWith(s, wanted)) return false;
  }
  s.remove_prefix(wanted.size());
  *message = TrimEnd(s);
  *prefix = kind;
  if (stamp != nullptr) {
    if (st.count == 0) StampOf(stampText, &st);
    *stamp = st;
  }
  return true;
}

}  // namespace

int LineStamp::Compare(const LineStamp& other) const {
  for (int k = 0; k < count && k < other.count; ++k) {
    if (fields[k] != other.fields[k]) return fields[k] < other.fields[k] ? -1 : 1;
  }
  return count - other.count;
}

bool NftestMessage(std::string_view line, std::string_view* message, ConsolePrefix* prefix, LineStamp* stamp) {
  // Most lines of a capture are not the program's: one search tells.
  if (line.find(kPrefix) == std::string_view::npos) return false;
  return MessageAfter(line, kPrefix, kPrefix, message, prefix, stamp);
}

std::string_view WithoutEscapes(std::string_view line, std::string* buffer) {
  // Eight bytes at a time while none is below 0x20 (most lines have none).
  size_t k = 0;
  for (uint64_t x; k + 8 <= line.size(); k += 8) {
    memcpy(&x, line.data() + k, 8);
    if (((x - UINT64_C(0x2020202020202020)) & ~x & UINT64_C(0x8080808080808080)) != 0) break;
  }
  while (k < line.size() && (static_cast<unsigned char>(line[k]) >= 0x20 || line[k] == '\t')) ++k;
  if (k == line.size()) return line;
  buffer->assign(line.data(), k);
  while (k < line.size()) {
    const unsigned char c = static_cast<unsigned char>(line[k]);
    if (c != 0x1b) {
      if (c >= 0x20 || c == '\t') buffer->push_back(static_cast<char>(c));
      ++k;
      continue;
    }
    if (++k >= line.size()) break;
    if (line[k] == '[') {
      // CSI: parameters and intermediates, then one final byte.
      ++k;
      while (k < line.size() && (static_cast<unsigned char>(line[k]) < 0x40 || static_cast<unsigned char>(line[k]) > 0x7e)) {
        ++k;
      }
      ++k;
    } else if (line[k] == ']') {
      // OSC: up to BEL or ESC backslash.
      while (k < line.size() && line[k] != '\a' && !(line[k] == 0x1b && k + 1 < line.size() && line[k + 1] == '\\')) ++k;
      k += k < line.size() && line[k] == '\a' ? 1 : 2;
    } else if (line[k] == '(' || line[k] == ')') {
      k += 2;  // a character set's choice: "\x1b(B"
    } else {
      ++k;  // a two-character sequence
    }
  }
  return *buffer;
}

bool SuppressedLines(std::string_view line, int64_t* count) {
  static constexpr std::string_view kTail = " output lines suppressed due to ratelimiting";
  std::string_view rest;
  ConsolePrefix prefix;
  if (!MessageAfter(line, "printk: " NFTEST_KERNEL_LOG_PREFIX, {}, &rest, &prefix, nullptr)) return false;
  int64_t n;
  if (!EatNumber(&rest, &n) || rest != kTail) return false;
  *count = n;
  return true;
}

bool RunSectionHeader(std::string_view line) {
  line = TrimEnd(line);
  while (!line.empty() && (line[0] == ' ' || line[0] == '\t')) line.remove_prefix(1);
  if (line.size() != 5 || line[0] != '[' || line[4] != ']') return false;
  for (size_t k = 0; k < 3; ++k) {
    if ((line[1 + k] | 0x20) != "run"[k]) return false;
  }
  return true;
}

bool JournalBootMarker(std::string_view line) {
  line = TrimEnd(line);
  if (!Eat(&line, "-- Boot ") || line.size() < 3 || line.substr(line.size() - 3) != " --") return false;
  line.remove_suffix(3);
  if (line.empty()) return false;
  for (char c : line) {
    if (!IsDigit(c) && !(c >= 'a' && c <= 'f')) return false;
  }
  return true;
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

bool KernelBootLine(std::string_view line, LineStamp* stamp, bool* stamped) {
  std::string_view rest;
  ConsolePrefix prefix;
  if (!MessageAfter(line, "Linux version ", {}, &rest, &prefix, stamp) || rest.empty()) return false;
  if (stamped != nullptr) *stamped = prefix != ConsolePrefix::None;
  return true;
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
