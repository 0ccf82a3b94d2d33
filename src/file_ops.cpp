/*
 * Forwards the FileOps calls to the C library functions and hands out a single stateless instance
 * of that implementation for all callers to share.
 */
#include "file_ops.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace {

class SystemOps final : public FileOps {
 public:
  int StatFs(const char* path, struct statfs* out) override { return statfs(path, out); }
  FILE* OpenStream(const char* path, const char* mode) override { return fopen(path, mode); }
  size_t WriteStream(const void* data, size_t size, FILE* stream) override {
    return fwrite(data, 1, size, stream);
  }
  int Open(const char* path, int flags, mode_t mode) override { return open(path, flags, mode); }
  ssize_t Write(int fd, const void* data, size_t size) override { return write(fd, data, size); }
  int Fsync(int fd) override { return fsync(fd); }
  int Rename(const char* from, const char* to) override { return rename(from, to); }
};

}  // namespace

FileOps& SystemFileOps() {
  // Built on the first call, so it is ready even when another file's static initialiser asks for
  // it.
  static SystemOps ops;
  return ops;
}
