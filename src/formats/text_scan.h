// Small scanners over a std::string_view, for the parsers of the program's
// own formats: each consumes what it matches from the front of *s and
// leaves *s alone where it does not match.
#pragma once

#include <cstdint>
#include <string_view>

inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
inline bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

inline bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Consumes `p` at the front of *s.
inline bool Eat(std::string_view* s, std::string_view p) {
  if (!StartsWith(*s, p)) return false;
  s->remove_prefix(p.size());
  return true;
}

// Consumes decimal digits at the front of *s into *value; false when there
// is none or they exceed int64_t.
inline bool EatNumber(std::string_view* s, int64_t* value) {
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

// `s` without the blanks a console leaves at a line's end (space, CR, tab).
inline std::string_view TrimEnd(std::string_view s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}
