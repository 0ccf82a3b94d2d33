/*
 * Runs a RunLog against real files in a temporary directory and compares what it saves, byte for
 * byte, with written-out expectations. A test writes the settings file first, because Open loads
 * it, then adds entries, which wait in memory until Save writes them to the RUN section.
 * TestFileOps lets a test make a save fail and a later one succeed. Other tests cover the files
 * Open refuses, and the CRC and pass count of the log.
 */
#include "run_log.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "test_dir.h"
#include "test_file_ops.h"

namespace {

// GoogleTest builds a new fixture for every test, so faults set in ops do not reach the next one.
class RunLogTest : public ::testing::Test {
 protected:
  std::string Settings() const { return dir.Path("qzAppSU.ini"); }

  TestDir dir;
  TestFileOps ops;
};

// An entry to record: 'P' a pass, 'E' a short write, 'X' an exception, 'R' a
// block read back wrong, with its number.
struct Entry {
  char kind;
  int64_t number;
};

// Passes and failures draw on one counter, so the position in the list gives the key: P, E, P on a
// new log yields 000, 0001 and 002, the failure's key having one more leading zero.
void Record(RunLog& log, const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    if (e.kind == 'P') log.AddPassEntry(e.number);
    if (e.kind == 'E') log.AddFailureEntry(FailureKind::ShortWrite, e.number);
    if (e.kind == 'X') log.AddFailureEntry(FailureKind::Exception, e.number);
    if (e.kind == 'R') log.AddFailureEntry(FailureKind::ReadBack, e.number);
  }
}

