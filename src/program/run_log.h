// The run log: the entries of the endurance test in section "RUN" of the
// device's settings file. The whole settings document is loaded once, by
// the INI library, and then held as the bytes the library would save it as
// (settings_text.h), which take about the file's size however many entries
// it has; every save writes all of it back, other software's sections, keys
// and comments included, byte for byte as the library's SaveFile would.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "file_ops.h"
#include "run_log_format.h"

class RunLog {
 public:
  // Loads the settings file at `settingsPath`. Nothing, and the file
  // untouched, when it is missing, unreadable, not a regular file (symlinks
  // followed), holds a NUL byte, or the INI library refuses it.
  static std::unique_ptr<RunLog> Open(std::string settingsPath, FileOps& ops = SystemFileOps());
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Records the pass entry "NF Test Times: <passNumber>" under the next
  // entry number (run_log_format.h).
  void AddPassEntry(int64_t passNumber);

  // Records the failure entry of `kind` ("NF test err: <blockIndex>" for
  // ShortWrite) under the next entry number. Returns the message.
  std::string AddFailureEntry(FailureKind kind, int64_t blockIndex);

  // Writes the whole document back to the settings file, as
  // ReplaceFileContents does, in a few large writes and with no pass over
  // its entries. Every entry stays in memory either way, for the next save;
  // false, with errno set, leaves the file as ReplaceFileContents says.
  bool Save();

  // The CRC-32 (Crc32) of the run log as the document holds it: every key
  // of its section, in the order the file has them, as the line
  // "key = value\n"; comments left out. After a save that worked, the run
  // log as saved. Kept up as entries are recorded: it reads no entry again
  // but those replaced since it was last asked for.
  uint32_t Crc() const;

  // The passes of the latest run that the file held as loaded, read the way
  // nftest-report reads the file (ReconstructRuns): its last pass number,
  // 0 where it has none.
  int64_t LatestRunPasses() const { return latestRunPasses_; }

  // The size of the document as the next save writes it.
  size_t DocumentBytes() const;

  // Entries recorded since the last save that worked (since the load, before the first).
  int64_t UnsavedEntries() const { return entryCounter_ - savedEntries_; }
  const std::string& settingsPath() const { return settingsPath_; }

 private:
  struct Document;

  RunLog(std::string settingsPath, FileOps& ops);

  // Records the entry of `kind` with `value` under the entry counter, and
  // advances the counter. Returns the message.
  std::string AddEntry(EntryKind kind, int64_t value);

  std::string settingsPath_;
  FileOps& ops_;
  std::unique_ptr<Document> document_;
  // Numbers every entry of this run, of either kind; 0 at every start.
  int64_t entryCounter_ = 0;
  // The entry counter at the last save that worked.
  int64_t savedEntries_ = 0;
  int64_t latestRunPasses_ = 0;
};
