#include "replace_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include "fixed_names.h"

namespace {

// Errors that no other way of writing the file gets past: the save fails
// and the file stays as it is. Any other failure of the copy means only
// that a copy cannot stand in for this file here.
bool KeepsFileAsItIs(int error) {
  return error == ENOSPC || error == EDQUOT || error == EROFS || error == EIO;
}

// Writes `size` bytes of `data` at the file offset of `fd`, retrying on
// EINTR and continuing after short counts. False with errno set.
bool WriteAll(FileOps& ops, int fd, const char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ops.Write(fd, data + done, size - done);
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

// The parts of `contents` from byte `from` of their whole on, at the file
// offset of `fd`, each part in as few writes as it takes.
bool WriteParts(FileOps& ops, int fd, const ContentParts& contents, size_t from) {
  for (const ContentPart& part : contents) {
    if (from >= part.size) {
      from -= part.size;
      continue;
    }
    if (!WriteAll(ops, fd, part.data + from, part.size - from)) return false;
    from = 0;
  }
  return true;
}

bool WritePartsAt(FileOps& ops, int fd, off_t offset, const ContentParts& contents, size_t from) {
  return lseek(fd, offset, SEEK_SET) == offset && WriteParts(ops, fd, contents, from);
}

size_t SizeOf(const ContentParts& contents) {
  size_t size = 0;
  for (const ContentPart& part : contents) size += part.size;
  return size;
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
  const int fd = ops.OpenFile(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool synced = ops.Fsync(fd) == 0;
  const int error = errno;
  close(fd);
  errno = error;
  return synced;
}

// The names of the extended attributes of `path` (no symlink followed) or,
// where `path` is empty, of `fd`. A file system without them has none.
bool ListXattrs(const std::string& path, int fd, std::vector<std::string>* names) {
  names->clear();
  std::vector<char> list;
  for (;;) {
    ssize_t n = path.empty() ? flistxattr(fd, nullptr, 0) : llistxattr(path.c_str(), nullptr, 0);
    if (n < 0) return errno == ENOTSUP;
    list.resize(static_cast<size_t>(n) + 1);
    n = path.empty() ? flistxattr(fd, list.data(), list.size())
                     : llistxattr(path.c_str(), list.data(), list.size());
    if (n < 0 && errno == ERANGE) continue;  // it grew in between
    if (n < 0) return false;
    for (ssize_t at = 0; at < n;) {
      names->emplace_back(list.data() + at);
      at += static_cast<ssize_t>(names->back().size()) + 1;
    }
    return true;
  }
}

bool GetXattr(const std::string& path, int fd, const std::string& name, std::string* value) {
  for (;;) {
    ssize_t n = path.empty() ? fgetxattr(fd, name.c_str(), nullptr, 0)
                             : lgetxattr(path.c_str(), name.c_str(), nullptr, 0);
    if (n < 0) return false;
    value->resize(static_cast<size_t>(n));
    n = path.empty() ? fgetxattr(fd, name.c_str(), &(*value)[0], value->size())
                     : lgetxattr(path.c_str(), name.c_str(), &(*value)[0], value->size());
    if (n < 0 && errno == ERANGE) continue;
    if (n < 0) return false;
    value->resize(static_cast<size_t>(n));
    return true;
  }
}

// Gives the copy exactly the extended attributes of the original: every one
// of the original's, and none that the copy got on its own (a default ACL
// of the directory, say).
bool CopyXattrs(FileOps& ops, int copyFd, const std::string& original) {
  std::vector<std::string> wanted, present;
  if (!ListXattrs(original, -1, &wanted) || !ListXattrs("", copyFd, &present)) return false;
  for (const std::string& name : present) {
    if (std::find(wanted.begin(), wanted.end(), name) == wanted.end() &&
        fremovexattr(copyFd, name.c_str()) != 0) {
      return false;
    }
  }
  std::string value, current;
  for (const std::string& name : wanted) {
    if (!GetXattr(original, -1, name, &value)) return false;
    if (GetXattr("", copyFd, name, &current) && current == value) continue;
    if (ops.SetXattr(copyFd, name.c_str(), value.data(), value.size()) != 0) return false;
  }
  return true;
}

// Gives the copy the owner, extended attributes and mode of the original.
// False with errno set when any of them cannot be reproduced exactly.
bool CopyAttributes(FileOps& ops, int copyFd, const std::string& original, const struct stat& want) {
  struct stat have;
  if (fstat(copyFd, &have) != 0) return false;
  // Owner first: a change of owner clears the set-id bits and file capabilities.
  if ((have.st_uid != want.st_uid || have.st_gid != want.st_gid) &&
      ops.Fchown(copyFd, want.st_uid, want.st_gid) != 0) {
    return false;
  }
  if (!CopyXattrs(ops, copyFd, original)) return false;
  if (ops.Fchmod(copyFd, want.st_mode & 07777) != 0 || fstat(copyFd, &have) != 0) return false;
  // fchmod drops a set-group-id bit silently where the process may not set it.
  if (have.st_uid != want.st_uid || have.st_gid != want.st_gid ||
      (have.st_mode & 07777) != (want.st_mode & 07777)) {
    errno = EPERM;
    return false;
  }
  return true;
}

enum class Outcome {
  kDurable,     // the copy has replaced the target, and the directory is synced
  kFailed,      // see ReplaceByCopy
  kUseInPlace,  // nothing changed; a copy cannot stand in for the target here
};

// Writes `contents` to a copy beside `target`, gives it the attributes of
// `original` (none: a new file, 0666 less umask), syncs it and renames it
// over the target, then syncs the directory. kFailed leaves the target as it
// was, or, where only the directory sync failed, with the new contents.
Outcome ReplaceByCopy(FileOps& ops, const std::string& target, const ContentParts& contents,
                      const struct stat* original) {
  const std::string copy = target + NFTEST_TEMP_SUFFIX;
  // A copy left by an interrupted save is replaced, never added to.
  unlink(copy.c_str());
  const int fd = ops.OpenFile(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                              original != nullptr ? 0600 : 0666);
  if (fd < 0) return KeepsFileAsItIs(errno) ? Outcome::kFailed : Outcome::kUseInPlace;

  bool ok = (original == nullptr || CopyAttributes(ops, fd, target, *original)) &&
            WriteParts(ops, fd, contents, 0) && ops.Fsync(fd) == 0;
  int error = errno;
  if (close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  if (ok && ops.Rename(copy.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    unlink(copy.c_str());
    errno = error;
    return KeepsFileAsItIs(error) ? Outcome::kFailed : Outcome::kUseInPlace;
  }
#ifdef NFTEST_UNSAFE_NO_DIR_SYNC
  // Calibration builds only: the rename is left to reach the disk whenever
  // the file system commits it, so that a crash-state replay can show that
  // it catches a save reported durable and then lost.
  return Outcome::kDurable;
#endif
  return SyncDirectory(ops, DirectoryOf(target)) ? Outcome::kDurable : Outcome::kFailed;
}

// Reserves the room of `contents` in the file `fd` of `oldSize` bytes before
// any of its bytes is overwritten. Where the file system has no fallocate,
// the part past the old end is written first, and cut off again if it does
// not fit. False with the file as it was.
bool ReserveRoom(FileOps& ops, int fd, off_t oldSize, const ContentParts& contents) {
  const off_t newSize = static_cast<off_t>(SizeOf(contents));
  if (newSize == 0) return true;
  if (ops.Fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, newSize) == 0) return true;
  if (errno != EOPNOTSUPP && errno != ENOSYS) return false;
  if (newSize <= oldSize) return true;
  if (WritePartsAt(ops, fd, oldSize, contents, static_cast<size_t>(oldSize))) {
    return true;
  }
  const int error = errno;
  ops.Ftruncate(fd, oldSize);
  errno = error;
  return false;
}

// Rewrites the file `fd` of `oldSize` bytes with `contents`, never leaving
// a mix for lack of room.
bool RewriteInPlace(FileOps& ops, int fd, off_t oldSize, const ContentParts& contents) {
  return ReserveRoom(ops, fd, oldSize, contents) && WritePartsAt(ops, fd, 0, contents, 0) &&
         ops.Ftruncate(fd, static_cast<off_t>(SizeOf(contents))) == 0 && ops.Fsync(fd) == 0;
}

// A target that is gone since it was loaded is made anew, crash-safely where possible.
bool CreateFile(FileOps& ops, const std::string& target, const ContentParts& contents) {
  const Outcome outcome = ReplaceByCopy(ops, target, contents, nullptr);
  if (outcome != Outcome::kUseInPlace) return outcome == Outcome::kDurable;
  const int fd = ops.OpenFile(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  bool ok = RewriteInPlace(ops, fd, 0, contents);
  if (close(fd) != 0) ok = false;
  return ok;
}

}  // namespace

bool ReplaceFileContents(const std::string& path, const std::string& contents, FileOps& ops) {
  return ReplaceFileContents(path, ContentParts{{contents.data(), contents.size()}}, ops);
}

bool ReplaceFileContents(const std::string& path, const ContentParts& contents, FileOps& ops) {
  const std::string target = ResolveTarget(path);
  // Only a file the process may write itself is saved, as an in-place save
  // would be; opening it does not change it.
  const int fd = ops.OpenFile(target.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
  if (fd < 0) return errno == ENOENT && CreateFile(ops, target, contents);

  struct stat original;
  bool ok = fstat(fd, &original) == 0;
  if (ok && !S_ISREG(original.st_mode)) {
    ok = false;
    errno = EINVAL;
  }
  if (ok) {
    const Outcome outcome =
        original.st_nlink == 1 ? ReplaceByCopy(ops, target, contents, &original) : Outcome::kUseInPlace;
    ok = outcome == Outcome::kUseInPlace ? RewriteInPlace(ops, fd, original.st_size, contents)
                                         : outcome == Outcome::kDurable;
  }
  const int error = errno;
  if (close(fd) != 0 && ok) return false;
  errno = error;
  return ok;
}
