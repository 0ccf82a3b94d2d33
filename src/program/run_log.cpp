#include "run_log.h"

#include <malloc.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <new>
#include <utility>

#include "run_history.h"
#include "run_log_entries.h"
#include "replace_file.h"
#include "settings_document.h"
#include "settings_text.h"

struct RunLog::Document {
  explicit Document(SettingsDocument* loaded) : text(loaded) {}
  SettingsText text;
};

RunLog::RunLog(std::string settingsPath, FileOps& ops) : settingsPath_(std::move(settingsPath)), ops_(ops) {}

RunLog::~RunLog() = default;

namespace {

// Gives the heap's free pages back: the library's nodes, freed all at
// once, lie below the blocks that outlive them.
void ReturnFreeMemory() {
#ifdef __GLIBC__
  malloc_trim(0);
#endif
}

}  // namespace

std::unique_ptr<RunLog> RunLog::Open(std::string settingsPath, FileOps& ops) {
  std::unique_ptr<RunLog> log(new RunLog(std::move(settingsPath), ops));
  try {
    {
      SettingsDocument loaded;
      std::string error;
      if (!LoadSettingsFile(log->settingsPath_, &loaded, nullptr, &error)) return nullptr;
      log->document_ = std::make_unique<Document>(&loaded);
    }
    ReturnFreeMemory();
    {
      RunLogEntries entries;
      if (ReadRunLogEntries(log->document_->text, &entries)) {
        log->latestRunPasses_ = ::LatestRunPasses(std::move(entries.entries));
      }
    }
    ReturnFreeMemory();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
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
  // The number is used up whatever setting the value does; a 64-bit
  // counter cannot wrap, since memory for the entries runs out long before.
  ++entryCounter_;
  document_->text.SetRunValue(key, message);
  return message;
}

bool RunLog::Save() {
  const ContentParts parts = document_->text.Parts();
#ifdef NFTEST_UNSAFE_SAVE
  // Calibration builds only: the library's own way of saving, which empties
  // the file and rewrites it with no sync, so that a power-cut campaign can
  // show that it catches an unsafe save.
  FILE* file = fopen(settingsPath_.c_str(), "wb");
  if (file == nullptr) return false;
  for (const ContentPart& part : parts) fwrite(part.data, 1, part.size, file);
  fclose(file);
  savedEntries_ = entryCounter_;
  return true;
#endif
  if (!ReplaceFileContents(settingsPath_, parts, ops_)) return false;
  savedEntries_ = entryCounter_;
  return true;
}

uint32_t RunLog::Crc() const { return document_->text.RunLogCrc(); }

size_t RunLog::DocumentBytes() const { return document_->text.Size(); }
