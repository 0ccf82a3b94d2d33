/*
 * Spells run log entries and reads them back, with one table giving each kind's message and key
 * width to both directions. Formatting pads the number to the kind's width; parsing finds the kind
 * by its message, then checks the key against that width.
 */
#include "run_log_format.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "fixed_names.h"
#include "text_scan.h"

namespace {

// NamesOf indexes this by the enum's value, so the rows must stand in EntryKind's order. The
// assertion below compares only the counts and would not notice two rows swapped.
constexpr EntryKindNames kNames[] = {
    {NFTEST_PASS_MESSAGE, 3, "pass", "pass", "pass"},
    {NFTEST_ERR_MESSAGE, 4, "err", "err", "err"},
    {NFTEST_EXCEPTION_MESSAGE, 4, "exception", "exception", "exception"},
    {NFTEST_READ_ERR_MESSAGE, 4, "read err", "read-err", "read"},
};
constexpr EntryKind kAllKinds[] = {EntryKind::Pass, EntryKind::ShortWrite, EntryKind::Exception, EntryKind::ReadBack};
static_assert(sizeof kNames / sizeof kNames[0] == sizeof kAllKinds / sizeof kAllKinds[0], "a name for every kind");

}  // namespace

const EntryKindNames& NamesOf(EntryKind kind) { return kNames[static_cast<size_t>(kind)]; }

void FormatEntryKey(EntryKind kind, int64_t number, char (&key)[kEntryKeySize]) {
  snprintf(key, sizeof key, "%0*" PRId64, NamesOf(kind).keyDigits, number);
}

size_t FormatEntryMessage(EntryKind kind, int64_t value, char (&message)[kEntryMessageSize]) {
  const int n = snprintf(message, sizeof message, "%s%" PRId64, NamesOf(kind).message, value);
  return n < 0 ? 0 : static_cast<size_t>(n);
}

bool ParseDecimal(const char* text, int64_t* value) {
  std::string_view s(text);
  return EatNumber(&s, value) && s.empty();
}

bool ParseEntry(const char* key, const char* value, ParsedEntry* out) {
  ParsedEntry e;
  if (key == nullptr || value == nullptr || !ParseDecimal(key, &e.number) || e.number == INT64_MAX) return false;
  for (EntryKind kind : kAllKinds) {
    const EntryKindNames& names = NamesOf(kind);
    const size_t n = strlen(names.message);
    // strncmp stops at the end of a short value, so value + n is reached only when the whole
    // message is there.
    if (value[0] != names.message[0] || strncmp(value, names.message, n) != 0 || !ParseDecimal(value + n, &e.value)) {
      continue;
    }
    const size_t digits = strlen(key);
    const size_t width = static_cast<size_t>(names.keyDigits);
    // A key wider than its kind's width must not start with a zero: for a pass, "1000" is accepted
    // but "0002" is not, and for a failure "002" is too short.
    if (digits != width && (digits < width || key[0] == '0')) return false;
    e.kind = kind;
    *out = e;
    return true;
  }
  return false;
}
