/*
 * Checks the run log reader at two levels: single keys parsed from text in memory, and whole files
 * loaded from a temporary directory. The first test settles which key and value pairs become
 * entries and which count as foreign. The others check the status the loader gives for readable
 * files with and without entries, and for paths it must refuse.
 */
#include "run_log_entries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "test_dir.h"

namespace {

// Each row becomes a document of one key, so a row can only end as one entry or as one foreign
// key.
TEST(RunLogEntriesTest, OnlyKeysTheTestWritesAreEntries) {
  static const struct {
    const char* key;
    const char* value;
    bool entry;
    EntryKind kind;
    int64_t number;
    int64_t value_number;
  } cases[] = {
      {"000", "NF Test Times: 1", true, EntryKind::Pass, 0, 1},
      {"0002", "NF test err: 812", true, EntryKind::ShortWrite, 2, 812},
      {"0004", "NF test exception: 0", true, EntryKind::Exception, 4, 0},
      {"0005", "NF test read err: 40", true, EntryKind::ReadBack, 5, 40},
      {"1005", "NF test read err: 0", true, EntryKind::ReadBack, 1005, 0},
      {"005", "NF test read err: 40", false, {}, 0, 0},   // a failure under a pass-width key
      {"0005", "NF test read err:40", false, {}, 0, 0},
      {"999", "NF Test Times: 1000", true, EntryKind::Pass, 999, 1000},
      {"1000", "NF Test Times: 1001", true, EntryKind::Pass, 1000, 1001},
      {"1001", "NF test err: 4294967296", true, EntryKind::ShortWrite, 1001, INT64_C(4294967296)},
      {"002", "NF test err: 3", false, {}, 0, 0},         // a failure under a pass-width key
      {"0002", "NF Test Times: 3", false, {}, 0, 0},      // a pass under a failure-width key
      {"01000", "NF Test Times: 1", false, {}, 0, 0},     // a zero the test never pads with
      {"02", "NF Test Times: 1", false, {}, 0, 0},
      {"abc", "NF Test Times: 1", false, {}, 0, 0},
      {"003", "NF Test Times: x", false, {}, 0, 0},
      {"003", "NF Test Times: 3 ", true, EntryKind::Pass, 3, 3},  // the library trims values
      {"003", "nf test times: 3", false, {}, 0, 0},
      {"003", "NF Test Times: 99999999999999999999", false, {}, 0, 0},
      {"9223372036854775807", "NF Test Times: 1", false, {}, 0, 0},
  };
  for (const auto& c : cases) {
    SettingsDocument doc;
    // The text goes through the library's parser rather than straight to ParseEntry, so trimming
    // is part of what is tested: "NF Test Times: 3 " reaches ParseEntry without its last space.
    const std::string text = std::string("[RUN]\n") + c.key + " = " + c.value + "\n";
    ASSERT_EQ(doc.LoadData(text.data(), text.size()), SI_OK);
    RunLogEntries log;
    // True even for rows whose key is refused, since the result only tells whether the section
    // exists.
    ASSERT_TRUE(ReadRunLogEntries(doc, &log));
    SCOPED_TRACE(text);
    ASSERT_EQ(log.entries.size(), c.entry ? 1u : 0u);
    EXPECT_EQ(log.foreignKeys, c.entry ? 0u : 1u);
    // Rows that are no entry carry filler in their last three fields, and log.entries[0] does not
    // exist for them.
    if (!c.entry) continue;
    EXPECT_EQ(log.entries[0].kind, c.kind);
    EXPECT_EQ(log.entries[0].number, c.number);
    EXPECT_EQ(log.entries[0].value, c.value_number);
  }
}

// NoRunLog covers several cases here: no section, an empty file, an empty section, and a section
// whose only key is foreign.
TEST(RunLogEntriesTest, FilesWithAndWithoutARunLog) {
  TestDir dir;
  static const struct {
    const char* contents;
    LoadStatus status;
    size_t entries;
  } cases[] = {
      {"[net]\nip=10.0.0.2\n[RUN]\n000=NF Test Times: 1\n001 = NF Test Times: 2\n", LoadStatus::Ok, 2},
      {"[Run]\n000 = NF Test Times: 1\n", LoadStatus::Ok, 1},  // the program finds it in any case
      {"[run]\n000 = NF Test Times: 1\n", LoadStatus::Ok, 1},
      {"[net]\nip = 10.0.0.2\n", LoadStatus::NoRunLog, 0},
      {"", LoadStatus::NoRunLog, 0},
      {"[RUN]\n", LoadStatus::NoRunLog, 0},
      {"[RUN]\nlast = x\n", LoadStatus::NoRunLog, 0},
  };
  for (const auto& c : cases) {
    WriteFile(dir.Path("qzAppSU.ini"), c.contents);
    RunLogEntries log;
    std::string error;
    SCOPED_TRACE(c.contents);
    EXPECT_EQ(LoadRunLogFile(dir.Path("qzAppSU.ini"), &log, &error), c.status);
    EXPECT_EQ(log.entries.size(), c.entries);
  }
}

TEST(RunLogEntriesTest, AnythingButARegularFileIsUnreadableAndNotWaitedOn) {
  TestDir dir;
  // Opening a FIFO for reading normally blocks until a writer comes, so a loader that simply
  // opened it would hang here instead of failing.
  ASSERT_EQ(mkfifo(dir.Path("fifo").c_str(), 0600), 0);
  ASSERT_EQ(mkdir(dir.Path("dir").c_str(), 0700), 0);
  // Reading /dev/null yields no bytes, which would pass for an empty file and give NoRunLog.
  // Unreadable therefore shows that the type of the link's target was checked.
  ASSERT_EQ(symlink("/dev/null", dir.Path("device").c_str()), 0);
  // Entries after a NUL byte would be lost to the library's parser: nftest
  // itself refuses such a file, and so does the reader.
  WriteFile(dir.Path("torn"), "[RUN]\n000 = NF Test Times: 1\n" + std::string(2, '\0') + "001 = NF Test Times: 2\n");
  for (const char* name : {"fifo", "dir", "device", "missing", "torn"}) {
    RunLogEntries log;
    std::string error;
    EXPECT_EQ(LoadRunLogFile(dir.Path(name), &log, &error), LoadStatus::Unreadable) << name;
    EXPECT_FALSE(error.empty()) << name;
  }
  RunLogEntries log;
  std::string error;
  // /dev/zero never reaches an end, and the loader sets no size limit of its own, so it has to be
  // refused before any attempt to read it whole.
  EXPECT_EQ(LoadRunLogFile("/dev/zero", &log, &error), LoadStatus::Unreadable);
}

}  // namespace