TEST_F(RunLogTest, SavedFileHoldsTheEntriesInTheLibrarysLayout) {
  static const struct {
    const char* name;
    const char* before;
    std::vector<Entry> entries;
    const char* after;
  } cases[] = {
      {"a run on a file without a RUN section", "[net]\nip=10.0.0.2\n",
       {{'P', 1}, {'P', 2}, {'E', 812}, {'P', 3}, {'X', 0}, {'P', 4}, {'R', 9}, {'P', 5}},
       "[net]\nip = 10.0.0.2\n\n\n"
       "[RUN]\n"
       "000 = NF Test Times: 1\n"
       "001 = NF Test Times: 2\n"
       "0002 = NF test err: 812\n"
       "003 = NF Test Times: 3\n"
       "0004 = NF test exception: 0\n"
       "005 = NF Test Times: 4\n"
       "0006 = NF test read err: 9\n"
       "007 = NF Test Times: 5\n"},
      {"an empty file gets only the RUN section", "", {{'P', 1}}, "[RUN]\n000 = NF Test Times: 1\n"},
      {"a section named in another case receives the entries and keeps its header",
       "; device settings\n[Run]\nlast=x\n\n[other]\nk=v\n", {{'P', 1}},
       "; device settings\n\n\n[Run]\nlast = x\n000 = NF Test Times: 1\n\n\n[other]\nk = v\n"},
      {"a second run replaces keys in place and appends the keys it adds",
       "[RUN]\n000=NF Test Times: 1\n001=NF Test Times: 2\n0002=NF test err: 812\n003=NF Test Times: 3\n",
       {{'P', 1}, {'P', 2}, {'P', 3}},
       "[RUN]\n000 = NF Test Times: 1\n001 = NF Test Times: 2\n0002 = NF test err: 812\n"
       "003 = NF Test Times: 3\n002 = NF Test Times: 3\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Settings(), c.before);
    // A new log numbers its keys from 000 whatever the file holds. In the last case the passes
    // take 000, 001 and 002: the first two replace lines where they stand, while 002 is new and
    // lands after 003, since 0002 is a different key.
    const std::unique_ptr<RunLog> log = RunLog::Open(Settings(), ops);
    ASSERT_NE(log, nullptr);
    Record(*log, c.entries);
    ASSERT_TRUE(log->Save());
    EXPECT_EQ(ReadFile(Settings()), c.after);
  }
}

// What waits in memory is what a failed save could not write: counted from
// the last save that worked, and the failure's errno says why.
TEST_F(RunLogTest, FailedSavesKeepCountOfTheEntriesWaiting) {
  WriteFile(Settings(), "[RUN]\n");
  const std::unique_ptr<RunLog> log = RunLog::Open(Settings(), ops);
  ASSERT_NE(log, nullptr);
  EXPECT_EQ(log->UnsavedEntries(), 0);
  Record(*log, {{'E', 0}, {'P', 1}});
  ops.openTargetErrno = EROFS;
  // Cleared so that the EROFS checked below can only come from this save.
  errno = 0;
  EXPECT_FALSE(log->Save());
  EXPECT_EQ(errno, EROFS);
  Record(*log, {{'P', 2}});
  EXPECT_FALSE(log->Save());
  // Two entries from before the first failure and one added after it; the failed saves neither
  // drop an entry nor count one twice.
  EXPECT_EQ(log->UnsavedEntries(), 3);
  ops.openTargetErrno = 0;
  ops.createErrno = ENOSPC;
  errno = 0;
  EXPECT_FALSE(log->Save());
  EXPECT_EQ(errno, ENOSPC) << "the copy's failure, not the clean-up's";
  ops.createErrno = 0;
  // One working save writes all three, and the last has key 002: the failed saves used up no
  // numbers.
  EXPECT_TRUE(log->Save());
  EXPECT_EQ(log->UnsavedEntries(), 0);
  EXPECT_EQ(ReadFile(Settings()), "[RUN]\n0000 = NF test err: 0\n001 = NF Test Times: 1\n002 = NF Test Times: 2\n");
}

TEST_F(RunLogTest, WideNumbersKeepTheirDigits) {
  WriteFile(Settings(), "");
  const std::unique_ptr<RunLog> log = RunLog::Open(Settings(), ops);
  ASSERT_NE(log, nullptr);
  for (int i = 0; i < 1000; ++i) log->AddPassEntry(i + 1);
  log->AddPassEntry(1001);
  // 2^32 is the first value that needs more than 32 bits, and INT64_MAX is the largest int64_t;
  // either would show a narrowing on the way to the text.
  log->AddFailureEntry(FailureKind::ShortWrite, INT64_C(4294967296));
  log->AddFailureEntry(FailureKind::Exception, INT64_MAX);
  ASSERT_TRUE(log->Save());
  const std::string saved = ReadFile(Settings());
  // The loop filled keys 000 to 999, so pass 1001 gets the first four-digit key. At 1001 a
  // failure's key already has four digits and gains no extra zero. The leading newline ties the
  // match to the start of a line.
  EXPECT_NE(saved.find("\n999 = NF Test Times: 1000\n1000 = NF Test Times: 1001\n"
                       "1001 = NF test err: 4294967296\n"
                       "1002 = NF test exception: 9223372036854775807\n"),
            std::string::npos)
      << saved.substr(saved.size() - 200);
}

TEST_F(RunLogTest, OpenRefusesAnythingButARegularFileWithoutNulBytes) {
  static const struct {
    const char* name;
    void (*make)(const std::string& settings);
  } cases[] = {
      {"missing", [](const std::string&) {}},
      {"directory", [](const std::string& s) { mkdir(s.c_str(), 0755); }},
      // A FIFO with no writer would block the load forever.
      {"FIFO", [](const std::string& s) { mkfifo(s.c_str(), 0666); }},
      {"symlink to a device node", [](const std::string& s) { symlink("/dev/null", s.c_str()); }},
      {"dangling symlink", [](const std::string& s) { symlink("/nonexistent/qzAppSU.ini", s.c_str()); }},
      {"NUL byte", [](const std::string& s) { WriteFile(s, std::string("[a]\nk = v\n\0\0\0[b]\nk = v\n", 21)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // mkdir, mkfifo and symlink fail where the name exists, so each case needs an empty directory.
    TestDir fresh;
    const std::string settings = fresh.Path("qzAppSU.ini");
    c.make(settings);
    // For the missing file lstat fails and leaves these zeros, so the comparisons below then show
    // that Open created nothing.
    struct stat before = {};
    lstat(settings.c_str(), &before);
    const std::string contents = S_ISREG(before.st_mode) ? ReadFile(settings) : "";
    EXPECT_EQ(RunLog::Open(settings, ops), nullptr);
    struct stat after = {};
    lstat(settings.c_str(), &after);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mtime, before.st_mtime);
    // st_mtime counts whole seconds, so an in-place rewrite within the same second may show only
    // in the contents.
    if (S_ISREG(before.st_mode)) {
      EXPECT_EQ(ReadFile(settings), contents);
    }
  }
}

TEST_F(RunLogTest, SymlinkToARegularFileLoads) {
  WriteFile(dir.Path("real.ini"), "[a]\nk = v\n");
  ASSERT_EQ(symlink(dir.Path("real.ini").c_str(), Settings().c_str()), 0);
  EXPECT_NE(RunLog::Open(Settings(), ops), nullptr);
}

TEST_F(RunLogTest, FailedSaveKeepsFileAndEntriesForTheNextSave) {
  const std::string original = "[a]\nk = v\n";
  WriteFile(Settings(), original);
  const std::unique_ptr<RunLog> log = RunLog::Open(Settings(), ops);
  ASSERT_NE(log, nullptr);
  log->AddPassEntry(1);
  ops.writeBudget = 0;
  EXPECT_FALSE(log->Save());
  EXPECT_EQ(ReadFile(Settings()), original);

  log->AddPassEntry(2);
  // -1 lifts the limit. Pass 1, still waiting from the failed save, is written ahead of pass 2.
  ops.writeBudget = -1;
  ASSERT_TRUE(log->Save());
  EXPECT_EQ(ReadFile(Settings()),
            original + "\n\n[RUN]\n000 = NF Test Times: 1\n001 = NF Test Times: 2\n");
}

// Takes the expected checksum from zlib, apart from the log's own computation. For empty text it
// is 0, which is what a file without a run log must give.
uint32_t ZlibCrc(const std::string& text) {
  return static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size())));
}

