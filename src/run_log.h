// The run log: the entries of the endurance test in section "RUN" of the
// device's settings file. The whole settings document is loaded once and
// held in memory; every save writes all of it back, other software's
// sections, keys and comments included.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "file_ops.h"

enum class FailureKind {
  // A block write accepted fewer bytes than the block size, the sync at the
  // end of the fill failed, or the file system refused to open the scratch
  // file (recorded as a refused write of block 0).
  ShortWrite,
  // An exception was raised while a block was written. The platform's
  // stream never throws, so only a test's stream can cause this entry.
  Exception,
  // A block read back from the medium differed from what was written, was
  // missing from the file, or its read failed.
  ReadBack,
};

class RunLog {
 public:
  // Loads the settings file at `settingsPath`. Nothing, and the file
  // untouched, when it is missing, unreadable, not a regular file (symlinks
  // followed), holds a NUL byte, or the INI library refuses it.
  static std::unique_ptr<RunLog> Open(std::string settingsPath, FileOps& ops = SystemFileOps());
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Records "NF Test Times: <passNumber>" under the next entry number, as a
  // key of at least three digits ("000").
  void AddPassEntry(int64_t passNumber);

  // Records "NF test err: <blockIndex>" (ShortWrite),
  // "NF test exception: <blockIndex>" (Exception) or
  // "NF test read err: <blockIndex>" (ReadBack) under the next entry
  // number, as a key of at least four digits ("0000"). Returns the message.
  std::string AddFailureEntry(FailureKind kind, int64_t blockIndex);

  // Writes the whole document back to the settings file, as
  // ReplaceFileContents does. Every entry stays in memory either way, for
  // the next save; false, with errno set, leaves the file as
  // ReplaceFileContents says.
  bool Save();

  // The CRC-32 (Crc32) of the run log as the document holds it: every key
  // of its section, in the order the file has them, as the line
  // "key = value\n"; comments left out. After a save that worked, the run
  // log as saved.
  uint32_t Crc() const;

  // The passes of the latest run that the document holds, read the way
  // nftest-report reads the file (ReconstructRuns): its last pass number,
  // 0 where it has none. Of the file as loaded until entries are added.
  int64_t LatestRunPasses() const;

  // Entries recorded since the last save that worked (since the load, before the first).
  int64_t UnsavedEntries() const { return entryCounter_ - savedEntries_; }
  const std::string& settingsPath() const { return settingsPath_; }

 private:
  struct Document;

  RunLog(std::string settingsPath, FileOps& ops);

  // Records `message` under the entry counter, zero-padded to at least
  // `keyDigits` digits, and advances the counter.
  void AddEntry(int keyDigits, const char* message);

  std::string settingsPath_;
  FileOps& ops_;
  std::unique_ptr<Document> document_;
  // Numbers every entry of this run, of either kind; 0 at every start.
  int64_t entryCounter_ = 0;
  // The entry counter at the last save that worked.
  int64_t savedEntries_ = 0;
  // Size of the document as last saved (or loaded), to size the next rendering.
  size_t lastRenderedSize_ = 0;
};
