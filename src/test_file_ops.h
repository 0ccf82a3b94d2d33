// A FileOps for tests: forwards to the platform, records the block writes,
// and fails or fakes the calls a test asks it to.
#pragma once

#include <fcntl.h>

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

  // Stream writes, counted from 0: the write with this index accepts half
  // the block (shortWriteAt) or throws (throwAt); -1 for never.
  int64_t shortWriteAt = -1;
  int64_t throwAt = -1;
  std::vector<std::string> blocks;  // every block handed to the stream

  // open(2) with O_CREAT (the save's temporary file) fails with this errno.
  int createErrno = 0;
  // write(2) accepts this many bytes in all, then fails with ENOSPC; -1 for no limit.
  int64_t writeBudget = -1;
  int fsyncErrno = 0;
  int renameErrno = 0;
  int inPlaceOpens = 0;  // opens of an existing file for writing

  int StatFs(const char* path, struct statfs* out) override {
    if (statFsErrno != 0) return Fail(statFsErrno);
    if (!fakeStatFs) return SystemFileOps().StatFs(path, out);
    memset(out, 0, sizeof *out);
    out->f_bsize = fakeBlockSize;
    out->f_bfree = fakeFreeBlocks;
    return 0;
  }
  FILE* OpenStream(const char* path, const char* mode) override {
    return SystemFileOps().OpenStream(path, mode);
  }
  size_t WriteStream(const void* data, size_t size, FILE* stream) override {
    const int64_t index = static_cast<int64_t>(blocks.size());
    blocks.emplace_back(static_cast<const char*>(data), size);
    if (index == throwAt) throw std::runtime_error("injected");
    if (index == shortWriteAt) return SystemFileOps().WriteStream(data, size / 2, stream);
    return SystemFileOps().WriteStream(data, size, stream);
  }
  int Open(const char* path, int flags, mode_t mode) override {
    if ((flags & O_CREAT) != 0 && createErrno != 0) return Fail(createErrno);
    if ((flags & O_CREAT) == 0 && (flags & O_ACCMODE) == O_WRONLY) ++inPlaceOpens;
    return SystemFileOps().Open(path, flags, mode);
  }
  ssize_t Write(int fd, const void* data, size_t size) override {
    if (writeBudget == 0) return Fail(ENOSPC);
    if (writeBudget > 0 && static_cast<int64_t>(size) > writeBudget) size = writeBudget;
    const ssize_t n = SystemFileOps().Write(fd, data, size);
    if (writeBudget > 0 && n > 0) writeBudget -= n;
    return n;
  }
  int Fsync(int fd) override {
    if (fsyncErrno != 0) return Fail(fsyncErrno);
    return SystemFileOps().Fsync(fd);
  }
  int Rename(const char* from, const char* to) override {
    if (renameErrno != 0) return Fail(renameErrno);
    return SystemFileOps().Rename(from, to);
  }

 private:
  static int Fail(int error) {
    errno = error;
    return -1;
  }
};
