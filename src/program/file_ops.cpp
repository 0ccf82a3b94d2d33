/*
 * Forwards the FileOps calls to the platform through one stateless object that SystemFileOps hands
 * out. Results and errno reach the caller as the platform left them, which RunFillPass needs to
 * name the cause of a refusal.
 */
#include "file_ops.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <ctime>

namespace {

class SystemOps final : public FileOps {
 public:
  int StatFs(const char* path, struct statfs* out) override { return statfs(path, out); }
  FILE* OpenStream(const char* path, const char* mode) override { return fopen(path, mode); }
  size_t WriteStream(const void* data, size_t size, FILE* stream) override {
    // One-byte items make the result a byte count: a 4096-byte block cut off at 1000 returns 1000,
    // which RunFillPass sees as less than its size.
    return fwrite(data, 1, size, stream);
  }
  int SyncFileRange(int fd, off_t offset, off_t size, unsigned flags) override {
    return sync_file_range(fd, offset, size, flags);
  }
  int FlushStream(FILE* stream) override { return fflush(stream); }
  int Fdatasync(int fd) override { return fdatasync(fd); }
  ssize_t Pread(int fd, void* data, size_t size, off_t offset) override {
    return pread(fd, data, size, offset);
  }

  void Sleep(unsigned seconds) override {
    struct timespec left = {static_cast<time_t>(seconds), 0};
    // nanosleep stores the unslept rest in `left`, so 60 s interrupted after 20 s goes on for 40
    // s. Errors other than EINTR end the loop.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
  }

  double MonotonicSeconds() override {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    // 2 s and 500000000 ns give 2.5; only differences between two readings mean anything.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
  }

  int OpenFile(const char* path, int flags, mode_t mode) override { return open(path, flags, mode); }
  ssize_t Write(int fd, const void* data, size_t size) override { return write(fd, data, size); }
  int Fsync(int fd) override { return fsync(fd); }
  int Rename(const char* from, const char* to) override { return rename(from, to); }
  int Fchown(int fd, uid_t owner, gid_t group) override { return fchown(fd, owner, group); }
  int Fchmod(int fd, mode_t mode) override { return fchmod(fd, mode); }
  int SetXattr(int fd, const char* name, const void* value, size_t size) override {
    // Flags of 0 create the attribute or replace an existing one.
    return fsetxattr(fd, name, value, size, 0);
  }
  int Fallocate(int fd, int mode, off_t offset, off_t length) override {
    return fallocate(fd, mode, offset, length);
  }
  int Ftruncate(int fd, off_t length) override { return ftruncate(fd, length); }
};

}  // namespace

FileOps& SystemFileOps() {
  // Built on the first call and kept until exit, so callers may hold the reference.
  static SystemOps ops;
  return ops;
}
