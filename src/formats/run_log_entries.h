// The entries of a run log as a settings file holds them: every key of
// section "RUN" that the endurance test writes, with its entry number, its
// kind and its number. Other keys of the section are counted, not read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "run_log_format.h"
#include "settings_document.h"
#include "settings_text.h"

struct LogEntry {
  int64_t number;  // the entry number that the key spells
  EntryKind kind;
  int64_t value;  // the pass number (Pass), or the index of the block refused or read back wrong
  std::string key;
  int order;  // the key's place in the section: a key is added at its end
};

struct RunLogEntries {
  std::vector<LogEntry> entries;  // in no particular order
  size_t foreignKeys = 0;         // keys of the section that are no such entry
};

// Reads the run log section of `document`, whose name matches in any case.
// False when the document has no such section.
bool ReadRunLogEntries(const SettingsDocument& document, RunLogEntries* out);
// The same of a document held as its bytes; an entry's order is its place.
bool ReadRunLogEntries(const SettingsText& document, RunLogEntries* out);

enum class LoadStatus {
  Ok,
  Unreadable,  // cannot be opened or read; *error says why
  NoRunLog,    // readable, but without section "RUN" or without an entry in it
};

// Loads the settings file at `path` read-only, as the endurance test loads
// it, and reads its run log. Anything but a regular file is Unreadable and
// is never opened, and so is a file the test would refuse (a NUL byte).
LoadStatus LoadRunLogFile(const std::string& path, RunLogEntries* out, std::string* error);
