/*
 * Turns a run section into a list of typed entries, from either the INI library's parsed document
 * or one held as bytes. Both readers pass each key and value to ParseEntry and count what it
 * refuses. The file loader builds on the first reader.
 */
#include "run_log_entries.h"

#include "fixed_names.h"


bool ReadRunLogEntries(const SettingsDocument& document, RunLogEntries* out) {
  *out = RunLogEntries();
  const SettingsDocument::TKeyVal* section = document.GetSection(NFTEST_RUN_SECTION);
  if (section == nullptr) return false;
  out->entries.reserve(section->size());
  for (const auto& item : *section) {
    ParsedEntry parsed;
    if (!ParseEntry(item.first.pItem, item.second, &parsed)) {
      ++out->foreignKeys;
      continue;
    }
    // The library's map iterates in key order, so nOrder is what preserves the key's place in the
    // section.
    out->entries.push_back({parsed.number, parsed.kind, parsed.value, item.first.pItem, item.first.nOrder});
  }
  return true;
}

bool ReadRunLogEntries(const SettingsText& document, RunLogEntries* out) {
  *out = RunLogEntries();
  if (!document.HasRunSection()) return false;
  out->entries.reserve(document.RunEntryCount());
  std::string key, value;
  for (size_t k = 0; k < document.RunEntryCount(); ++k) {
    document.RunEntry(k, &key, &value);
    ParsedEntry parsed;
    if (!ParseEntry(key.c_str(), value.c_str(), &parsed)) {
      ++out->foreignKeys;
      continue;
    }
    out->entries.push_back({parsed.number, parsed.kind, parsed.value, key, static_cast<int>(k)});
  }
  return true;
}

LoadStatus LoadRunLogFile(const std::string& path, RunLogEntries* out, std::string* error) {
  *out = RunLogEntries();
  SettingsDocument document;
  if (!LoadSettingsFile(path, &document, nullptr, error)) return LoadStatus::Unreadable;
  // A section holding only foreign keys also ends here, with their count left in *out.
  if (!ReadRunLogEntries(document, out) || out->entries.empty()) return LoadStatus::NoRunLog;
  return LoadStatus::Ok;
}
