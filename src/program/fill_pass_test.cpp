#include "fill_pass.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <syslog.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "test_dir.h"
#include "test_file_ops.h"

namespace {

class FillPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings = dir.Path("qzAppSU.ini");
    target = {dir.path(), dir.Path("testNF.tmp")};
    FreshLog();
  }

  // An empty settings file and a log opened on it, for the next case of a table.
  void FreshLog() {
    WriteFile(settings, "");
    log = RunLog::Open(settings, ops);
    ASSERT_NE(log, nullptr);
  }

  // The settings file as the log saves it.
  std::string SavedRun() {
    EXPECT_TRUE(log->Save());
    return ReadFile(settings);
  }

  TestDir dir;
  TestFileOps ops;
  KernelLog silent;
  std::string settings;
  FillTarget target;
  std::unique_ptr<RunLog> log;
};

TEST_F(FillPassTest, WritesOneBlockLessThanFreeEachDistinctThenSyncs) {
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
  EXPECT_EQ(peek.bytesRead, 3 * 256) << "the read-back did not read the blocks where they were appended";
  EXPECT_EQ(SavedRun(), "");
}

// The end-to-end tests place injected write(2) failures on known blocks by
// this: the fill's stream is unbuffered, so block j is the fill's write(2)
// number j + 1, and it is in the file when its fwrite returns.
TEST_F(FillPassTest, EveryBlockReachesTheFileInItsOwnFwrite) {
  struct SizeAfterEachWrite : TestFileOps {
    std::vector<off_t> sizes;
    size_t WriteStream(const void* data, size_t size, FILE* stream) override {
      const size_t n = TestFileOps::WriteStream(data, size, stream);
      struct stat st;
      sizes.push_back(fstat(fileno(stream), &st) == 0 ? st.st_size : -1);
      return n;
    }
  } ops;
  const int64_t size = 512;
  RunFillPass(*log, target, ops, size, 9, 1);
  ASSERT_EQ(ops.sizes.size(), 8u);
  for (size_t j = 0; j < ops.sizes.size(); ++j) {
    EXPECT_EQ(ops.sizes[j], static_cast<off_t>((j + 1) * size)) << "after block " << j;
  }
}

TEST_F(FillPassTest, BlockCountIsNotCutToThirtyTwoBits) {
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
    ASSERT_NO_FATAL_FAILURE(FreshLog());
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
  WriteFile(target.scratchFile + "/keep", "k");
  RunFillPass(*log, target, ops, 64, 10, 1);
  EXPECT_TRUE(ops.blocks.empty());
  EXPECT_EQ(ReadFile(target.scratchFile + "/keep"), "k");
  EXPECT_EQ(SavedRun(), "");
}

TEST_F(FillPassTest, BlocksThatCannotBeAllocatedSkipTheFill) {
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
  PassLoop loop;
  RunPass(*log, target, watch, silent, &loop);
  EXPECT_FALSE(watch.scratchAtStatFs);
  EXPECT_EQ(watch.blocks.size(), 2u);
  EXPECT_EQ(loop.passCounter, 1);
  EXPECT_EQ(ReadFile(settings), "[RUN]\n000 = NF Test Times: 1\n");
}

TEST_F(FillPassTest, PassesWithFailingStatFsAreStillCountedAndSaved) {
  ops.statFsErrno = EIO;
  PassLoop loop;
  RunPass(*log, target, ops, silent, &loop);
  RunPass(*log, target, ops, silent, &loop);
  EXPECT_TRUE(ops.blocks.empty());
  EXPECT_EQ(ReadFile(settings), "[RUN]\n000 = NF Test Times: 1\n001 = NF Test Times: 2\n");
}

TEST_F(FillPassTest, PassFillsTheFileSystemItMeasures) {
  // A real statfs of the test directory's file system: a large fill is cut
  // short by the fake after a few blocks, but the block size is the real one.
  struct statfs fs;
  ASSERT_EQ(statfs(dir.path().c_str(), &fs), 0);
  ops.shortWriteAt = 2;
  PassLoop loop;
  RunPass(*log, target, ops, silent, &loop);
  ASSERT_EQ(ops.blocks.size(), 3u);
  EXPECT_EQ(ops.blocks[0].size(), static_cast<size_t>(fs.f_bsize));
  EXPECT_EQ(ReadFile(settings), "[RUN]\n0000 = NF test err: 2\n001 = NF Test Times: 1\n");
}

