// The run log's saves against the INI library itself: the same document
// loaded by the library and given the same SetValue calls must save to the
// very bytes the program writes, at every save of every run.
#include "settings_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <cstdio>
#include <string>
#include <vector>

#include "crc32.h"
#include "fixed_names.h"
#include "run_history.h"
#include "run_log.h"
#include "run_log_entries.h"
#include "test_dir.h"
#include "test_file_ops.h"

namespace {

std::string LibraryBytes(const SettingsDocument& doc) {
  std::string out;
  EXPECT_EQ(doc.Save(out, true), SI_OK);
  return out;
}

// The run log's CRC as the library's document gives it: every key of the
// section in load order as "key = value\n".
uint32_t LibraryCrc(const SettingsDocument& doc) {
  const SettingsDocument::TKeyVal* section = doc.GetSection(NFTEST_RUN_SECTION);
  if (section == nullptr) return 0;
  std::vector<const SettingsDocument::TKeyVal::value_type*> keys;
  for (const auto& item : *section) keys.push_back(&item);
  std::sort(keys.begin(), keys.end(), [](const auto* a, const auto* b) { return a->first.nOrder < b->first.nOrder; });
  uint32_t crc = 0;
  for (const auto* item : keys) {
    const std::string line = std::string(item->first.pItem) + " = " + item->second + "\n";
    crc = Crc32(crc, line.data(), line.size());
  }
  return crc;
}

int64_t LibraryLatestPasses(const SettingsDocument& doc) {
  RunLogEntries entries;
  return ReadRunLogEntries(doc, &entries) ? ReconstructRuns(entries.entries).passes : 0;
}

// What a run does before each save: 'P' a clean pass, 'E' a pass whose fill
// ends in a short write, 'X' one with an exception, 'R' one read back wrong.
// Each run starts the program again on the file the last one left.
const char* const kRuns[] = {"PPEP", "PXPRP", "PPPPPPP"};

std::string LongRunLog(int entries, std::vector<int> commentsAt) {
  std::string s;
  char line[64];
  for (int k = 0; k < entries; ++k) {
    if (std::find(commentsAt.begin(), commentsAt.end(), k) != commentsAt.end()) s += "; notes\n";
    snprintf(line, sizeof line, "%03d = NF Test Times: %d\n", k, k + 1);
    s += line;
  }
  return s;
}

// A run log of `entries` keys with the value "x": other software's keys
// "k000000", ..., but at the places in `at`, which hold keys 000, 001, ...
// in that order.
std::string ShortValues(int entries, std::vector<int> at) {
  std::string s;
  char line[32];
  for (int k = 0, next = 0; k < entries; ++k) {
    if (next < static_cast<int>(at.size()) && at[next] == k) {
      snprintf(line, sizeof line, "%03d = x\n", next++);
    } else {
      snprintf(line, sizeof line, "k%06d = x\n", k);
    }
    s += line;
  }
  return s;
}

class SettingsTextTest : public ::testing::Test {
 protected:
  std::string Settings() const { return dir.Path("qzAppSU.ini"); }

