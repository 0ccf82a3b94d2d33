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
  ShortWrite,  // a block write accepted fewer bytes than the block size
  Exception,   // an exception was raised while a block was written
};

class RunLog {
 public:
  // The log of the settings file at `settingsPath`; nothing is read until Open().
  explicit RunLog(std::string settingsPath, FileOps& ops = SystemFileOps());
  ~RunLog();
  RunLog(const RunLog&) = delete;
  RunLog& operator=(const RunLog&) = delete;

  // Loads the settings file. True when it was read whole (an empty file is an
  // empty document); false when it is missing or unreadable, and then the
  // document is released and the file untouched. The calls below need an
  // Open() that returned true.
  bool Open();

  // Records "NF Test Times: <passNumber>" under the next entry number, as a
  // key of at least three digits ("000").
  void AddPassEntry(int64_t passNumber);

  // Records "NF test err: <blockIndex>" (ShortWrite) or
  // "NF test exception: <blockIndex>" (Exception) under the next entry
  // number, as a key of at least four digits ("0000").
  void AddFailureEntry(FailureKind kind, int64_t blockIndex);

  // Writes the whole document back to the settings file, crash-safely. True
  // when the file now holds it; on false the file is as it was (or, where its
  // directory refuses new files, rewritten in place) and every entry stays in
  // memory for the next save.
  bool Save();

 private:
  struct Document;

  // Records `message` under the entry counter, zero-padded to at least
  // `keyDigits` digits, and advances the counter.
  void AddEntry(int keyDigits, const char* message);

  std::string settingsPath_;
  FileOps& ops_;
  std::unique_ptr<Document> document_;
  // Numbers every entry of this run, of either kind; 0 at every start.
  int64_t entryCounter_ = 0;
  // Size of the document as last saved, to size the next rendering.
  size_t lastRenderedSize_ = 0;
};
