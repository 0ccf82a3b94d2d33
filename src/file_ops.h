// The operating-system calls of a pass and of the settings save, behind one
// narrow interface so that tests can make any of them fail. Every other call
// (close, remove, stat, fchmod, ...) goes to the platform directly.
#pragma once

#include <sys/types.h>
#include <sys/vfs.h>

#include <cstddef>
#include <cstdio>

class FileOps {
 public:
  virtual ~FileOps() = default;

  // statfs(2): 0 and *out filled, or -1 with errno set.
  virtual int StatFs(const char* path, struct statfs* out) = 0;
  // fopen(3): the stream, or nullptr with errno set.
  virtual FILE* OpenStream(const char* path, const char* mode) = 0;
  // fwrite(3) of `size` items of one byte each: the number of items written.
  virtual size_t WriteStream(const void* data, size_t size, FILE* stream) = 0;

  // open(2), write(2), fsync(2) and rename(2), with their return conventions.
  virtual int Open(const char* path, int flags, mode_t mode) = 0;
  virtual ssize_t Write(int fd, const void* data, size_t size) = 0;
  virtual int Fsync(int fd) = 0;
  virtual int Rename(const char* from, const char* to) = 0;
};

// The platform's own calls, unchanged.
FileOps& SystemFileOps();