  // Starts the program's run log and the library's document on the same
  // file, records the same entries in both, and compares what each saves.
  void RunAgainstLibrary(const std::string& name, const std::string& file,
                         const std::vector<const char*>& runs = {std::begin(kRuns), std::end(kRuns)}) {
    SCOPED_TRACE(name);
    WriteFile(Settings(), file);
    for (const char* run : runs) {
      SCOPED_TRACE(std::string("run ") + run);
      const std::string loaded = ReadFile(Settings());
      SettingsDocument library;
      ASSERT_EQ(loaded.empty() ? SI_OK : library.LoadData(loaded.data(), loaded.size()), SI_OK);
      const std::unique_ptr<RunLog> log = RunLog::Open(Settings(), ops);
      ASSERT_NE(log, nullptr);
      EXPECT_EQ(log->Crc(), LibraryCrc(library));
      EXPECT_EQ(log->LatestRunPasses(), LibraryLatestPasses(library));
      int64_t entry = 0, pass = 0;
      auto record = [&](EntryKind kind, int64_t value) {
        char key[kEntryKeySize], message[kEntryMessageSize];
        FormatEntryKey(kind, entry++, key);
        FormatEntryMessage(kind, value, message);
        library.SetValue(NFTEST_RUN_SECTION, key, message, nullptr, false);
      };
      for (const char* p = run; *p != '\0'; ++p) {
        ++pass;
        const FailureKind kinds[] = {FailureKind::ShortWrite, FailureKind::Exception, FailureKind::ReadBack};
        for (int k = 0; k < 3; ++k) {
          if (*p == "EXR"[k]) {
            log->AddFailureEntry(kinds[k], 800 + pass);
            record(kinds[k], 800 + pass);
          }
        }
        log->AddPassEntry(pass);
        record(EntryKind::Pass, pass);
        ASSERT_TRUE(log->Save());
        const std::string expected = LibraryBytes(library);
        ASSERT_EQ(ReadFile(Settings()), expected) << "after pass " << pass;
        EXPECT_EQ(log->DocumentBytes(), expected.size());
        EXPECT_EQ(log->Crc(), LibraryCrc(library)) << "after pass " << pass;
      }
      // The library's own save writes those bytes too.
      ASSERT_EQ(library.SaveFile(dir.Path("library.ini").c_str(), true), SI_OK);
      EXPECT_EQ(ReadFile(dir.Path("library.ini")), ReadFile(Settings()));
    }
  }

