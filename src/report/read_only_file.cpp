/*
 * Reads a bounded amount of a regular file through a read-only descriptor, which is closed on each
 * way out once opened.
 */
#include "report/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

bool ReadSmallRegularFile(const std::string& path, size_t limit, std::string* contents, std::string* error) {
  contents->clear();
  // O_NONBLOCK keeps open from waiting on a FIFO without a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    *error = strerror(errno);
    return false;
  }
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    *error = "not a regular file";
    close(fd);
    return false;
  }
  char buffer[4096];
  while (contents->size() < limit) {
    // The request shrinks to what `limit` leaves, so a longer file is cut there and still returns
    // true.
    const ssize_t n = read(fd, buffer, std::min(sizeof buffer, limit - contents->size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      *error = strerror(errno);
      close(fd);
      return false;
    }
    if (n == 0) break;
    contents->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return true;
}
