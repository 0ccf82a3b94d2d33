/*
 * Passes sample log lines through NftestMessage, which yields the prefix and the stamp, and then
 * through TimeOfStamp, whose result is compared with a table. The rows cover stamps of several
 * header formats, a line with no stamp and dates that do not parse.
 */
#include "line_time.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The row without a year works out as 352 whole days after 1 January 1970, 30412800 seconds, plus
// 28311 for 07:51:51, which gives 30441111.
TEST(LineTimeTest, StampsAsSeconds) {
  static const struct {
    const char* line;
    bool known, wall;
    double seconds;
  } cases[] = {
      {"[   12.345678] nftest: x", true, false, 12.345678},
      {"[Sat Dec 19 03:14:50 2026] nftest: x", true, true, 1797650090},
      {"2026-12-19T03:14:50+0000 board nftest: x", true, true, 1797650090},
      {"2026-12-19T03:14:50.250000+0000 board nftest: x", true, true, 1797650090.25},
      // An offset's sign is lost in the stamp: a time, but not Unix time.
      {"2026-12-19T03:14:50+0100 board nftest: x", true, false, 1797650090},
      {"2026-12-19T03:14:50-0500 board nftest: x", true, false, 1797650090},
      // journalctl's default names no year: the time within 1970.
      {"Dec 19 07:51:51 board nftest: x", true, false, 30441111},
      {"[   12.345678] board nftest: x", true, false, 12.345678},
      {"6,1234,5678901,-;nftest: x", true, false, 5.678901},
      {"nftest: x", false, false, 0},
      {"[Sat Dec 19 25:14:50 2026] nftest: x", false, false, 0},
      {"[Sat Foo 19 03:14:50 2026] nftest: x", false, false, 0},
  };
  for (const auto& c : cases) {
    std::string_view message;
    ConsolePrefix prefix;
    LineStamp stamp;
    ASSERT_TRUE(NftestMessage(c.line, &message, &prefix, &stamp)) << c.line;
    const LineTime t = TimeOfStamp(stamp, prefix);
    EXPECT_EQ(t.known, c.known) << c.line;
    EXPECT_EQ(t.wall, c.wall) << c.line;
    // The seconds of an unknown time carry no meaning, so they are not compared.
    if (c.known) {
      EXPECT_DOUBLE_EQ(t.seconds, c.seconds) << c.line;
    }
  }
}

}  // namespace
