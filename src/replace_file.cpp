#include "replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "fixed_names.h"

const char kReplaceTempSuffix[] = NFTEST_TEMP_SUFFIX;

namespace {

// Writes all of `data` to `fd`, retrying on EINTR and continuing after short counts.
bool WriteAll(FileOps& ops, int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ops.Write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) {
      errno = EIO;
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// The final target of `path` with every symlink resolved; `path` itself where
// it cannot be resolved (it no longer exists, say).
std::string ResolveTarget(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved) == nullptr) return path;
  return resolved;
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool SyncDirectory(FileOps& ops, const std::string& dir) {
  const int fd = ops.Open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool synced = ops.Fsync(fd) == 0;
  close(fd);
  return synced;
}

// The fallback for a directory that refuses new files: the target is
// overwritten from its start and then cut to the new length, so that at no
// moment is it empty or shorter than the shorter of old and new contents.
bool RewriteInPlace(FileOps& ops, const std::string& target, const std::string& contents) {
  const int fd = ops.Open(target.c_str(), O_WRONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  bool ok = WriteAll(ops, fd, contents) &&
            ftruncate(fd, static_cast<off_t>(contents.size())) == 0 && ops.Fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  return ok;
}

}  // namespace

bool ReplaceFileContents(const std::string& path, const std::string& contents, FileOps& ops) {
  const std::string target = ResolveTarget(path);
  const std::string temp = target + kReplaceTempSuffix;

  struct stat original;
  const bool haveOriginal = stat(target.c_str(), &original) == 0;

  // A temporary file left by an interrupted save is replaced, never added to.
  unlink(temp.c_str());
  // Without an original, the new file gets what creating it in place would give (0666 less umask).
  const int fd = ops.Open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          haveOriginal ? 0600 : 0666);
  if (fd < 0) {
    if (errno == EACCES || errno == EPERM) return RewriteInPlace(ops, target, contents);
    return false;
  }

  bool ok = true;
  if (haveOriginal) {
    // Only root may give a file away; for anyone else the owner stays the process's.
    if (fchown(fd, original.st_uid, original.st_gid) != 0 && errno != EPERM) ok = false;
    if (ok && fchmod(fd, original.st_mode & 07777) != 0) ok = false;
  }
  ok = ok && WriteAll(ops, fd, contents) && ops.Fsync(fd) == 0;
  if (close(fd) != 0) ok = false;
  if (!ok || ops.Rename(temp.c_str(), target.c_str()) != 0) {
    unlink(temp.c_str());
    return false;
  }
  // The new contents are in place; only their durability across a power cut is in question here.
  return SyncDirectory(ops, DirectoryOf(target));
}
