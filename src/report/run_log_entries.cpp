#include "report/run_log_entries.h"

#include <cstdint>
#include <cstring>

#include "fixed_names.h"

namespace {

// Parses `text`, all decimal digits, into *value; false when it is empty,
// holds anything else, or exceeds int64_t.
bool ParseDigits(const char* text, int64_t* value) {
  if (*text == '\0') return false;
  int64_t v = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    const int digit = *p - '0';
    if (v > (INT64_MAX - digit) / 10) return false;
    v = v * 10 + digit;
  }
  *value = v;
  return true;
}

// Parses a value of the run log into its kind and number.
bool ParseMessage(const char* text, EntryKind* kind, int64_t* value) {
  static const struct {
    const char* prefix;
    EntryKind kind;
  } kMessages[] = {
      {NFTEST_PASS_MESSAGE, EntryKind::Pass},
      {NFTEST_ERR_MESSAGE, EntryKind::Err},
      {NFTEST_READ_ERR_MESSAGE, EntryKind::ReadErr},
      {NFTEST_EXCEPTION_MESSAGE, EntryKind::Exception},
  };
  for (const auto& m : kMessages) {
    const size_t n = strlen(m.prefix);
    if (text[0] == m.prefix[0] && strncmp(text, m.prefix, n) == 0 && ParseDigits(text + n, value)) {
      *kind = m.kind;
      return true;
    }
  }
  return false;
}

// Whether `digits` is the key the endurance test writes for its number and
// `kind`: zero-padded to three digits for a pass and four for a failure, or
// wider with no leading zero.
bool IsEntryKey(const std::string& digits, EntryKind kind) {
  const size_t width = kind == EntryKind::Pass ? 3 : 4;
  return digits.size() == width || (digits.size() > width && digits[0] != '0');
}

}  // namespace

bool ReadRunLogEntries(const SettingsDocument& document, RunLogEntries* out) {
  *out = RunLogEntries();
  const SettingsDocument::TKeyVal* section = document.GetSection(NFTEST_RUN_SECTION);
  if (section == nullptr) return false;
  out->entries.reserve(section->size());
  for (const auto& item : *section) {
    LogEntry entry;
    entry.key = item.first.pItem;
    entry.order = item.first.nOrder;
    // Only the key the test would write for that number and kind counts:
    // "002" is a pass, "0002" a failure, "1002" either, "02" or "01002" neither.
    // The highest number is left out, so that every entry has a successor.
    if (!ParseDigits(entry.key.c_str(), &entry.number) || entry.number == INT64_MAX || item.second == nullptr ||
        !ParseMessage(item.second, &entry.kind, &entry.value) || !IsEntryKey(entry.key, entry.kind)) {
      ++out->foreignKeys;
      continue;
    }
    out->entries.push_back(std::move(entry));
  }
  return true;
}

LoadStatus LoadRunLogFile(const std::string& path, RunLogEntries* out, std::string* error) {
  *out = RunLogEntries();
  SettingsDocument document;
  if (!LoadSettingsFile(path, &document, nullptr, error)) return LoadStatus::Unreadable;
  if (!ReadRunLogEntries(document, out) || out->entries.empty()) return LoadStatus::NoRunLog;
  return LoadStatus::Ok;
}
