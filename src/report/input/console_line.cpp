#include "console_line.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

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

// The events of a JSON text that is one string: the string is kept, any
// other value ends the parse, and a fault is where it was met.
class OneString {
 public:
  explicit OneString(std::string* text) : text_(text) {}

  bool string(std::string& s) {
    text_->swap(s);
    return true;
  }
  bool parse_error(size_t position, const std::string&, const nlohmann::json::exception&) {
    fault_ = position;
    return false;
  }
  bool null() { return false; }
  bool boolean(bool) { return false; }
  bool number_integer(int64_t) { return false; }
  bool number_unsigned(uint64_t) { return false; }
  bool number_float(double, const std::string&) { return false; }
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool start_object(size_t) { return false; }
  bool key(std::string&) { return false; }
  bool end_object() { return false; }
  bool start_array(size_t) { return false; }
  bool end_array() { return false; }

  // The bytes read up to the fault, the faulty one among them.
  size_t fault() const { return fault_; }

 private:
  std::string* text_;
  size_t fault_ = 0;
};

// One JSON string at the front of `s` (from its opening quote) read by the
// JSON library into *text: true where it reads to its closing quote (the
// text after it is not looked at); else false, with *fault the bytes read
// up to the fault, the faulty one among them.
bool ReadJsonString(std::string_view s, std::string* text, size_t* fault) {
  text->clear();
  OneString sax(text);
  const bool read = nlohmann::json::sax_parse(s.data(), s.data() + s.size(), &sax,
                                              nlohmann::json::input_format_t::json, false);
  *fault = sax.fault();
  return read;
}

// The value of a hex digit, -1 for another character.
int HexDigit(char c) {
  if (IsDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// `code` as JSON's escape of it: "\uXXXX", or a surrogate pair.
void AppendJsonEscape(uint32_t code, std::string* out) {
  static const char kHex[] = "0123456789abcdef";
  const auto unit = [out](uint32_t u) {
    *out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) *out += kHex[u >> shift & 0xF];
  };
  if (code < 0x10000) {
    unit(code);
  } else {
    unit(0xD800 + ((code - 0x10000) >> 10));
    unit(0xDC00 + ((code - 0x10000) & 0x3FF));
  }
}

// LAVA writes an entry as YAML, its texts double-quoted (PyYAML's
// default_style='"'): JSON's escapes, and YAML's own for what JSON writes
// otherwise or not at all, since every character but printable ASCII is
// escaped: \0 \a \v \e \N \_ \L \P, \xXX (up to U+00FF) and \UXXXXXXXX
// (past U+FFFF). `s`, from its opening quote, with YAML's own escapes
// written as JSON's, so that the JSON library reads it; anything else,
// a broken escape among it, is left for the library to find.
std::string YamlEscapesAsJson(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 32);
  out += s.substr(0, 1);
  for (size_t i = 1; i < s.size(); ++i) {
    if (s[i] == '"') {
      out += s.substr(i);
      break;
    }
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    static const struct {
      char escape;
      uint32_t code;
    } kNamed[] = {{'0', 0x00}, {'a', 0x07}, {'v', 0x0B}, {'e', 0x1B},   {'N', 0x85},
                  {'_', 0xA0}, {' ', 0x20}, {'\t', 0x09}, {'L', 0x2028}, {'P', 0x2029}};
    const char e = s[i + 1];
    bool done = false;
    for (const auto& n : kNamed) {
      if (n.escape == e) {
        AppendJsonEscape(n.code, &out);
        ++i;
        done = true;
        break;
      }
    }
    if (!done && (e == 'x' || e == 'U')) {
      const size_t digits = e == 'x' ? 2 : 8;
      uint32_t code = 0;
      size_t k = 0;
      for (; k < digits && i + 2 + k < s.size() && HexDigit(s[i + 2 + k]) >= 0; ++k) {
        code = code << 4 | static_cast<uint32_t>(HexDigit(s[i + 2 + k]));
      }
      if (k == digits && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF)) {
        AppendJsonEscape(code, &out);
        i += 1 + digits;
        done = true;
      }
    }
    if (!done) {
      out += s.substr(i, 2);  // one of JSON's, or a fault
      ++i;
    }
  }
  return out;
}

// The message of a LAVA entry, `s` from its opening quote: whether it
// reads to its closing quote, which *text then holds with its escapes
// undone. Where it is broken (cut short, a broken escape, a control
// character or a byte that is not UTF-8 in it), *text is the longest
// beginning of it that reads, and false.
bool DecodedString(std::string_view s, std::string* text) {
  // Most messages are printable ASCII without an escape: such a string
  // is its bytes.
  size_t n = 1;
  while (n < s.size() && s[n] != '"' && s[n] != '\\' && static_cast<unsigned char>(s[n] - 0x20) < 0x5F) ++n;
  if (n < s.size() && s[n] == '"') {
    text->assign(s.data() + 1, n - 1);
    return true;
  }
  size_t fault = 0;
  if (ReadJsonString(s, text, &fault)) return true;
  const std::string json = YamlEscapesAsJson(s);
  if (ReadJsonString(json, text, &fault)) return true;
  // All before the escape or the character that holds the fault was read:
  // the longest beginning to read is shorter by at most an escaped
  // surrogate pair (12 bytes) and the faulty byte.
  constexpr size_t kLongestBackOff = 16;
  std::string quoted;
  size_t ignored;
  for (size_t end = std::min(fault, json.size()), tries = 0; end >= 1 && tries < kLongestBackOff; --end, ++tries) {
    quoted.assign(json, 0, end);
    quoted += '"';
    if (ReadJsonString(quoted, text, &ignored)) return false;
  }
  text->clear();
  return false;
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
  s.remove_prefix(msg + 7);  // at the message's opening quote
  *complete = DecodedString(s, text);
  return true;
}
