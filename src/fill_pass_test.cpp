/*
 * Runs the fill and the whole pass on a real scratch file in a test directory, through a
 * TestFileOps that records the blocks handed to the stream and makes chosen calls fail. Results
 * are read from those blocks, from the scratch file being gone and from the settings text.
 * RunFillPass only adds entries to the log, so SavedRun must save before they can be read; RunPass
 * saves by itself.
 */
#include "fill_pass.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "test_dir.h"
#include "test_file_ops.h"

namespace {

class FillPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = dir.Path("qzAppSU.ini");
    WriteFile(settings, "");
    target = {dir.path(), dir.Path("testNF.tmp")};
    log = RunLog::Open(settings, ops);
    ASSERT_NE(log, nullptr);
  }

  // The settings file as the log saves it.
  std::string SavedRun() {
    EXPECT_TRUE(log->Save());
    return ReadFile(settings);
  }

  // Members are destroyed in reverse order, so the log goes first, while the ops and the directory
  // it was opened with still exist.
  TestDir dir;
  TestFileOps ops;
  std::string settings;
  FillTarget target;
  std::unique_ptr<RunLog> log;
};

TEST_F(FillPassTest, WritesOneBlockLessThanFreeEachDistinctThenSyncs) {
  // 9 free blocks give 8 to write; 1 and 0 free give counts of 0 and -1, so no block. Sizes 512
  // and 1000 are not multiples of 4096, so their read-back uses the buffered descriptor.
  static const struct {
    int64_t blockSize;
    uint64_t freeBlocks;
    size_t expectedBlocks;
  } cases[] = {{512, 9, 8}, {4096, 2, 1}, {1000, 4, 3}, {4096, 1, 0}, {4096, 0, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.blockSize << " bytes, " << c.freeBlocks << " free");
    TestFileOps counting;
    RunFillPass(*log, target, counting, c.blockSize, c.freeBlocks, 1);
    ASSERT_EQ(counting.blocks.size(), c.expectedBlocks);
    std::set<std::string> distinct;
    for (const std::string& block : counting.blocks) {
      EXPECT_EQ(block.size(), static_cast<size_t>(c.blockSize));
      distinct.insert(block);
    }
    EXPECT_EQ(distinct.size(), c.expectedBlocks);
    EXPECT_EQ(counting.fdatasyncs, 1);
    EXPECT_FALSE(Exists(target.scratchFile));
  }
  EXPECT_EQ(SavedRun(), "");
}

TEST_F(FillPassTest, ScratchFileHoldsTheBlocksBeforeItIsDeleted) {
  // Append mode: what a previous fill left is kept and added to.
  WriteFile(target.scratchFile, "x");
  // The scratch file is deleted before RunFillPass returns, so its size is taken at the sync; -1
  // remains if the sync is never reached.
  struct Peek : TestFileOps {
    std::string path;
    off_t sizeAtSync = -1;
    int Fdatasync(int fd) override {
      struct stat st;
      if (stat(path.c_str(), &st) == 0) sizeAtSync = st.st_size;
      return TestFileOps::Fdatasync(fd);
    }
  } peek;
  peek.path = target.scratchFile;
  RunFillPass(*log, target, peek, 256, 4, 1);
  EXPECT_EQ(peek.sizeAtSync, 1 + 3 * 256) << "the stream was not flushed before the sync";
  EXPECT_FALSE(Exists(target.scratchFile));
}

// The end-to-end tests place injected write(2) failures on known blocks by
// this pattern of glibc's stream: with a buffer of one block (st_blksize),
// a block handed to an empty buffer that was just written out goes straight
// through, the next one is buffered and goes out with the one after it.
TEST_F(FillPassTest, StreamWritesBlockZeroAndEveryEvenBlockStraightThrough) {
  struct stat st;
  ASSERT_EQ(stat(dir.path().c_str(), &st), 0);
  const size_t size = static_cast<size_t>(st.st_blksize);
  FILE* stream = SystemFileOps().OpenStream(target.scratchFile.c_str(), "a+");
  ASSERT_NE(stream, nullptr);
  const std::string block(size, 'b');
  for (size_t j = 0; j < 8; ++j) {
    ASSERT_EQ(SystemFileOps().WriteStream(block.data(), size, stream), size);
    ASSERT_EQ(stat(target.scratchFile.c_str(), &st), 0);
    // An odd block waits in the buffer until the next one pushes it out: after block 2 the file
    // holds 3 blocks, after block 3 still 3.
    const size_t written = j % 2 == 0 ? j + 1 : j;
    EXPECT_EQ(static_cast<size_t>(st.st_size), written * size) << "after block " << j;
  }
  fclose(stream);
}

