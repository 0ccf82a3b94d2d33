/*
 * Sends short records to the kernel log through a descriptor owned by one object. OpenDevice
 * always yields a usable object; without a character device it holds -1, which makes Write and the
 * destructor do nothing.
 */
#include "kernel_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>

#include "fixed_names.h"

namespace {

// The kernel takes records of up to 1 KiB from /dev/kmsg.
constexpr size_t kLineSize = 512;

}  // namespace

KernelLog KernelLog::OpenDevice(const char* path) {
  const int fd = open(path, O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return KernelLog();
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) {
    close(fd);
    return KernelLog();
  }
  return KernelLog(fd);
}

KernelLog::~KernelLog() {
  if (fd_ >= 0) close(fd_);
}

void KernelLog::Write(int priority, const char* format, ...) {
  if (fd_ < 0) return;
  char line[kLineSize];
  int used = snprintf(line, sizeof line, "<%d>" NFTEST_KERNEL_LOG_PREFIX, priority);
  if (used < 0) return;
  va_list args;
  va_start(args, format);
  const int message = vsnprintf(line + used, sizeof line - static_cast<size_t>(used), format, args);
  va_end(args);
  if (message < 0) return;
  used += message;
  // vsnprintf returns the uncut length, so a long message can push used past the buffer. Clipping
  // to 510 leaves index 510 for the newline, 511 bytes in all.
  if (static_cast<size_t>(used) > sizeof line - 2) used = sizeof line - 2;
  line[used++] = '\n';
  ssize_t n;
  do {
    n = write(fd_, line, static_cast<size_t>(used));
  } while (n < 0 && errno == EINTR);
}
