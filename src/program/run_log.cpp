#include "run_log.h"

#include <cerrno>
#include <cstdint>
#include <algorithm>
#include <utility>
#include <vector>

#include "crc32.h"
#include "fixed_names.h"
#include "run_history.h"
#include "run_log_entries.h"
#include "replace_file.h"
#include "settings_document.h"

struct RunLog::Document {
  SettingsDocument ini;
};

RunLog::RunLog(std::string settingsPath, FileOps& ops)
    : settingsPath_(std::move(settingsPath)), ops_(ops), document_(std::make_unique<Document>()) {}

RunLog::~RunLog() = default;

std::unique_ptr<RunLog> RunLog::Open(std::string settingsPath, FileOps& ops) {
  std::unique_ptr<RunLog> log(new RunLog(std::move(settingsPath), ops));
  std::string error;
  if (!LoadSettingsFile(log->settingsPath_, &log->document_->ini, &log->lastRenderedSize_, &error)) return nullptr;
  return log;
}

void RunLog::AddPassEntry(int64_t passNumber) { AddEntry(EntryKind::Pass, passNumber); }

std::string RunLog::AddFailureEntry(FailureKind kind, int64_t blockIndex) { return AddEntry(kind, blockIndex); }

std::string RunLog::AddEntry(EntryKind kind, int64_t value) {
  char message[kEntryMessageSize];
  FormatEntryMessage(kind, value, message);
  // A key holds the decimal digits of any entry number, so no key is ever
  // cut short or repeated within a run.
  char key[kEntryKeySize];
  FormatEntryKey(kind, entryCounter_, key);
  // The number is used up whatever SetValue does; a 64-bit counter cannot
  // wrap, since memory for the entries runs out long before.
  ++entryCounter_;
  document_->ini.SetValue(NFTEST_RUN_SECTION, key, message, nullptr, false);
  return message;
}

bool RunLog::Save() {
#ifdef NFTEST_UNSAFE_SAVE
  // Calibration builds only: the library's own save, which empties the file
  // and rewrites it with no sync, so that a power-cut campaign can show that
  // it catches an unsafe save.
  if (document_->ini.SaveFile(settingsPath_.c_str(), true) != SI_OK) return false;
  savedEntries_ = entryCounter_;
  return true;
#endif
  // The document only grows between saves: room for the last rendering and
  // a little more spares the copies (and the peak of old and new buffer
  // side by side) of growing the string into its size.
  std::string rendered;
  rendered.reserve(lastRenderedSize_ + 4096);
  if (document_->ini.Save(rendered, true) != SI_OK) {
    errno = ENOMEM;
    return false;
  }
  lastRenderedSize_ = rendered.size();
  if (!ReplaceFileContents(settingsPath_, rendered, ops_)) return false;
  savedEntries_ = entryCounter_;
  return true;
}

uint32_t RunLog::Crc() const {
  const SettingsDocument::TKeyVal* section = document_->ini.GetSection(NFTEST_RUN_SECTION);
  if (section == nullptr) return 0;
  std::vector<const SettingsDocument::TKeyVal::value_type*> keys;
  keys.reserve(section->size());
  for (const auto& item : *section) keys.push_back(&item);
  std::sort(keys.begin(), keys.end(), [](const auto* a, const auto* b) { return a->first.nOrder < b->first.nOrder; });
  uint32_t crc = 0;
  std::string line;
  for (const auto* item : keys) {
    line.assign(item->first.pItem);
    line += " = ";
    if (item->second != nullptr) line += item->second;
    line += '\n';
    crc = Crc32(crc, line.data(), line.size());
  }
  return crc;
}

int64_t RunLog::LatestRunPasses() const {
  RunLogEntries entries;
  if (!ReadRunLogEntries(document_->ini, &entries)) return 0;
  return ReconstructRuns(entries.entries).passes;
}
