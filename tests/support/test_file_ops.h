// A FileOps for tests: forwards to the platform, records the block writes,
// and fails or fakes each call on its own when a test asks it to.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "file_ops.h"

class TestFileOps : public FileOps {
 public:
  // statfs: fail with this errno, or (fakeStatFs) report these figures.
  int statFsErrno = 0;
  bool fakeStatFs = false;
  long fakeBlockSize = 0;
  uint64_t fakeFreeBlocks = 0;
  long fakeType = 0;            // f_type: 0xEF53 for ext2/3/4
  uint64_t fakeTotalBlocks = 0;  // f_blocks

  // Stream writes, counted from 0: the write with this index accepts half
  // the block (shortWriteAt, with errno shortWriteErrno where that is not
  // 0) or throws (throwAt); -1 for never.
  int64_t shortWriteAt = -1;
  int shortWriteErrno = 0;
  int64_t throwAt = -1;
  std::vector<std::string> blocks;  // every block handed to the stream
  // sync_file_range(2): every call fails with syncRangeErrno where it is
  // not 0; a call that waits for a range covering byte writeBackFailAt of
  // the file fails with writeBackErrno (the medium refused that window's
  // write-back). Every call, and the most bytes ever written past the end of
  // the last range waited for (what was left dirty).
  int syncRangeErrno = 0;
  int64_t writeBackFailAt = -1;
  int writeBackErrno = EIO;
  struct SyncRange {
    off_t offset, size;
    unsigned flags;
  };
  std::vector<SyncRange> syncRanges;
  int64_t mostUnwaitedBytes = 0;
  int flushErrno = 0;
  int fdatasyncErrno = 0;
  int fdatasyncs = 0;
  int openStreamErrno = 0;  // fopen(3) of the scratch file fails with it

  // The read-back, by offset in the file read: the byte at flipByteAt reads
  // back inverted; a read that covers readErrorAt fails with readErrno; the
  // file seems to end at readEndAt. -1 for never.
  int64_t flipByteAt = -1;
  int64_t readErrorAt = -1;
  int readErrno = EIO;
  int64_t readEndAt = -1;
  int64_t bytesRead = 0;
  // Reads through a descriptor opened O_DIRECT: fail with this errno where
  // it is not 0; the bytes they read.
  int directReadErrno = 0;
  int64_t directBytesRead = 0;

  std::vector<unsigned> sleeps;  // every pause, in seconds; none is slept
  // The monotonic clock: set by the test; a sync and each read move it on.
  double clock = 0;
  double fdatasyncTakes = 0;
  double preadTakes = 0;

  // The save's calls, each failing with its errno where that is not 0.
  int createErrno = 0;      // open(2) with O_CREAT: the copy
  int openTargetErrno = 0;  // open(2) for writing without O_CREAT: the target itself
  int64_t writeBudget = -1; // write(2) accepts this many bytes in all, then ENOSPC; -1: no limit
  int fsyncErrno = 0;       // fsync(2) of a file
  int dirFsyncErrno = 0;    // fsync(2) of a directory
  int renameErrno = 0;
  int fchownErrno = 0;
  int fchmodErrno = 0;
  int setXattrErrno = 0;
  int fallocateErrno = 0;
  int ftruncateErrno = 0;

