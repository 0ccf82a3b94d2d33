/*
 * Checks the exact text a run log leaves in its settings file. Each test writes a starting file,
 * adds entries in memory and saves through a TestFileOps; the file is then compared as a whole or
 * searched for a stretch of lines. Entries reach the file only at the save, so the order is add,
 * save, read.
 */
#include "run_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "test_dir.h"
#include "test_file_ops.h"

namespace {

// GoogleTest builds a new fixture for each test, so no file content or injected fault carries
// over.
class RunLogTest : public ::testing::Test {
 protected:
  std::string Settings() const { return dir.Path("qzAppSU.ini"); }

  TestDir dir;
  TestFileOps ops;
};

// Passes and failures share one counter, and only the key's width tells them apart: the third
// entry is 0002, the fourth 003.
TEST_F(RunLogTest, EntriesOfARunOnAFileWithoutRunSection) {
  WriteFile(Settings(), "[net]\nip=10.0.0.2\n");
  RunLog log(Settings(), ops);
  ASSERT_TRUE(log.Open());
  log.AddPassEntry(1);
  log.AddPassEntry(2);
  log.AddFailureEntry(FailureKind::ShortWrite, 812);
  log.AddPassEntry(3);
  log.AddFailureEntry(FailureKind::Exception, 0);
  log.AddPassEntry(4);
  ASSERT_TRUE(log.Save());
  EXPECT_EQ(ReadFile(Settings()),
            "[net]\nip = 10.0.0.2\n\n\n"
            "[RUN]\n"
            "000 = NF Test Times: 1\n"
            "001 = NF Test Times: 2\n"
            "0002 = NF test err: 812\n"
            "003 = NF Test Times: 3\n"
            "0004 = NF test exception: 0\n"
            "005 = NF Test Times: 4\n");
}

// The key widths are minimums. The loop uses up 0 to 999, so pass 1001 gets the key 1000, as wide
// as a failure's.
TEST_F(RunLogTest, WideNumbersKeepTheirDigits) {
  WriteFile(Settings(), "");
  RunLog log(Settings(), ops);
  ASSERT_TRUE(log.Open());
  for (int i = 0; i < 1000; ++i) log.AddPassEntry(i + 1);
  log.AddPassEntry(1001);
  // 2^32, one more than 32 bits hold: a narrowed block index would print as 0.
  log.AddFailureEntry(FailureKind::ShortWrite, INT64_C(4294967296));
  log.AddFailureEntry(FailureKind::Exception, INT64_MAX);
  ASSERT_TRUE(log.Save());
  const std::string saved = ReadFile(Settings());
  EXPECT_NE(saved.find("\n999 = NF Test Times: 1000\n1000 = NF Test Times: 1001\n"
                       "1001 = NF test err: 4294967296\n"
                       "1002 = NF test exception: 9223372036854775807\n"),
            std::string::npos)
      << saved.substr(saved.size() - 200);
}

TEST_F(RunLogTest, EmptyFileGetsOnlyTheRunSection) {
  WriteFile(Settings(), "");
  RunLog log(Settings(), ops);
  ASSERT_TRUE(log.Open());
  log.AddPassEntry(1);
  ASSERT_TRUE(log.Save());
  EXPECT_EQ(ReadFile(Settings()), "[RUN]\n000 = NF Test Times: 1\n");
}

TEST_F(RunLogTest, MissingFileFailsToOpenAndIsNotCreated) {
  RunLog log(Settings(), ops);
  EXPECT_FALSE(log.Open());
  EXPECT_FALSE(Exists(Settings()));
}

// Section names match without regard to case, so the entries join [Run] after its existing key
// instead of starting a second section.
TEST_F(RunLogTest, SectionNamedInOtherCaseReceivesEntriesAndKeepsItsHeader) {
  WriteFile(Settings(), "; device settings\n[Run]\nlast=x\n\n[other]\nk=v\n");
  RunLog log(Settings(), ops);
  ASSERT_TRUE(log.Open());
  log.AddPassEntry(1);
  ASSERT_TRUE(log.Save());
  EXPECT_EQ(ReadFile(Settings()),
            "; device settings\n\n\n[Run]\nlast = x\n000 = NF Test Times: 1\n\n\n[other]\nk = v\n");
}

// Numbering restarts at 0, so 000 and 001 are overwritten where they stand. 002 and 0002 are
// different keys: the old failure stays, and 002 goes to the end.
TEST_F(RunLogTest, SecondRunReplacesInPlaceAndAppendsNewKeys) {
  WriteFile(Settings(),
            "[RUN]\n000=NF Test Times: 1\n001=NF Test Times: 2\n0002=NF test err: 812\n"
            "003=NF Test Times: 3\n");
  RunLog log(Settings(), ops);
  ASSERT_TRUE(log.Open());
  log.AddPassEntry(1);
  log.AddPassEntry(2);
  log.AddPassEntry(3);
  ASSERT_TRUE(log.Save());
  EXPECT_EQ(ReadFile(Settings()),
            "[RUN]\n000 = NF Test Times: 1\n001 = NF Test Times: 2\n0002 = NF test err: 812\n"
            "003 = NF Test Times: 3\n002 = NF Test Times: 3\n");
}

TEST_F(RunLogTest, FailedSaveKeepsFileAndEntriesForTheNextSave) {
  // Already spaced as a save renders it, so it can also open the expected text below.
  const std::string original = "[a]\nk = v\n";
  WriteFile(Settings(), original);
  RunLog log(Settings(), ops);
  ASSERT_TRUE(log.Open());
  log.AddPassEntry(1);
  // The first write fails with ENOSPC.
  ops.writeBudget = 0;
  EXPECT_FALSE(log.Save());
  EXPECT_EQ(ReadFile(Settings()), original);

  log.AddPassEntry(2);
  ops.writeBudget = -1;
  ASSERT_TRUE(log.Save());
  // Entry 000 from the failed save is still there, and the later pass took the next number.
  EXPECT_EQ(ReadFile(Settings()),
            original + "\n\n[RUN]\n000 = NF Test Times: 1\n001 = NF Test Times: 2\n");
}

}  // namespace
