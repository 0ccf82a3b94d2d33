/*
 * Checks how the boards of a rack are named, paired, judged, compared and ordered. Capture builds
 * a console text of regular passes and runs it through the reader and the assessment, and Report
 * does the like for a settings file, so most summaries rest on parsed input; the throughput table
 * fills in BoardSummary by hand instead. PairBoards returns pointers into the vectors it is given,
 * so a test that pairs completes those vectors first and keeps them until its last check. Expected
 * indexes follow the pairing order: settings files first, then the captures left over.
 */
#include "rack_boards.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_dir.h"

namespace {

// A capture at `path` of passes 1..passes, each at 20 MB/s (unless the
// write takes `writeSeconds`), with `extra` lines after them.
ConsoleReport Capture(const std::string& path, int passes, const std::string& extra = "",
                      const std::string& writeSeconds = "1.0") {
  // The figures in this text decide the results expected below: 5000 blocks of 4096 bytes are
  // 20480000 bytes, so a write of 1.0 s gives 20.48 MB/s, one of 10.0 s gives 2.048 MB/s, and the
  // read-back in 0.5 s gives 40.96 MB/s. The start line holds 0 passes, so pass 1 follows it
  // without a gap.
  std::string text = "[    1.000000] nftest: started: run log in /qzAppSU.ini, filling /; the run log held 0 passes (crc 00000000)\n";
  for (int p = 1; p <= passes; ++p) {
    // Pass p is stamped p + 1 seconds, after the start line at 1 second; callers give the lines in
    // `extra` later stamps still. p % 10 keeps the crc at eight digits.
    text += "[   " + std::to_string(p + 1) + ".000000] nftest: pass " + std::to_string(p) +
            " saved: 5000 blocks of 4096 bytes written in " + writeSeconds +
            " s, read back in 0.5 s, 0 bad; run log crc 0000000" +
            std::to_string(p % 10) + "\n";
  }
  // Only the capture and its assessment are filled in. The wear ledger keeps its defaults, so
  // these tests say nothing of BoardSummary::worn.
  ConsoleReport r;
  r.capture = ReadConsoleText(text + extra);
  r.capture.path = path;
  r.assessment = AssessCapture(r.capture);
  return r;
}

// The [RUN] header is added here, so `run` holds just the lines below it.
FileReport Report(const TestDir& dir, const std::string& name, const std::string& run) {
  WriteFile(dir.Path(name), "[RUN]\n" + run);
  return ReportFile(dir.Path(name));
}

TEST(RackBoardsTest, BaseNames) {
  // Only the last dot of the last path component cuts: the dot in a.b/board07 belongs to the
  // directory, board07.console.txt loses just .txt, and a leading dot starts a name, not an
  // extension.
  static const struct {
    const char* path;
    const char* base;
  } cases[] = {
      {"board07.ini", "board07"},         {"rack/board07.console", "board07"}, {"a.b/board07", "board07"},
      {"board07.console.txt", "board07.console"}, {".hidden", ".hidden"},   {"/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(BoardBaseName(c.path), c.base) << c.path;
}

TEST(RackBoardsTest, SettingsFilesAndCapturesPairByBaseName) {
  TestDir dir;
  std::vector<FileReport> files = {Report(dir, "board07.ini", "000 = NF Test Times: 1\n"),
                                   Report(dir, "board08.ini", "000 = NF Test Times: 1\n")};
  // Two settings files of one name (rack/a/qzAppSU.ini, rack/b/qzAppSU.ini)
  // are named by their folders; the capture of the name they share is a board of its own.
  mkdir(dir.Path("a").c_str(), 0700);
  mkdir(dir.Path("b").c_str(), 0700);
  // A push_back may move the elements of the vector, so both have to come before PairBoards takes
  // pointers to them.
  files.push_back(Report(dir, "a/qzAppSU.ini", "000 = NF Test Times: 1\n"));
  files.push_back(Report(dir, "b/qzAppSU.ini", "000 = NF Test Times: 1\n"));
  const std::vector<ConsoleReport> consoles = {Capture("logs/board08.console", 3), Capture("board09.log", 2),
                                               Capture("qzAppSU.console", 1)};
  const std::vector<RackBoard> boards = PairBoards(files, consoles);
  // Four settings files and the two captures without a partner make six boards; board08.console
  // adds none, since it joins board08.ini.
  ASSERT_EQ(boards.size(), 6u);
  EXPECT_EQ(boards[0].name, "board07");
  EXPECT_EQ(boards[0].console, nullptr);
  EXPECT_EQ(boards[1].name, "board08");
  // The address is compared, not the content: a board refers to the caller's own report, so
  // `consoles` has to outlive `boards`.
  EXPECT_EQ(boards[1].console, &consoles[0]);
  EXPECT_EQ(boards[2].name, "a");
  EXPECT_EQ(boards[2].console, nullptr);
  EXPECT_EQ(boards[3].name, "b");
  EXPECT_EQ(boards[3].console, nullptr);
  EXPECT_EQ(boards[4].name, "board09");
  EXPECT_EQ(boards[4].file, nullptr);
  EXPECT_EQ(boards[4].console, &consoles[1]);
  // The only capture of its name, it stays qzAppSU, while the two settings files of that name have
  // become a and b. No name matches, so it is not handed to either folder by chance.
  EXPECT_EQ(boards[5].name, "qzAppSU");
  EXPECT_EQ(boards[5].console, &consoles[2]);
}

// A rack copied board by board into folders: rack/b1/qzAppSU.ini with
// rack/b1/console.log. Each board is named by its folder, once.
TEST(RackBoardsTest, BoardsInFoldersAreNamedByTheirFolders) {
  // Settings files and captures are named separately. With two of each, both kinds become b1 and
  // b2 and match by name. With one of each, qzAppSU and console do not match, and the folder they
  // share pairs them. Where b1 stands under both lab1 and lab2, the names take in one folder more.
  static const struct {
    const char* name;
    std::vector<std::string> files, captures;
    const char* boards;  // "name:file+capture ..." with - for none
  } cases[] = {
      {"two boards, a settings file and a capture each", {"rack/b1/qzAppSU.ini", "rack/b2/qzAppSU.ini"},
       {"rack/b1/console.log", "rack/b2/console.log"}, "b1:b1+b1 b2:b2+b2"},
      {"one board in a folder", {"rack/b1/qzAppSU.ini"}, {"rack/b1/console.log"}, "b1:qzAppSU+console"},
      {"the folders tell them apart further up", {"lab1/b1/qzAppSU.ini", "lab2/b1/qzAppSU.ini"},
       {"lab1/b1/console.log", "lab2/b1/console.log"}, "lab1/b1:lab1/b1+lab1/b1 lab2/b1:lab2/b1+lab2/b1"},
      {"a capture named for its board's folder", {"rack/b1/qzAppSU.ini", "rack/b2/qzAppSU.ini"}, {"b2.console"},
       "b1:b1+- b2:b2+b2"},
      {"boards of their own names are not paired by folder", {"rack/board07.ini"}, {"rack/board09.log"},
       "board07:board07+- board09:-+board09"},
      {"a settings file at the top and one in a folder", {"qzAppSU.ini", "b1/qzAppSU.ini"}, {},
       "qzAppSU:qzAppSU+- b1:b1+-"},
  };
  for (const auto& c : cases) {
    std::vector<FileReport> files;
    for (const std::string& f : c.files) {
      // Pairing goes by path, so that is the one field set, and no settings file is read from
      // disk.
      FileReport r;
      r.file = f;
      files.push_back(r);
    }
    std::vector<ConsoleReport> consoles;
    for (const std::string& p : c.captures) consoles.push_back(Capture(p, 1));
    // InputNames gets the paths in the order of `files`, so name k belongs to files[k]; the
    // captures' names line up with `consoles` in the same way.
    const std::vector<std::string> fileNames = [&] {
      std::vector<std::string> paths;
      for (const FileReport& f : files) paths.push_back(f.file);
      return InputNames(paths);
    }();
    std::vector<std::string> paths;
    for (const ConsoleReport& r : consoles) paths.push_back(r.capture.path);
    const std::vector<std::string> captureNames = InputNames(paths);
    std::string got;
    for (const RackBoard& b : PairBoards(files, consoles)) {
      // The board's pointer less the start of the vector is the index of its report, and so of its
      // name. This holds only because the pointers lead into these very vectors; a null pointer is
      // caught first and shown as a dash.
      const std::string file = b.file ? fileNames[static_cast<size_t>(b.file - files.data())] : "-";
      const std::string capture = b.console ? captureNames[static_cast<size_t>(b.console - consoles.data())] : "-";
      got += (got.empty() ? "" : " ") + b.name + ":" + file + "+" + capture;
    }
    EXPECT_EQ(got, c.boards) << c.name;
  }
}

TEST(RackBoardsTest, TheWorstBoardComesFirst) {
  TestDir dir;
  // The same err of 900 in every pass leaves healthy.ini at Pass. late.ini adds a read err ahead
  // of its fourth pass and fails there.
  const std::string clean = "0000 = NF test err: 900\n001 = NF Test Times: 1\n0002 = NF test err: 900\n003 = NF Test Times: 2\n"
                            "0004 = NF test err: 900\n005 = NF Test Times: 3\n";
  const std::vector<FileReport> files = {
      Report(dir, "healthy.ini", clean),
      Report(dir, "late.ini", clean + "0006 = NF test read err: 4\n007 = NF Test Times: 4\n"),
      Report(dir, "early.ini", "0000 = NF test read err: 4\n001 = NF Test Times: 1\n"),
      Report(dir, "empty.ini", "junk = 1\n"),
      Report(dir, "lost.ini", clean),
  };
  // lost: the second start found 2 passes where the first saved 3.
  std::vector<ConsoleReport> consoles = {
      Capture("lost.console", 3,
              "[   9.000000] nftest: started: run log in /qzAppSU.ini, filling /; the run log held 2 passes (crc 00000002)\n"),
      ConsoleReport()};
  consoles.back().capture = ReadConsoleText("[    1.000000] usb 1-1: new device\n");  // no line of the program
  consoles.back().capture.path = "quiet.console";
  // The files take indexes 0 to 4, lost.console joins board 4, and quiet.console becomes board 5.
  // The first failures are pass 1 for board 2, pass 3 for board 4 and pass 4 for board 1, hence
  // the order 2, 4, 1; the unreadable boards 3 and 5 tie and stay in the order given.
  const std::vector<RackBoard> boards = PairBoards(files, consoles);
  std::vector<BoardSummary> summaries;
  for (const RackBoard& b : boards) summaries.push_back(SummarizeBoard(b));
  EXPECT_EQ(summaries[0].verdict, BoardVerdict::Pass);
  EXPECT_EQ(summaries[1].verdict, BoardVerdict::Fail);
  EXPECT_EQ(summaries[1].firstFailurePass, 4);
  EXPECT_EQ(summaries[1].firstFailureKind, "read err");
  EXPECT_EQ(summaries[3].verdict, BoardVerdict::Unreadable);
  EXPECT_EQ(summaries[4].verdict, BoardVerdict::Fail);
  EXPECT_EQ(summaries[4].lostSaves, 1u);
  // Three passes were saved and the next start held 2, so 3 - 2 = 1 pass is lost, and the first
  // one lost is 2 + 1 = 3.
  EXPECT_EQ(summaries[4].lostPasses, 1);
  EXPECT_TRUE(summaries[4].bytesKnown);
  // The lost pass still counts, since its blocks were written: 3 times 20480000 is 61440000 bytes.
  EXPECT_EQ(summaries[4].bytesWritten, 3 * 5000 * 4096);
  // Its failure is the lost save: the first pass it lost.
  EXPECT_TRUE(summaries[4].hasFirstFailure);
  EXPECT_EQ(summaries[4].firstFailureKind, "lost save");
  EXPECT_EQ(summaries[4].firstFailurePass, 3);
  // A capture without a line of the program says nothing of its board.
  EXPECT_EQ(summaries[5].verdict, BoardVerdict::Unreadable);
  // Failed boards by their first failure, then the unreadable ones, then the healthy one.
  EXPECT_EQ(RackOrder(summaries), (std::vector<size_t>{2, 4, 1, 3, 5, 0}));
}

TEST(RackBoardsTest, ABoardBelowHalfTheRacksMedianThroughputIsSlow) {
  // The limit is half the median and has to be undercut. In the second case the sorted writes 9.7,
  // 19, 20, 21 have the median 19.5, so 9.7 lies just below 9.75; in the third, 10 equals half of
  // 20 and is not slow.
  static const struct {
    const char* name;
    std::vector<double> write, read;  // MB/s of each board; 0: not known
    std::vector<bool> slow;
  } cases[] = {
      {"two boards: 2 against 20 (median 11)", {2, 20}, {40, 40}, {true, false}},
      {"one of four below half (median 19.5)", {20, 19, 21, 9.7}, {40, 40, 40, 40}, {false, false, false, true}},
      {"exactly half is not below it", {20, 20, 10}, {40, 40, 40}, {false, false, false}},
      {"the read-back alone", {20, 20, 20}, {40, 40, 15}, {false, false, true}},
      {"a board alone has no peers", {2}, {1}, {false}},
      {"a board without a capture is compared with nothing", {0, 2, 20}, {0, 40, 40}, {false, true, false}},
      {"of two with a throughput, one", {0, 0, 20, 2}, {0, 0, 0, 0}, {false, false, false, true}},
  };
  for (const auto& c : cases) {
    std::vector<BoardSummary> summaries(c.write.size());
    for (size_t k = 0; k < summaries.size(); ++k) {
      // A 0 has to become "not known", or it would pull the median down: 0, 2, 20 would have the
      // median 2, and the board at 2 would no longer be slow. Without the 0 the median is 11 and
      // the limit 5.5.
      summaries[k].writeKnown = c.write[k] > 0;
      summaries[k].writeMedian = c.write[k] * 1e6;
      summaries[k].readKnown = c.read[k] > 0;
      summaries[k].readMedian = c.read[k] * 1e6;
    }
    CompareBoards(&summaries);
    for (size_t k = 0; k < summaries.size(); ++k) {
      EXPECT_EQ(summaries[k].slow, c.slow[k]) << c.name << ", board " << k;
      EXPECT_EQ(summaries[k].slowReasons.empty(), !c.slow[k]) << c.name << ", board " << k;
      // A warning, never a verdict.
      EXPECT_EQ(summaries[k].verdict, BoardVerdict::Pass) << c.name;
    }
  }
}

TEST(RackBoardsTest, ASlowBoardIsAWarningBesideItsVerdict) {
  // Three healthy boards at 20.5 MB/s and one at 2.0, and one slow that also failed.
  TestDir dir;
  const std::vector<FileReport> files = {Report(dir, "quick.ini", "000 = NF Test Times: 1\n001 = NF Test Times: 2\n")};
  const std::vector<ConsoleReport> consoles = {
      Capture("quick.console", 2), Capture("slow.console", 2, "", "10.0"), Capture("b.console", 2),
      Capture("c.console", 2),
      Capture("slowfail.console", 2,
              "[   9.000000] nftest: started: run log in /qzAppSU.ini, filling /; the run log held 1 passes (crc 00000001)\n",
              "10.0")};
  // The write medians are 2.048 MB/s twice and 20.48 MB/s three times, so the middle one is 20.48,
  // its half is 10.24, and boards 1 and 4 are slow.
  const std::vector<RackBoard> boards = PairBoards(files, consoles);
  const std::vector<BoardSummary> s = SummarizeRack(boards);
  ASSERT_EQ(s.size(), 5u);
  EXPECT_FALSE(s[0].slow);
  EXPECT_TRUE(s[1].slow);
  EXPECT_EQ(s[1].verdict, BoardVerdict::Pass);
  // One reason, for the write alone: the read-back takes 0.5 s on every board, so none falls
  // behind there.
  ASSERT_EQ(s[1].slowReasons.size(), 1u);
  EXPECT_EQ(s[1].slowReasons[0], "write 2.0 MB/s, below half the rack's median of 20.5 MB/s");
  EXPECT_TRUE(s[4].slow);
  EXPECT_EQ(s[4].verdict, BoardVerdict::Fail);
  EXPECT_EQ(s[4].firstFailureKind, "lost save");
  // The failed board first, then the slow one among those that pass.
  EXPECT_EQ(RackOrder(s), (std::vector<size_t>{4, 1, 0, 2, 3}));
}

TEST(RackBoardsTest, TheFirstFailureIsTheCapturesEarlierOfABadBlockAndALostSave) {
  // Held 1 means that the passes from 2 on are lost, however many were saved before this line.
  const std::string restart =
      "[   9.000000] nftest: started: run log in /qzAppSU.ini, filling /; the run log held 1 passes (crc 00000001)\n";
  const std::string badPass =
      "[  10.000000] nftest: pass 2 saved: 5000 blocks of 4096 bytes written in 1.0 s, read back in 0.5 s, 3 bad; run log crc 00000002\n";
  // A lost save at the second start, then a bad block in its first pass.
  ConsoleReport lostFirst = Capture("a.console", 3, restart + badPass);
  // A bad block in the first start's pass 3 (as Capture writes it, then its own bad line), then the lost save.
  ConsoleReport badFirst = Capture("b.console", 2,
                                   "[   4.000000] nftest: pass 3 saved: 5000 blocks of 4096 bytes written in 1.0 s, "
                                   "read back in 0.5 s, 2 bad; run log crc 00000003\n" +
                                       restart);
  // The place in the capture decides, not the pass number. In `b` the lost save begins at pass 2,
  // yet the bad blocks of pass 3 were logged before the restart and so come first. In `a` both
  // failures are of pass 2, and only the kind tells which was taken.
  const BoardSummary a = SummarizeBoard({"a", nullptr, &lostFirst});
  const BoardSummary b = SummarizeBoard({"b", nullptr, &badFirst});
  EXPECT_EQ(a.firstFailureKind, "lost save");
  EXPECT_EQ(a.firstFailurePass, 2);
  EXPECT_EQ(b.firstFailureKind, "bad blocks");
  EXPECT_EQ(b.firstFailurePass, 3);
  // The lost save is still counted although it is not the first failure.
  EXPECT_EQ(b.lostSaves, 1u);
}

}  // namespace
