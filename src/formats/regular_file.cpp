/*
 * Loads the start of a regular file into a string. The type is checked by path before the open,
 * then again on the descriptor, which is what the loop reads from. Failures after the open share
 * one exit that closes the descriptor and drops partial data.
 */
#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

const char* NotRegular(mode_t mode) { return S_ISDIR(mode) ? "is a directory" : "is not a regular file"; }

}  // namespace

bool ReadRegularFile(const std::string& path, size_t limit, std::string* contents, std::string* error) {
  contents->clear();
  struct stat st;
  if (stat(path.c_str(), &st) != 0) {
    *error = std::string("cannot open: ") + strerror(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    *error = NotRegular(st.st_mode);
    return false;
  }
  // O_NONBLOCK: should a FIFO be swapped in after the stat, the open does
  // not wait; the fstat then refuses it.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = std::string("cannot open: ") + strerror(errno);
    return false;
  }
  bool ok = fstat(fd, &st) == 0;
  if (!ok) {
    *error = std::string("cannot stat: ") + strerror(errno);
  } else if (!S_ISREG(st.st_mode)) {
    *error = NotRegular(st.st_mode);
    ok = false;
  } else {
    // Only saves reallocations; the loop does not rely on the reported size, so a file that grows
    // is still read up to the limit.
    contents->reserve(std::min(limit, static_cast<size_t>(st.st_size)));
  }
  char buffer[65536];
  // Reaching the limit counts as success: ten bytes with a limit of four give the first four and
  // true.
  while (ok && contents->size() < limit) {
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, limit - contents->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = std::string("cannot read: ") + strerror(errno);
      ok = false;
    }
    if (n <= 0) break;
    contents->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  if (!ok) contents->clear();
  return ok;
}