  int StatFs(const char* path, struct statfs* out) override {
    if (statFsErrno != 0) return Fail(statFsErrno);
    if (!fakeStatFs) return SystemFileOps().StatFs(path, out);
    memset(out, 0, sizeof *out);
    out->f_bsize = fakeBlockSize;
    out->f_bfree = fakeFreeBlocks;
    out->f_type = fakeType;
    out->f_blocks = fakeTotalBlocks;
    return 0;
  }
  FILE* OpenStream(const char* path, const char* mode) override {
    if (openStreamErrno != 0) {
      errno = openStreamErrno;
      return nullptr;
    }
    return SystemFileOps().OpenStream(path, mode);
  }
  size_t WriteStream(const void* data, size_t size, FILE* stream) override {
    const int64_t index = writes++;
    blocks.emplace_back(static_cast<const char*>(data), size);
    if (index == throwAt) throw std::runtime_error("injected");
    const size_t n = SystemFileOps().WriteStream(data, index == shortWriteAt ? size / 2 : size, stream);
    struct stat st;
    if (fstat(fileno(stream), &st) == 0 && st.st_size - waitedUpTo > mostUnwaitedBytes) {
      mostUnwaitedBytes = st.st_size - waitedUpTo;
    }
    if (index == shortWriteAt && shortWriteErrno != 0) errno = shortWriteErrno;
    return n;
  }
  int SyncFileRange(int fd, off_t offset, off_t size, unsigned flags) override {
    syncRanges.push_back({offset, size, flags});
    if (syncRangeErrno != 0) return Fail(syncRangeErrno);
    if ((flags & SYNC_FILE_RANGE_WAIT_AFTER) != 0) {
      if (writeBackFailAt >= offset && writeBackFailAt < offset + size) return Fail(writeBackErrno);
      waitedUpTo = std::max<int64_t>(waitedUpTo, offset + size);
    }
    return SystemFileOps().SyncFileRange(fd, offset, size, flags);
  }
  int FlushStream(FILE* stream) override {
    if (flushErrno != 0) return Fail(flushErrno);
    return SystemFileOps().FlushStream(stream);
  }
  int Fdatasync(int fd) override {
    ++fdatasyncs;
    clock += fdatasyncTakes;
    if (fdatasyncErrno != 0) return Fail(fdatasyncErrno);
    return SystemFileOps().Fdatasync(fd);
  }
  ssize_t Pread(int fd, void* data, size_t size, off_t offset) override {
    clock += preadTakes;
    const bool direct = (fcntl(fd, F_GETFL) & O_DIRECT) != 0;
    if (direct && directReadErrno != 0) return Fail(directReadErrno);
    const int64_t start = offset, end = offset + static_cast<int64_t>(size);
    if (readErrorAt >= start && readErrorAt < end) return Fail(readErrno);
    if (readEndAt >= 0 && end > readEndAt) size = readEndAt > start ? static_cast<size_t>(readEndAt - start) : 0;
    const ssize_t n = SystemFileOps().Pread(fd, data, size, offset);
    if (n > 0) bytesRead += n;
    if (n > 0 && direct) directBytesRead += n;
    if (n > 0 && flipByteAt >= start && flipByteAt < start + n) {
      static_cast<unsigned char*>(data)[flipByteAt - start] ^= 0xFF;
    }
    return n;
  }
  void Sleep(unsigned seconds) override { sleeps.push_back(seconds); }
  double MonotonicSeconds() override { return clock; }

  int OpenFile(const char* path, int flags, mode_t mode) override {
    if ((flags & O_CREAT) != 0 && createErrno != 0) return Fail(createErrno);
    if ((flags & O_CREAT) == 0 && (flags & O_ACCMODE) == O_WRONLY && openTargetErrno != 0) {
      return Fail(openTargetErrno);
    }
    return SystemFileOps().OpenFile(path, flags, mode);
  }
  ssize_t Write(int fd, const void* data, size_t size) override {
    if (writeBudget == 0) return Fail(ENOSPC);
    if (writeBudget > 0 && static_cast<int64_t>(size) > writeBudget) size = writeBudget;
    const ssize_t n = SystemFileOps().Write(fd, data, size);
    if (writeBudget > 0 && n > 0) writeBudget -= n;
    return n;
  }
  int Fsync(int fd) override {
    struct stat st;
    const bool dir = fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    if (dir ? dirFsyncErrno != 0 : fsyncErrno != 0) return Fail(dir ? dirFsyncErrno : fsyncErrno);
    return SystemFileOps().Fsync(fd);
  }
  int Rename(const char* from, const char* to) override {
    if (renameErrno != 0) return Fail(renameErrno);
    return SystemFileOps().Rename(from, to);
  }
  int Fchown(int fd, uid_t owner, gid_t group) override {
    if (fchownErrno != 0) return Fail(fchownErrno);
    return SystemFileOps().Fchown(fd, owner, group);
  }
  int Fchmod(int fd, mode_t mode) override {
    if (fchmodErrno != 0) return Fail(fchmodErrno);
    return SystemFileOps().Fchmod(fd, mode);
  }
  int SetXattr(int fd, const char* name, const void* value, size_t size) override {
    if (setXattrErrno != 0) return Fail(setXattrErrno);
    return SystemFileOps().SetXattr(fd, name, value, size);
  }
  int Fallocate(int fd, int mode, off_t offset, off_t length) override {
    if (fallocateErrno != 0) return Fail(fallocateErrno);
    return SystemFileOps().Fallocate(fd, mode, offset, length);
  }
  int Ftruncate(int fd, off_t length) override {
    if (ftruncateErrno != 0) return Fail(ftruncateErrno);
    return SystemFileOps().Ftruncate(fd, length);
  }

 private:
  static int Fail(int error) {
    errno = error;
    return -1;
  }
  int64_t writes = 0;
  int64_t waitedUpTo = 0;
};