// Every block is read back and compared, and the first one wrong is named:
// after a refused write, the blocks before it (and the refused write only
// where they are whole); after a failed sync, nothing.
TEST_F(FillPassTest, ReadBackNamesTheFirstBlockTheMediumGetsWrong) {
  static const struct {
    const char* name;
    int64_t blockSize;
    uint64_t freeBlocks;
    int64_t flipByteAt, readErrorAt, readEndAt;
    int readErrno;
    int64_t shortWriteAt;
    int fdatasyncErrno;
    const char* entry;  // nullptr: none
    const char* cause;
  } cases[] = {
      {"all blocks read back", 64, 10, -1, -1, -1, 0, -1, 0, nullptr, ""},
      {"a flipped byte in block 0", 64, 10, 5, -1, -1, 0, -1, 0, "NF test read err: 0", "data differs"},
      {"the last byte of block 6", 64, 10, 6 * 64 + 63, -1, -1, 0, -1, 0, "NF test read err: 6", "data differs"},
      {"EIO in block 4", 64, 10, -1, 4 * 64 + 10, -1, EIO, -1, 0, "NF test read err: 4", strerror(EIO)},
      {"EBADMSG in the last block", 64, 10, -1, 8 * 64, -1, EBADMSG, -1, 0, "NF test read err: 8",
       strerror(EBADMSG)},
      {"EIO in the second read chunk", 4096, 301, -1, 270 * 4096 + 1, -1, EIO, -1, 0, "NF test read err: 270",
       strerror(EIO)},
      {"a flip in the second read chunk", 4096, 301, 299 * 4096, -1, -1, 0, -1, 0, "NF test read err: 299",
       "data differs"},
      {"the file ends inside block 3", 64, 10, -1, -1, 3 * 64 + 20, 0, -1, 0, "NF test read err: 3", "end of file"},
      {"the file holds nothing", 64, 10, -1, -1, 0, 0, -1, 0, "NF test read err: 0", "end of file"},
      {"a refused write, the blocks before it whole", 64, 10, -1, -1, -1, 0, 3, 0, "NF test err: 3", ""},
      {"a refused write, a block before it lost", 64, 10, 64, -1, -1, 0, 3, 0, "NF test read err: 1",
       "data differs; the write of block 3 was refused"},
      {"a failed sync is not read back", 64, 10, 64, -1, -1, 0, -1, EIO, "NF test err: 9", strerror(EIO)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(FreshLog());
    TestFileOps medium;
    medium.flipByteAt = c.flipByteAt;
    medium.readErrorAt = c.readErrorAt;
    medium.readErrno = c.readErrno;
    medium.readEndAt = c.readEndAt;
    medium.shortWriteAt = c.shortWriteAt;
    medium.fdatasyncErrno = c.fdatasyncErrno;
    const FillOutcome outcome = RunFillPass(*log, target, medium, c.blockSize, c.freeBlocks, 7);
    EXPECT_FALSE(Exists(target.scratchFile));
    if (c.fdatasyncErrno != 0) {
      EXPECT_EQ(medium.bytesRead, 0);
    } else if (c.shortWriteAt >= 0) {
      EXPECT_EQ(medium.bytesRead, c.shortWriteAt * c.blockSize) << "the file's blocks before the refusal";
    }
    if (c.entry == nullptr) {
      EXPECT_EQ(medium.bytesRead, c.blockSize * static_cast<int64_t>(c.freeBlocks - 1));
      EXPECT_EQ(outcome.entry, "");
      EXPECT_EQ(SavedRun(), "");
    } else {
      EXPECT_EQ(outcome.entry, c.entry);
      EXPECT_EQ(outcome.cause, c.cause);
      EXPECT_EQ(SavedRun(), std::string("[RUN]\n0000 = ") + c.entry + "\n");
    }
  }
}

// Where the file system takes O_DIRECT the blocks are read through it; a
// device that refuses a direct read's alignment (EINVAL) has them read
// through the page cache instead, while any other error is the medium's.
TEST_F(FillPassTest, DirectReadsRefusedAsMisalignedAreReadThroughThePageCache) {
  const int probe = open(dir.Path("probe").c_str(), O_RDWR | O_CREAT | O_DIRECT, 0600);
  if (probe < 0) GTEST_SKIP() << "the test directory's file system has no O_DIRECT";
  close(probe);
  static const struct {
    int directReadErrno;
    const char* entry;  // nullptr: none
  } cases[] = {{0, nullptr}, {EINVAL, nullptr}, {EIO, "NF test read err: 0"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directReadErrno);
    ASSERT_NO_FATAL_FAILURE(FreshLog());
    TestFileOps medium;
    medium.directReadErrno = c.directReadErrno;
    const FillOutcome outcome = RunFillPass(*log, target, medium, 4096, 301, 1);
    EXPECT_EQ(outcome.entry, c.entry == nullptr ? "" : c.entry);
    if (c.entry == nullptr) {
      EXPECT_EQ(medium.bytesRead, 300 * 4096);
      EXPECT_EQ(medium.directBytesRead, c.directReadErrno == 0 ? 300 * 4096 : 0);
    }
  }
}

// The file system refusing the scratch file is a refused write of block 0;
// a path blocked by something else records nothing, as before.
TEST_F(FillPassTest, OpenRefusedByTheFileSystemIsARefusedWriteOfBlockZero) {
  static const struct {
    int error;
    bool recorded;
  } cases[] = {{EROFS, true},  {EIO, true},     {ENOSPC, true},  {EDQUOT, true}, {EBADMSG, true},
               {EUCLEAN, true}, {EISDIR, false}, {EACCES, false}, {EPERM, false}, {ENOTDIR, false},
               {ELOOP, false},  {ENAMETOOLONG, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(strerror(c.error));
    ASSERT_NO_FATAL_FAILURE(FreshLog());
    TestFileOps refusing;
    refusing.openStreamErrno = c.error;
    const FillOutcome outcome = RunFillPass(*log, target, refusing, 64, 10, 1);
    EXPECT_TRUE(refusing.blocks.empty());
    EXPECT_EQ(outcome.blocksWritten, 0);
    EXPECT_EQ(SavedRun(), c.recorded ? "[RUN]\n0000 = NF test err: 0\n" : "");
    EXPECT_EQ(outcome.cause, c.recorded ? strerror(c.error) : "");
  }
}

// A pass that writes no block is followed by a pause that doubles up to a
// minute; one that writes a block is followed by none, and resets it.
TEST_F(FillPassTest, PassesThatWriteNothingArePaced) {
  PassLoop loop;
  ops.statFsErrno = EIO;
  for (int i = 0; i < 9; ++i) RunPass(*log, target, ops, silent, &loop);
  EXPECT_EQ(ops.sleeps, (std::vector<unsigned>{1, 2, 4, 8, 16, 32, 60, 60, 60}));

  // A window is kWriteBehindBytes: 1024 blocks of 4 KiB.
  static const struct {
    const char* name;
    uint64_t freeBlocks;
    int openStreamErrno;
    int64_t shortWriteAt;
    int fdatasyncErrno;
    int64_t writeBackFailAt;
    bool paused;
  } cases[] = {
      {"no free block", 1, 0, -1, 0, -1, true},
      {"the open refused", 10, EROFS, -1, 0, -1, true},
      {"a directory at the scratch path", 10, EISDIR, -1, 0, -1, true},
      {"block 0 refused", 10, 0, 0, 0, -1, true},
      {"block 1 refused", 10, 0, 1, 0, -1, false},
      {"the sync refused after writing", 10, 0, -1, EIO, -1, false},
      {"the first window's write-back refused", 2100, 0, -1, 0, 100, true},
      {"the second window's write-back refused", 2100, 0, -1, 0, 1024 * 4096 + 100, false},
      {"a clean fill", 10, 0, -1, 0, -1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TestFileOps pass;
    pass.fakeStatFs = true;
    pass.fakeBlockSize = 4096;
    pass.fakeFreeBlocks = c.freeBlocks;
    pass.writeBackFailAt = c.writeBackFailAt;
    pass.openStreamErrno = c.openStreamErrno;
    pass.shortWriteAt = c.shortWriteAt;
    pass.fdatasyncErrno = c.fdatasyncErrno;
    PassLoop paced;
    paced.pauseSeconds = 8;
    RunPass(*log, target, pass, silent, &paced);
    EXPECT_EQ(pass.sleeps, c.paused ? std::vector<unsigned>{8} : std::vector<unsigned>{});
    EXPECT_EQ(paced.pauseSeconds, c.paused ? 16u : 1u);
  }
}

// The fill keeps at most two windows dirty: each window's write-back is
// started once it is written, and the one before it waited for. A
// write-back the medium refuses ends the fill at that window's first block;
// a file that takes no write-behind is filled without it.
TEST_F(FillPassTest, WriteBehindBoundsTheDirtyBlocksAndARefusedWriteBackEndsTheFill) {
  const int64_t size = 4096;
  const int64_t window = kWriteBehindBytes / size;
  static const struct {
    const char* name;
    int syncRangeErrno;
    int64_t writeBackFailAt;  // byte of the file
    size_t blocksHanded;
    const char* entry;  // nullptr: none
  } cases[] = {
      {"every window written back", 0, -1, 5 * 1024 + 9, nullptr},
      {"window 1 refused", 0, 1 * window * size + 100, 3 * window, "NF test err: 1024"},
      {"window 0 refused", 0, 10, 2 * window, "NF test err: 0"},
      {"no write-behind here", EINVAL, -1, 5 * 1024 + 9, nullptr},
      {"no write-behind on the call itself", ENOSYS, -1, 5 * 1024 + 9, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(FreshLog());
    TestFileOps medium;
    medium.syncRangeErrno = c.syncRangeErrno;
    medium.writeBackFailAt = c.writeBackFailAt;
    const FillOutcome outcome = RunFillPass(*log, target, medium, size, 5 * 1024 + 10, 1);
    EXPECT_EQ(medium.blocks.size(), c.blocksHanded);
    EXPECT_EQ(medium.fdatasyncs, 1) << "the final sync stays";
    EXPECT_EQ(outcome.entry, c.entry == nullptr ? "" : c.entry);
    EXPECT_EQ(outcome.cause, c.entry == nullptr ? "" : strerror(EIO));
    if (c.syncRangeErrno != 0) {
      EXPECT_EQ(medium.syncRanges.size(), 1u) << "tried once, then left alone";
      continue;
    }
    EXPECT_LE(medium.mostUnwaitedBytes, 2 * window * size + size);
    if (c.entry == nullptr) {
      EXPECT_EQ(medium.bytesRead, (5 * 1024 + 9) * size);
      ASSERT_EQ(medium.syncRanges.size(), 5u + 4u);  // each of 5 windows started, 4 waited for
      EXPECT_EQ(medium.syncRanges[0].offset, 0);
      EXPECT_EQ(medium.syncRanges[0].size, window * size);
      EXPECT_EQ(medium.syncRanges[0].flags, static_cast<unsigned>(SYNC_FILE_RANGE_WRITE));
      EXPECT_EQ(medium.syncRanges[2].offset, 0) << "window 0 waited for once window 1 is written";
      EXPECT_NE(medium.syncRanges[2].flags & SYNC_FILE_RANGE_WAIT_AFTER, 0u);
    } else {
      EXPECT_EQ(medium.bytesRead, 0) << "a refused write-back is not read back";
    }
  }
}

// The read-back counts every bad block, and names the first.
TEST_F(FillPassTest, ReadBackCountsEveryBadBlock) {
  const int64_t size = 4096;
  struct Bad : TestFileOps {
    // Blocks [from, to) of the file read back wrong, or fail with EIO.
    int64_t from = 0, to = 0;
    bool fail = false;
    ssize_t Pread(int fd, void* data, size_t n, off_t offset) override {
      const int64_t first = offset / 4096, end = (offset + static_cast<int64_t>(n)) / 4096;
      if (fail && first < to && end > from) {
        errno = EIO;
        return -1;
      }
      const ssize_t got = TestFileOps::Pread(fd, data, n, offset);
      for (int64_t b = std::max(first, from); b < std::min(end, to); ++b) {
        static_cast<unsigned char*>(data)[(b - first) * 4096 + 7] ^= 1;
      }
      return got;
    }
  };
  static const struct {
    const char* name;
    int64_t from, to;
    bool fail;
    int64_t readEndAt;
    int64_t bad;
    const char* entry;
    const char* cause;
  } cases[] = {
      {"none", 0, 0, false, -1, 0, "", ""},
      {"one block", 300, 301, false, -1, 1, "NF test read err: 300", "data differs"},
      {"a run across two chunks", 250, 270, false, -1, 20, "NF test read err: 250", "data differs"},
      {"every block", 0, 600, false, -1, 600, "NF test read err: 0", "data differs"},
      {"a run that cannot be read", 100, 105, true, -1, 5, "NF test read err: 100", strerror(EIO)},
      {"the last 100 missing", 0, 0, false, 500 * 4096, 100, "NF test read err: 500", "end of file"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(FreshLog());
    Bad medium;
    medium.from = c.from;
    medium.to = c.to;
    medium.fail = c.fail;
    medium.readEndAt = c.readEndAt;
    const FillOutcome outcome = RunFillPass(*log, target, medium, size, 601, 3);
    EXPECT_EQ(outcome.badBlocks, c.bad);
    EXPECT_EQ(outcome.entry, c.entry);
    EXPECT_EQ(outcome.cause, c.cause);
  }
}

// A pass that cannot write (its open refused) makes no blocks: the open
// comes first, so its entry is recorded even where no pool could be made.
TEST_F(FillPassTest, RefusedOpenMakesNoBlocks) {
  TestFileOps refusing;
  refusing.openStreamErrno = EROFS;
  const FillOutcome outcome = RunFillPass(*log, target, refusing, INT64_C(1) << 62, 10, 1);
  EXPECT_EQ(outcome.entry, "NF test err: 0");
}

// The pass's figures: the write time from the open to the end of the sync,
// the read-back's time, and its line after the save; the fill's usual end
// (ENOSPC within the last 5% of the blocks, or within that and what ext4
// keeps back from every writer) gets no line of its own, any other refused
// write a line at err.
TEST_F(FillPassTest, PassLineHasTheFiguresAndTheUsualEndNeedsNoLine) {
  const long kExt = 0xEF53;
  static const struct {
    const char* name;
    int64_t shortWriteAt;
    int shortWriteErrno;
    long type;
    uint64_t totalBlocks;
    const char* failureLine;  // nullptr: none
    const char* figures;
  } cases[] = {
      {"a clean pass", -1, 0, 0, 0, nullptr, "99 blocks of 512 bytes written in 2.0 s, read back in 0.8 s, 0 bad"},
      {"ENOSPC at block 95 of 99, 4 short", 95, ENOSPC, 0, 0, nullptr,
       "95 blocks of 512 bytes written in 2.0 s, read back in 0.8 s, 0 bad"},
      {"ENOSPC at block 94, 5 short", 94, ENOSPC, 0, 0, "<3>nftest: pass 1: NF test err: 94 (No space left on device)",
       "94 blocks of 512 bytes written in 2.0 s, read back in 0.8 s, 0 bad"},
      // A small ext4 of 1000 blocks keeps 20 back: 4 + 20 may stay unwritten.
      {"ext4, ENOSPC 24 short", 75, ENOSPC, kExt, 1000, nullptr,
       "75 blocks of 512 bytes written in 2.0 s, read back in 0.8 s, 0 bad"},
      {"ext4, ENOSPC 25 short", 74, ENOSPC, kExt, 1000,
       "<3>nftest: pass 1: NF test err: 74 (No space left on device)",
       "74 blocks of 512 bytes written in 2.0 s, read back in 0.8 s, 0 bad"},
      {"another file system, ENOSPC 24 short", 75, ENOSPC, 0x58465342, 1000,
       "<3>nftest: pass 1: NF test err: 75 (No space left on device)",
       "75 blocks of 512 bytes written in 2.0 s, read back in 0.8 s, 0 bad"},
      {"EIO at the end", 98, EIO, kExt, 1000, "<3>nftest: pass 1: NF test err: 98 (Input/output error)",
       "98 blocks of 512 bytes written in 2.0 s, read back in 0.8 s, 0 bad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_NO_FATAL_FAILURE(FreshLog());
    const std::string kmsg = dir.Path("kmsg");
    WriteFile(kmsg, "");
    KernelLog kernelLog(open(kmsg.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    TestFileOps pass;
    pass.fakeStatFs = true;
    pass.fakeBlockSize = 512;
    pass.fakeFreeBlocks = 100;
    pass.fakeType = c.type;
    pass.fakeTotalBlocks = c.totalBlocks;
    pass.shortWriteAt = c.shortWriteAt;
    pass.shortWriteErrno = c.shortWriteErrno;
    pass.fdatasyncTakes = 2.0;
    pass.preadTakes = 0.8;  // one read of the whole file
    PassLoop loop;
    RunPass(*log, target, pass, kernelLog, &loop);
    const std::string saved = ReadFile(settings);
    const std::string run = saved.substr(saved.find('\n') + 1);  // the lines after [RUN]
    char crc[9];
    snprintf(crc, sizeof crc, "%08lx", crc32(0, reinterpret_cast<const Bytef*>(run.data()), run.size()));
    EXPECT_EQ(ReadFile(kmsg), (c.failureLine == nullptr ? "" : std::string(c.failureLine) + "\n") +
                                  "<6>nftest: pass 1 saved: " + c.figures + "; run log crc " + crc + "\n");
  }
}

// A pass line carries what the medium reports of its wear after the pass;
// a pass that wrote nothing reads none.
TEST_F(FillPassTest, PassLineCarriesTheMediumsWearButNotOfAPassThatWroteNothing) {
  Medium medium;
  medium.cardDir = dir.path();
  medium.thermal = dir.Path("temp");
  WriteFile(dir.Path("life_time"), "0x02 0x03\n");
  WriteFile(dir.Path("pre_eol_info"), "0x01\n");
  WriteFile(medium.thermal, "41500\n");
  const std::string kmsg = dir.Path("kmsg");
  WriteFile(kmsg, "");
  KernelLog kernelLog(open(kmsg.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  PassLoop loop;
  loop.medium = &medium;
  TestFileOps pass;
  pass.fakeStatFs = true;
  pass.fakeBlockSize = 64;
  pass.fakeFreeBlocks = 10;
  RunPass(*log, target, pass, kernelLog, &loop);
  pass.fakeFreeBlocks = 1;  // a full root: nothing written
  pass.clock += 20;
  RunPass(*log, target, pass, kernelLog, &loop);
  const std::string lines = ReadFile(kmsg);
  const size_t second = lines.find('\n') + 1;
  EXPECT_NE(lines.find("; run log crc "), std::string::npos) << lines;
  EXPECT_EQ(lines.substr(lines.find(" crc ") + 13, second - lines.find(" crc ") - 13),
            "; life time 0x02 0x03; pre-eol 0x01; temp 41.5 C\n")
      << lines;
  ASSERT_NE(lines.find("pass 2 saved: 0 blocks", second), std::string::npos) << lines;
  EXPECT_EQ(lines.find("; life", second), std::string::npos) << lines;
}

// ext4 keeps back the lesser of 2% of its blocks and 4096; nothing else does.
TEST(KeptBackBlocksTest, TheLesserOfTwoPercentAnd4096OnExt4Only) {
  static const struct {
    long type;
    uint64_t blocks;
    int64_t keptBack;
  } cases[] = {{0xEF53, 71424, 1428}, {0xEF53, 204800, 4096}, {0xEF53, 1000000000, 4096}, {0xEF53, 49, 0},
               {0x58465342, 71424, 0}, {0x01021994, 71424, 0}};
  for (const auto& c : cases) {
    struct statfs fs;
    memset(&fs, 0, sizeof fs);
    fs.f_type = c.type;
    fs.f_blocks = c.blocks;
    EXPECT_EQ(KeptBackBlocks(fs), c.keptBack) << std::hex << c.type << std::dec << " " << c.blocks;
  }
}

// The kernel log's lines with each pass's figures cut to the words before them.
std::string Abridged(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    const size_t figures = line.find(" saved: ");
    if (figures != std::string::npos) line.resize(figures + 6);
    out += line + "\n";
    at = end + 1;
  }
  return out;
}

// The kernel log gets every failure entry with its pass and cause, one line
// when saves start failing, one when they work again, and after every save
// the pass's line, here one a pass, as the passes are 10 s apart.
TEST_F(FillPassTest, KernelLogHoldsFailuresAndTheSavesThatFail) {
  const std::string kmsg = dir.Path("kmsg");
  WriteFile(kmsg, "");
  KernelLog kernelLog(open(kmsg.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  PassLoop loop;
  TestFileOps pass;
  pass.fakeStatFs = true;
  pass.fakeBlockSize = 64;
  pass.fakeFreeBlocks = 10;

  RunPass(*log, target, pass, kernelLog, &loop);  // clean
  pass.openStreamErrno = EROFS;
  ops.openTargetErrno = EROFS;  // the log saves through the fixture's ops
  pass.clock += 10;
  RunPass(*log, target, pass, kernelLog, &loop);
  pass.clock += 10;
  RunPass(*log, target, pass, kernelLog, &loop);  // still failing: the save's line once
  pass.openStreamErrno = 0;
  ops.openTargetErrno = 0;
  pass.flipByteAt = 2 * 64 + 1;
  pass.clock += 10;
  RunPass(*log, target, pass, kernelLog, &loop);
  pass.flipByteAt = -1;
  pass.throwAt = pass.blocks.size() + 5;
  pass.clock += 10;
  RunPass(*log, target, pass, kernelLog, &loop);

  const std::string path = log->settingsPath();
  EXPECT_EQ(Abridged(ReadFile(kmsg)), "<6>nftest: pass 1 saved\n"
                                      "<3>nftest: pass 2: NF test err: 0 (Read-only file system)\n"
                                      "<3>nftest: the run log cannot be saved to " + path +
                                          " (Read-only file system); 2 entries wait in memory\n"
                                          "<6>nftest: pass 2 not saved\n"
                                          "<3>nftest: pass 3: NF test err: 0 (Read-only file system)\n"
                                          "<6>nftest: pass 3 not saved\n"
                                          "<3>nftest: pass 4: NF test read err: 2 (data differs)\n"
                                          "<5>nftest: the run log is saved again to " + path + "\n"
                                          "<6>nftest: pass 4 saved\n"
                                          "<3>nftest: pass 5: NF test exception: 5\n"
                                          "<6>nftest: pass 5 saved\n");
  EXPECT_EQ(ReadFile(settings),
            "[RUN]\n000 = NF Test Times: 1\n0001 = NF test err: 0\n002 = NF Test Times: 2\n"
            "0003 = NF test err: 0\n004 = NF Test Times: 3\n0005 = NF test read err: 2\n"
            "006 = NF Test Times: 4\n0007 = NF test exception: 5\n008 = NF Test Times: 5\n");
}

TEST(KernelLogTest, WritesOnlyToACharacterDevice) {
  TestDir dir;
  const std::string file = dir.Path("kmsg");
  WriteFile(file, "");
  for (const std::string& path : {file, dir.Path("missing"), dir.path()}) {
    SCOPED_TRACE(path);
    KernelLog kernelLog = KernelLog::OpenDevice(path.c_str());
    kernelLog.Write(LOG_ERR, "%s", "x");
  }
  EXPECT_EQ(ReadFile(file), "");
  EXPECT_FALSE(Exists(dir.Path("missing")));
}

TEST(KernelLogTest, CutsALongLineButEndsIt) {
  TestDir dir;
  const std::string file = dir.Path("kmsg");
  WriteFile(file, "");
  {
    KernelLog kernelLog(open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    kernelLog.Write(LOG_INFO, "%s", std::string(2000, 'a').c_str());
  }
  const std::string line = ReadFile(file);
  EXPECT_EQ(line.substr(0, 13), "<6>nftest: aa");
  EXPECT_LE(line.size(), 512u);
  EXPECT_EQ(line.back(), '\n');
}

}  // namespace
