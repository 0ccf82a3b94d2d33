#include "file_report.h"

#include <gtest/gtest.h>

#include <string>

#include "test_dir.h"

namespace {

TEST(FileReportTest, ExitStatusOfEachKindOfFile) {
  static const struct {
    const char* name;
    const char* contents;  // nullptr: no file
    int status;
  } cases[] = {
      {"clean run", "[RUN]\n000 = NF Test Times: 1\n001 = NF Test Times: 2\n", 0},
      {"one refused write in three passes: no usual block, an outlier",
       "[RUN]\n000 = NF Test Times: 1\n0001 = NF test err: 9\n002 = NF Test Times: 2\n003 = NF Test Times: 3\n", 1},
      {"missing", nullptr, 2},
      {"no RUN section", "[app]\nk = v\n", 2},
      // The program always writes entry 0 first: a log without one holds no run of it.
      {"no entry 0", "[RUN]\n001 = NF Test Times: 2\n002 = NF Test Times: 3\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestDir dir;
    if (c.contents != nullptr) WriteFile(dir.Path("s.ini"), c.contents);
    EXPECT_EQ(ExitStatus({ReportFile(dir.Path("s.ini"))}), c.status);
  }
}

}  // namespace