// The start line's figures: what the file held, as a reader computes them
// from the file: the run log's lines "key = value" in the file's order
// (whatever spacing the file had, comments and other sections left out),
// and the last pass of its latest run.
TEST_F(RunLogTest, CrcAndPassesAreOfTheRunLogAsTheFileHoldsIt) {
  static const struct {
    const char* name;
    const char* file;
    const char* runLog;  // the lines the crc covers
    // In the third case passes 1, 2 and 3 follow one another, but key 004 says 9 and is not
    // counted, which gives 3; the CRC still covers that line and "foo = bar".
    int64_t passes;
  } cases[] = {
      {"no run log", "[other]\na = 1\n", "", 0},
      {"an empty section", "[RUN]\n[other]\na=1\n", "", 0},
      {"the latest run of two, comments and other sections around it",
       "; device\n[other]\nx=1\n[run]\n; kept\n000=NF Test Times: 1\n001 = NF Test Times: 2\n"
       "0002 = NF test err: 7\n003 = NF Test Times: 3\n004 = NF Test Times: 9\nfoo = bar\n[tail]\ny = 2\n",
       "000 = NF Test Times: 1\n001 = NF Test Times: 2\n0002 = NF test err: 7\n003 = NF Test Times: 3\n"
       "004 = NF Test Times: 9\nfoo = bar\n",
       3},
      {"keys added at the end stay there", "[RUN]\n001 = NF Test Times: 2\n000 = NF Test Times: 1\n",
       "001 = NF Test Times: 2\n000 = NF Test Times: 1\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Settings(), c.file);
    const std::unique_ptr<RunLog> log = RunLog::Open(Settings(), ops);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->Crc(), ZlibCrc(c.runLog));
    EXPECT_EQ(log->LatestRunPasses(), c.passes);
  }
}

// After a save, the crc is that of the run log as the saved file holds it.
TEST_F(RunLogTest, CrcAfterASaveIsOfTheSavedRunLog) {
  WriteFile(Settings(), "[a]\nk = v\n[RUN]\n000 = NF Test Times: 1\n001 = NF Test Times: 2\n");
  const std::unique_ptr<RunLog> log = RunLog::Open(Settings(), ops);
  ASSERT_NE(log, nullptr);
  // These take keys 000, 0001, 002 and 003 on a file holding 000 and 001: 000 is replaced, 001
  // stays from the older run, and the other three are appended in the order recorded.
  Record(*log, {{'P', 1}, {'E', 40}, {'P', 2}, {'P', 3}});
  ASSERT_TRUE(log->Save());
  const std::string saved = ReadFile(Settings());
  // 6 is the length of "[RUN]\n"; the section is the file's last, so all that follows is the run
  // log.
  const std::string run = saved.substr(saved.find("[RUN]\n") + 6);
  EXPECT_EQ(run, "000 = NF Test Times: 1\n001 = NF Test Times: 2\n0001 = NF test err: 40\n002 = NF Test Times: 2\n"
                 "003 = NF Test Times: 3\n");
  EXPECT_EQ(log->Crc(), ZlibCrc(run));
}

}  // namespace
