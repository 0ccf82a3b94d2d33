#include "fill_pass.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "test_dir.h"
#include "test_file_ops.h"

namespace {

std::string Ramp(size_t size) {
  std::string ramp(size, '\0');
  for (size_t k = 0; k < size; ++k) ramp[k] = static_cast<char>(k % 256);
  return ramp;
}

class FillPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = dir.Path("qzAppSU.ini");
    WriteFile(settings, "");
    target = {dir.path(), dir.Path("testNF.tmp")};
    ASSERT_TRUE(log.Open());
  }

  // The "RUN" section as the log saves it.
  std::string SavedRun() {
    EXPECT_TRUE(log.Save());
    return ReadFile(settings);
  }

  TestDir dir;
  TestFileOps ops;
  std::string settings;
  FillTarget target;
  RunLog log{dir.Path("qzAppSU.ini"), ops};
};

TEST_F(FillPassTest, WritesOneBlockLessThanFreeAndEveryBlockIsTheRamp) {
  static const struct {
    int64_t blockSize;
    uint64_t freeBlocks;
    size_t expectedBlocks;
  } cases[] = {{512, 9, 8}, {4096, 2, 1}, {1000, 4, 3}, {4096, 1, 0}, {4096, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.blockSize << " bytes, " << c.freeBlocks << " free");
    TestFileOps counting;
    RunFillPass(log, target, counting, c.blockSize, c.freeBlocks);
    ASSERT_EQ(counting.blocks.size(), c.expectedBlocks);
    for (const std::string& block : counting.blocks) EXPECT_EQ(block, Ramp(c.blockSize));
    EXPECT_FALSE(Exists(target.scratchFile));
  }
  EXPECT_EQ(SavedRun(), "");
}

TEST_F(FillPassTest, ScratchFileHoldsTheBlocksBeforeItIsDeleted) {
  // Append mode: what a previous fill left is kept and added to.
  WriteFile(target.scratchFile, "x");
  struct Peek : TestFileOps {
    std::string path;
    off_t lastSize = -1;
    size_t WriteStream(const void* data, size_t size, FILE* stream) override {
      const size_t n = TestFileOps::WriteStream(data, size, stream);
      fflush(stream);
      struct stat st;
      if (stat(path.c_str(), &st) == 0) lastSize = st.st_size;
      return n;
    }
  } peek;
  peek.path = target.scratchFile;
  RunFillPass(log, target, peek, 256, 4);
  EXPECT_EQ(peek.lastSize, 1 + 3 * 256);
  EXPECT_FALSE(Exists(target.scratchFile));
}

TEST_F(FillPassTest, BlockCountIsNotCutToThirtyTwoBits) {
  for (uint64_t freeBlocks : {UINT64_C(0x80000001), UINT64_C(0x100000001), UINT64_C(0x100000002),
                              UINT64_MAX}) {
    SCOPED_TRACE(freeBlocks);
    TestFileOps stopping;
    stopping.shortWriteAt = 4;
    RunFillPass(log, target, stopping, 16, freeBlocks);
    EXPECT_EQ(stopping.blocks.size(), 5u);
  }
}

TEST_F(FillPassTest, ShortWriteIsRecordedWithItsIndexAndEndsTheFill) {
  for (int64_t j : {0, 3}) {
    SCOPED_TRACE(j);
    TestFileOps shortWrite;
    shortWrite.shortWriteAt = j;
    RunFillPass(log, target, shortWrite, 64, 10);
    EXPECT_EQ(shortWrite.blocks.size(), static_cast<size_t>(j + 1));
    EXPECT_FALSE(Exists(target.scratchFile));
  }
  EXPECT_EQ(SavedRun(), "[RUN]\n0000 = NF test err: 0\n0001 = NF test err: 3\n");
}

TEST_F(FillPassTest, ExceptionIsRecordedWithItsIndexAndEndsTheFill) {
  ops.throwAt = 2;
  RunFillPass(log, target, ops, 64, 10);
  EXPECT_EQ(ops.blocks.size(), 3u);
  EXPECT_FALSE(Exists(target.scratchFile));
  EXPECT_EQ(SavedRun(), "[RUN]\n0000 = NF test exception: 2\n");
}

TEST_F(FillPassTest, UnopenableScratchPathWritesAndRecordsNothing) {
  ASSERT_EQ(mkdir(target.scratchFile.c_str(), 0755), 0);
  WriteFile(target.scratchFile + "/keep", "k");
  RunFillPass(log, target, ops, 64, 10);
  EXPECT_TRUE(ops.blocks.empty());
  EXPECT_EQ(ReadFile(target.scratchFile + "/keep"), "k");
  EXPECT_EQ(SavedRun(), "");
}

TEST_F(FillPassTest, BlockBufferThatCannotBeAllocatedSkipsTheFill) {
  for (int64_t blockSize : {INT64_C(0), INT64_C(-4096), INT64_C(1) << 62}) {
    SCOPED_TRACE(blockSize);
    RunFillPass(log, target, ops, blockSize, 10);
    EXPECT_TRUE(ops.blocks.empty());
    EXPECT_FALSE(Exists(target.scratchFile));
  }
  EXPECT_EQ(SavedRun(), "");
}

TEST_F(FillPassTest, PassDeletesLeftoverScratchBeforeMeasuring) {
  WriteFile(target.scratchFile, std::string(10000, 'z'));
  struct Watch : TestFileOps {
    std::string path;
    bool scratchAtStatFs = true;
    int StatFs(const char* p, struct statfs* out) override {
      scratchAtStatFs = Exists(path);
      return TestFileOps::StatFs(p, out);
    }
  } watch;
  watch.path = target.scratchFile;
  watch.fakeStatFs = true;
  watch.fakeBlockSize = 128;
  watch.fakeFreeBlocks = 3;
  int64_t passes = 0;
  RunPass(log, target, watch, &passes);
  EXPECT_FALSE(watch.scratchAtStatFs);
  EXPECT_EQ(watch.blocks.size(), 2u);
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(ReadFile(settings), "[RUN]\n000 = NF Test Times: 1\n");
}

TEST_F(FillPassTest, PassesWithFailingStatFsAreStillCountedAndSaved) {
  ops.statFsErrno = EIO;
  int64_t passes = 0;
  RunPass(log, target, ops, &passes);
  RunPass(log, target, ops, &passes);
  EXPECT_TRUE(ops.blocks.empty());
  EXPECT_EQ(ReadFile(settings), "[RUN]\n000 = NF Test Times: 1\n001 = NF Test Times: 2\n");
}

TEST_F(FillPassTest, PassFillsTheFileSystemItMeasures) {
  // A real statfs of the test directory's file system: a large fill is cut
  // short by the fake after a few blocks, but the block size is the real one.
  struct statfs fs;
  ASSERT_EQ(statfs(dir.path().c_str(), &fs), 0);
  ops.shortWriteAt = 2;
  int64_t passes = 0;
  RunPass(log, target, ops, &passes);
  ASSERT_EQ(ops.blocks.size(), 3u);
  EXPECT_EQ(ops.blocks[0].size(), static_cast<size_t>(fs.f_bsize));
  EXPECT_EQ(ReadFile(settings), "[RUN]\n0000 = NF test err: 2\n001 = NF Test Times: 1\n");
}

}  // namespace