TEST_F(FillPassTest, BlockCountIsNotCutToThirtyTwoBits) {
  // Less one and cut to a signed 32-bit value, these counts would be negative, 0, 1 and -2, and
  // the fill would end before the short write at block 4, the fifth handed over.
  for (uint64_t freeBlocks : {UINT64_C(0x80000001), UINT64_C(0x100000001), UINT64_C(0x100000002),
                              UINT64_MAX}) {
    SCOPED_TRACE(freeBlocks);
    TestFileOps stopping;
    stopping.shortWriteAt = 4;
    RunFillPass(*log, target, stopping, 16, freeBlocks, 1);
    EXPECT_EQ(stopping.blocks.size(), 5u);
  }
}

TEST_F(FillPassTest, RefusedWriteOrFailedSyncIsRecordedOnceAndEndsTheFill) {
  // 10 free blocks mean 9 to write. A refused block is handed over but not accepted, so a short
  // write of block 3 gives 4 handed and entry 3, also when the sync fails afterwards. When only
  // the flush or the sync fails, the entry carries 9, the number written.
  static const struct {
    const char* name;
    int64_t shortWriteAt, throwAt;
    int flushErrno, fdatasyncErrno;
    size_t blocksHanded;
    const char* entry;
  } cases[] = {
      {"short write of the first block", 0, -1, 0, 0, 1, "NF test err: 0"},
      {"short write of block 3", 3, -1, 0, 0, 4, "NF test err: 3"},
      {"exception at block 2", -1, 2, 0, 0, 3, "NF test exception: 2"},
      {"write-back refused at the sync", -1, -1, 0, EIO, 9, "NF test err: 9"},
      {"flush refused", -1, -1, ENOSPC, 0, 9, "NF test err: 9"},
      {"short write, then the sync fails too", 3, -1, 0, EIO, 4, "NF test err: 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(settings, "");
    log = RunLog::Open(settings, ops);
    ASSERT_NE(log, nullptr);
    TestFileOps failing;
    failing.shortWriteAt = c.shortWriteAt;
    failing.throwAt = c.throwAt;
    failing.flushErrno = c.flushErrno;
    failing.fdatasyncErrno = c.fdatasyncErrno;
    RunFillPass(*log, target, failing, 64, 10, 1);
    EXPECT_EQ(failing.blocks.size(), c.blocksHanded);
    EXPECT_FALSE(Exists(target.scratchFile));
    EXPECT_EQ(SavedRun(), std::string("[RUN]\n0000 = ") + c.entry + "\n");
  }
}

TEST_F(FillPassTest, UnopenableScratchPathWritesAndRecordsNothing) {
  ASSERT_EQ(mkdir(target.scratchFile.c_str(), 0755), 0);
  // Opening a directory for appending fails with EISDIR, which does not count as the file system
  // refusing, so no entry is made. This file keeps the directory from being deleted by the
  // remove() that follows the failed open.
  WriteFile(target.scratchFile + "/keep", "k");
  RunFillPass(*log, target, ops, 64, 10, 1);
  EXPECT_TRUE(ops.blocks.empty());
  EXPECT_EQ(ReadFile(target.scratchFile + "/keep"), "k");
  EXPECT_EQ(SavedRun(), "");
}

TEST_F(FillPassTest, BlocksThatCannotBeAllocatedSkipTheFill) {
  // Zero and negative sizes are rejected up front; 2^62 is positive but too large to allocate.
  // Either way the fill returns before it opens the scratch file.
  for (int64_t blockSize : {INT64_C(0), INT64_C(-4096), INT64_C(1) << 62}) {
    SCOPED_TRACE(blockSize);
    RunFillPass(*log, target, ops, blockSize, 10, 1);
    EXPECT_TRUE(ops.blocks.empty());
    EXPECT_FALSE(Exists(target.scratchFile));
  }
  EXPECT_EQ(SavedRun(), "");
}

TEST_F(FillPassTest, PassDeletesLeftoverScratchBeforeMeasuring) {
  WriteFile(target.scratchFile, std::string(10000, 'z'));
  struct Watch : TestFileOps {
    std::string path;
    // Starts true so that the test also fails if StatFs is never called.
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
  RunPass(*log, target, watch, &passes);
  EXPECT_FALSE(watch.scratchAtStatFs);
  EXPECT_EQ(watch.blocks.size(), 2u);
  EXPECT_EQ(passes, 1);
  EXPECT_EQ(ReadFile(settings), "[RUN]\n000 = NF Test Times: 1\n");
}

TEST_F(FillPassTest, PassesWithFailingStatFsAreStillCountedAndSaved) {
  ops.statFsErrno = EIO;
  int64_t passes = 0;
  RunPass(*log, target, ops, &passes);
  RunPass(*log, target, ops, &passes);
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
  RunPass(*log, target, ops, &passes);
  ASSERT_EQ(ops.blocks.size(), 3u);
  EXPECT_EQ(ops.blocks[0].size(), static_cast<size_t>(fs.f_bsize));
  // The fill adds its failure entry before the pass entry is added, so the failure comes first.
  EXPECT_EQ(ReadFile(settings), "[RUN]\n0000 = NF test err: 2\n001 = NF Test Times: 1\n");
}

}  // namespace
