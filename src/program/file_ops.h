// The operating-system calls of a pass and of the settings save, behind one
// narrow interface so that a test can make each of them fail on its own.
// Each keeps the return convention of the call it is named after; every
// other call (close, remove, stat, read, ...) goes to the platform directly.
#pragma once

#include <sys/types.h>
#include <sys/vfs.h>

#include <cstddef>
#include <cstdio>

class FileOps {
 public:
  virtual ~FileOps() = default;

  // The fill: statfs(2), fopen(3), fwrite(3) of `size` one-byte items,
  // sync_file_range(2) (the write-behind), fflush(3) and fdatasync(2); the
  // read-back: pread(2).
  virtual int StatFs(const char* path, struct statfs* out) = 0;
  virtual FILE* OpenStream(const char* path, const char* mode) = 0;
  virtual size_t WriteStream(const void* data, size_t size, FILE* stream) = 0;
  virtual int SyncFileRange(int fd, off_t offset, off_t size, unsigned flags) = 0;
  virtual int FlushStream(FILE* stream) = 0;
  virtual int Fdatasync(int fd) = 0;
  virtual ssize_t Pread(int fd, void* data, size_t size, off_t offset) = 0;

  // The pause between passes that write nothing: sleeps `seconds`, however
  // often a signal interrupts it.
  virtual void Sleep(unsigned seconds) = 0;
  // The monotonic clock (CLOCK_MONOTONIC), in seconds: what a pass's
  // figures and the kernel log's pace are measured with.
  virtual double MonotonicSeconds() = 0;

  // The save: open(2), write(2), fsync(2) (of a file or a directory),
  // rename(2), fchown(2), fchmod(2), fsetxattr(2), fallocate(2), ftruncate(2).
  virtual int OpenFile(const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t Write(int fd, const void* data, size_t size) = 0;
  virtual int Fsync(int fd) = 0;
  virtual int Rename(const char* from, const char* to) = 0;
  virtual int Fchown(int fd, uid_t owner, gid_t group) = 0;
  virtual int Fchmod(int fd, mode_t mode) = 0;
  virtual int SetXattr(int fd, const char* name, const void* value, size_t size) = 0;
  virtual int Fallocate(int fd, int mode, off_t offset, off_t length) = 0;
  virtual int Ftruncate(int fd, off_t length) = 0;
};

// The platform's own calls, unchanged.
FileOps& SystemFileOps();
