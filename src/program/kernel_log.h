// The kernel log as a second record of the run: where a lab looks first
// (serial console, dmesg, the journal), and the only one left when the
// settings file cannot be saved. Lines carry the program's prefix and a
// syslog priority; nothing here ever fails the test.
#pragma once

#include <syslog.h>

#include <string>

class KernelLog {
 public:
  // A log that writes nothing.
  KernelLog() = default;
  // Writes to `fd`, which it then owns; nothing when fd is negative.
  explicit KernelLog(int fd) : fd_(fd) {}
  // Opens `path` for writing if it is a character device (the kernel's
  // /dev/kmsg); otherwise, or where it cannot be opened, a log that writes
  // nothing, so that a root without /dev or a file at that path stays as it is.
  static KernelLog OpenDevice(const char* path);
  ~KernelLog();
  KernelLog(KernelLog&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  KernelLog& operator=(KernelLog&&) = delete;
  KernelLog(const KernelLog&) = delete;
  KernelLog& operator=(const KernelLog&) = delete;

  // One line "<priority>" NFTEST_KERNEL_LOG_PREFIX message "\n", in one
  // write, so that it is one record of the kernel's log. Longer messages are
  // cut; a failed write is ignored.
  void Write(int priority, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // The same, of `message` as it stands (kernel_log_lines.h formats them).
  void Write(int priority, const std::string& message) { Write(priority, "%s", message.c_str()); }

 private:
  int fd_ = -1;
};
