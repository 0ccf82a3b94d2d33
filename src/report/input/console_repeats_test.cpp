// Repeats and boots on the captures of tests/e2e/captures (their README
// says how each was made): the cases where a reading told by stamps lost a
// save or failed a healthy board, and the property of the reader's repeats
// over the real captures of the boards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console_capture.h"
#include "console_property.h"

namespace {

std::string Fixture(const std::string& name) {
  const std::string text = CaptureFile(NFTEST_CAPTURES_DIR, name);
  EXPECT_FALSE(text.empty()) << name;
  return text;
}

std::vector<std::string> Boots(const std::string& text) { return BootsOf(text); }

TEST(ConsoleRepeatsTest, ALostSaveIsNeverReadAsARepeatNorARepeatAsABoot) {
  static const struct {
    const char* name;
    const char* fixture;
    std::string readsAs;  // the capture whose reading it must have
    size_t starts, lostSaves;
    int64_t lostPasses, bad;
    bool outlier;
    size_t undecided;  // starts
  } cases[] = {
      // A lying eMMC on a board without a clock: every boot's lines at the
      // same stamps. Read by stamps, boots 2 to 5 were the first again
      // (15 lines left out, exit 0). The last boot, cut before its pass
      // line, says nothing the one before did not: undecided, as with stamps.
      {"no clock, dmesg", "no-clock.dmesg", Fixture("lying-emmc.console"), 5, 4, 4, 0, true, 1},
      {"no clock, journalctl -k", "no-clock.journal", Fixture("lying-emmc.console"), 5, 4, 4, 0, true, 1},
      // The failing card's pass line at another stamp, with other figures
      // than the healthy boot's: read by stamps and passes, a repeat (0 bad, exit 0).
      {"a failing card's ring buffer wrapped", "wrapped.dmesg", "", 3, 0, 0, 1536, true, 0},
      // One boot listed twice: read by stamps, a second start that found
      // what the first found ("the medium gave back the run log", exit 1).
      {"a serial console, then dmesg -T", "twice.dmesg-t.console", Boots(Fixture("lost.console"))[0], 1, 0, 0, 0, false, 0},
      {"a serial console, then journalctl -k", "twice.journal.console", Boots(Fixture("lost.console"))[0], 1, 0, 0, 0,
       false, 0},
      {"a console without stamps, then dmesg", "twice.unstamped.console", Boots(Fixture("lost.console"))[0], 1, 0, 0, 0,
       false, 0},
      {"a LAVA job's console without stamps, then dmesg", "twice.unstamped.lava", Fixture("failing.lava"), 1, 0, 0, 9,
       true, 0},
      {"dmesg -T twice, the clock stepped between", "stepped.dmesg-t", Fixture("healthy.dmesg"), 2, 0, 0, 0, false, 0},
      // Read as a boot, the shell's /proc/version failed the board for a boot without a start.
      {"cat /proc/version at the prompt", "proc-version.dmesg", Fixture("healthy.dmesg"), 2, 0, 0, 0, false, 0},
  };
  for (const auto& c : cases) {
    const ConsoleCapture capture = ReadConsoleText(Fixture(c.fixture));
    const CaptureAssessment a = AssessCapture(capture);
    EXPECT_EQ(capture.starts.size(), c.starts) << c.name;
    EXPECT_EQ(a.lostSaves.size(), c.lostSaves) << c.name;
    EXPECT_EQ(a.lostPasses, c.lostPasses) << c.name;
    EXPECT_EQ(a.all.bad, c.bad) << c.name;
    EXPECT_EQ(a.outlier, c.outlier) << c.name;
    EXPECT_TRUE(a.bootsWithoutStart.empty()) << c.name;
    size_t undecided = 0;
    for (const ConsoleStart& s : capture.starts) undecided += s.undecided;
    EXPECT_EQ(undecided, c.undecided) << c.name;
    if (!c.readsAs.empty()) {
      EXPECT_EQ(ReadingText(capture), ReadingText(ReadConsoleText(c.readsAs))) << c.name;
    }
  }
  // The wrapped dump's last line is a boot of its own: a start it missed.
  const ConsoleCapture wrapped = ReadConsoleText(Fixture("wrapped.dmesg"));
  ASSERT_EQ(wrapped.starts.size(), 3u);
  EXPECT_FALSE(wrapped.starts[2].seen);
  EXPECT_EQ(wrapped.boots, 2u);
}

// Where nothing tells a repeat from a new boot, the reading keeps the lost
// save and says so: the lost capture's second boot found the run log as
// the first had and logged nothing more, which a listing of the first
// boot's beginning would say as well.
TEST(ConsoleRepeatsTest, AStartNothingTellsFromARepeatKeepsItsLostSave) {
  for (Restamp how : {Restamp::EqualAcrossBoots, Restamp::WholeSeconds, Restamp::LeftOut}) {
    for (const std::string& text : {Fixture("lost.console"), Restamped(Fixture("lost.console"), how)}) {
      const ConsoleCapture c = ReadConsoleText(text);
      const CaptureAssessment a = AssessCapture(c);
      ASSERT_EQ(c.starts.size(), 2u);
      EXPECT_TRUE(c.starts[1].undecided);
      ASSERT_EQ(a.lostSaves.size(), 1u);
      EXPECT_TRUE(a.lostSaves[0].undecided);
      EXPECT_EQ(a.lostPasses, 1);
    }
  }
  // A start that says something new is decided: the lying eMMC's boots
  // but the last (cut before its pass line).
  const ConsoleCapture lying = ReadConsoleText(Fixture("no-clock.journal"));
  ASSERT_EQ(lying.starts.size(), 5u);
  for (size_t k = 0; k < 4; ++k) EXPECT_FALSE(lying.starts[k].undecided) << k;
  EXPECT_TRUE(lying.starts[4].undecided);
}

// Reading a capture twice over reads it once; a capture of boots A then B
// reads as A and B read apart; and neither changes where the stamps are
// equal across boots, cut to whole seconds or left out. One boot listed in
// two forms reads as one listing of it.
TEST(ConsoleRepeatsTest, TwiceOverReadsOnceAndBootsInARowReadApart) {
  const std::vector<BoardCapture> units = BoardCaptures(NFTEST_CAPTURES_DIR);
  for (const BoardCapture& x : units) ASSERT_FALSE(x.text.empty()) << x.name;
  const auto forms = [](const std::string& text) {
    return std::vector<std::string>{text, Restamped(text, Restamp::EqualAcrossBoots),
                                    Restamped(text, Restamp::WholeSeconds), Restamped(text, Restamp::LeftOut)};
  };
  static const char* const kForms[] = {"as captured", "stamps equal across boots", "whole seconds", "no stamps"};
  for (const BoardCapture& x : units) {
    const std::string once = ReadingText(ReadConsoleText(x.text));
    const std::vector<std::string> twice = forms(x.text + x.text);
    for (size_t f = 0; f < twice.size(); ++f) {
      EXPECT_EQ(ReadingText(ReadConsoleText(twice[f])), once) << x.name << " twice over, " << kForms[f];
    }
    for (const BoardCapture& y : units) {
      if (&x == &y || y.quietConsole) continue;
      if (x.boot == y.boot) {
        EXPECT_EQ(ReadingText(ReadConsoleText(x.text + y.text)), once) << x.name << ", then " << y.name;
        continue;
      }
      const std::string apart = ReadingText(ReadApart({x.text, y.text}));
      const std::vector<std::string> row = forms(x.text + y.text);
      for (size_t f = 0; f < row.size(); ++f) {
        EXPECT_EQ(ReadingText(ReadConsoleText(row[f])), apart) << x.name << ", then " << y.name << ", " << kForms[f];
      }
    }
  }
}

}  // namespace