  TestDir dir;
  TestFileOps ops;
};

TEST_F(SettingsTextTest, EverySaveIsTheLibrarysSaveOfTheSameDocument) {
  static const struct {
    const char* name;
    std::string file;
  } cases[] = {
      {"an empty file", ""},
      {"no RUN section", "[net]\nip=10.0.0.2\nmask = 255.0.0.0\n"},
      {"only a file comment", "; written by the installer\n# at the factory\n"},
      {"keys before any section", "top=1\nnext = 2\n[RUN]\n000=NF Test Times: 4\n"},
      {"sections before and after, comments on the file, sections and keys",
       "; device settings\n\n; the network\n[net]\nip=10.0.0.2\n; the mask\n\n; set once\nmask=255.0.0.0\n"
       "; the run log\n[RUN]\n; kept by nftest\n000 = NF Test Times: 1\n001 = NF Test Times: 2\n"
       "[after]\n# last\nz=9\n; dangling comment\n"},
      {"keys without spaces, padded values, CRLF lines",
       "[RUN]\r\n000=NF Test Times: 1\r\n   001   =   NF Test Times: 2   \r\n0002=NF test err: 5\r\n[x]\r\ny=1\r\n"},
      {"a run section in lower case, with other keys", "[other]\nk=v\n[run]\nlast=x\nFoo = a = b\n[more]\nq=1\n"},
      {"a run section named in mixed case, empty, last", "[a]\nb=c\n[Run]\n"},
      {"a comment on a key the program replaces",
       "[RUN]\n; the first entry\n000 = NF Test Times: 9\n; a failure\n0001 = NF test err: 3\n001 = NF Test Times: 10\n"},
      {"duplicate keys and a section given twice",
       "[RUN]\n000 = NF Test Times: 1\n001 = first\n000 = NF Test Times: 2\n[x]\nk=1\n[RUN]\n002 = later\n[x]\nk=2\n"},
      {"values the configuration takes as they stand",
       "[RUN]\nm = <<<END\nline\nEND\nq = \"  quoted  \"\nempty =\nk = v ; not a comment\n"},
      {"a UTF-8 signature, with a run log section", "\xEF\xBB\xBF[RUN]\n000 = NF Test Times: 1\n[\xC3\xA9t\xC3\xA9]\nk=\xC3\xA9\n"},
      {"a UTF-8 signature, without one", "\xEF\xBB\xBF[net]\nip=1\n"},
      {"a UTF-8 signature alone", "\xEF\xBB\xBF"},
      // The first segment is full: the first longer value cuts it in two,
      // and the entries after its middle are replaced in their new segment.
      {"short values in a full segment, replaced by longer ones",
       "[RUN]\n" + ShortValues(100000, {0, 1, 50000, 60000, 70000, 80000, 85000, 99000})},
      {"keys past 999 and 9999, and a long log in more than one segment",
       "[a]\nx=1\n[RUN]\n" + LongRunLog(45000, {2, 20000, 44000}) + "9998 = NF test err: 1\n[z]\ny=2\n"},
  };
  for (const auto& c : cases) RunAgainstLibrary(c.name, c.file);
}

// Documents made of random lines of the kinds a settings file holds, each
// run twice, against the library: what no table of cases thought of.
TEST_F(SettingsTextTest, RandomDocumentsSaveAsTheLibrarySavesThem) {
  const int kRandomDocuments = 300;
  static const char* const kLines[] = {
      "[RUN]", "[run]", "[Run]", "[other]", "[ spaced name ]", "[]", "[broken", "; a comment", "# another", "",
      "   ", "key = value", "k=v", "000 = NF Test Times: 3", "0001=NF test err: 2", "  001  =  x  ", "002 =",
      "=no key", "no value", "dup = 1", "dup = 2", "DUP = 3", "v = a = b", "q = \"  x  \"", "t = <<<END", "END",
      "\tindented = tab", "[ RUN ]", "[RUN] after", "  [other]", "; [RUN]"};
  uint32_t seed = 12345;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  for (int doc = 0; doc < kRandomDocuments; ++doc) {
    const char* newline = next(4) == 0 ? "\r\n" : "\n";
    std::string file = next(10) == 0 ? "\xEF\xBB\xBF" : "";
    const uint32_t lines = next(14);
    for (uint32_t k = 0; k < lines; ++k) {
      file += kLines[next(sizeof kLines / sizeof kLines[0])];
      if (k + 1 < lines || next(3) != 0) file += newline;
    }
    RunAgainstLibrary("random document " + std::to_string(doc) + ": " + file, file, {"PEP", "PP"});
    if (HasFatalFailure()) return;
  }
}

// Entries past 999 and 9999 recorded by one run, against the library.
TEST_F(SettingsTextTest, ALongRunsKeysAreTheLibrarys) {
  WriteFile(Settings(), "[RUN]\n0999 = NF test err: 1\n9999 = NF Test Times: 1\n[z]\ny=2\n");
  SettingsDocument library;
  const std::string loaded = ReadFile(Settings());
  ASSERT_EQ(library.LoadData(loaded.data(), loaded.size()), SI_OK);
  const std::unique_ptr<RunLog> log = RunLog::Open(Settings(), ops);
  ASSERT_NE(log, nullptr);
  for (int64_t k = 0; k < 10003; ++k) {
    const EntryKind kind = k % 7 == 3 ? EntryKind::ShortWrite : EntryKind::Pass;
    if (kind == EntryKind::Pass) log->AddPassEntry(k + 1);
    else log->AddFailureEntry(kind, k);
    char key[kEntryKeySize], message[kEntryMessageSize];
    FormatEntryKey(kind, k, key);
    FormatEntryMessage(kind, kind == EntryKind::Pass ? k + 1 : k, message);
    library.SetValue(NFTEST_RUN_SECTION, key, message, nullptr, false);
    if (k < 3 || (k >= 998 && k <= 1001) || k >= 9998) {
      SCOPED_TRACE(k);
      ASSERT_TRUE(log->Save());
      ASSERT_EQ(ReadFile(Settings()), LibraryBytes(library));
      EXPECT_EQ(log->Crc(), LibraryCrc(library));
    }
  }
}

}  // namespace
