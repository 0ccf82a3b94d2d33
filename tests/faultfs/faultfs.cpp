// faultfs: a pass-through FUSE file system that behaves like a failing
// medium, for the end-to-end tests. Every call goes through to a backing
// directory (statfs too, so a small tmpfs there makes a small root); each
// fault is one switch:
//
//   --file=GLOB           the files whose data the faults below touch (fnmatch
//                         on the path inside the mount, e.g. /testNF.tmp)
//   --flip=OFFSET         a read returns the byte at OFFSET with its low bit flipped
//   --read-error=OFFSET[:ERRNO]
//                         a read that covers OFFSET fails with ERRNO (EIO,
//                         EBADMSG or EUCLEAN; EIO when not given)
//   --capacity=N:MODE     the file holds only its first N bytes; beyond them
//                         MODE wrap:   bytes are stored at OFFSET mod N, over
//                                      the start, and read from there (a
//                                      wraparound fake-capacity card)
//                         mirror: writes are lost, reads return OFFSET mod N
//                         lost:   writes are lost, the file ends at N
//   --readonly-file=PATH  while PATH exists (outside the mount), every write,
//                         create, change and open for writing fails with EROFS
//   --readonly-after=BYTES
//                         the write that would take the bytes written to the
//                         --file files past BYTES fails, and creates PATH
//                         holding that write's "OFFSET LENGTH" (once)
//
// The kernel's page cache stands in front of it as in front of a disk: it
// keeps the pages written, and a read reaches this daemon only where a
// reader dropped them (posix_fadvise DONTNEED) or an open came after them
// (an open never keeps the cache).
//
// Usage: faultfs BACKING-DIR MOUNTPOINT [switches...]; it runs in the
// foreground until the file system is unmounted, or its parent (the test)
// ends.
#define FUSE_USE_VERSION 31

#include <fuse.h>

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <stdio.h>
#include <string.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace {

enum class Beyond { Nothing, Wrap, Mirror, Lost };

struct Faults {
  std::string backing;
  std::string fileGlob;
  int64_t flipAt = -1;
  int64_t readErrorAt = -1;
  int readErrno = EIO;
  int64_t capacity = 0;
  Beyond beyond = Beyond::Nothing;
  std::string readonlyFile;
  int64_t readonlyAfter = -1;
  int64_t bytesWritten = 0;  // to --file files, while writable
};

Faults faults;

struct OpenFile {
  int fd;
  bool faulty;
  std::string path;
  bool closed = false;  // its flush has come: the program closed it
};

// Every file the kernel has not released yet.
std::set<OpenFile*> openFiles;

std::string Backing(const char* path) { return faults.backing + path; }

bool Faulty(const char* path) {
  return !faults.fileGlob.empty() && fnmatch(faults.fileGlob.c_str(), path, 0) == 0;
}

bool ReadOnly() { return !faults.readonlyFile.empty() && access(faults.readonlyFile.c_str(), F_OK) == 0; }

OpenFile* Opened(fuse_file_info* fi) { return reinterpret_cast<OpenFile*>(fi->fh); }

int Result(int rc) { return rc < 0 ? -errno : rc; }

// Where byte `offset` of a faulty file lives in the backing file; -1 where it
// is not stored (writes) or not there (reads of a "lost" tail).
int64_t Stored(int64_t offset, bool forWrite) {
  if (faults.beyond == Beyond::Nothing || offset < faults.capacity) return offset;
  if (faults.beyond == Beyond::Wrap) return offset % faults.capacity;
  if (faults.beyond == Beyond::Mirror && !forWrite) return offset % faults.capacity;
  return -1;
}

// The length of the run of bytes from `offset` on that maps to one stretch
// of the backing file: up to the next multiple of the capacity.
int64_t Run(int64_t offset, int64_t length) {
  if (faults.beyond == Beyond::Nothing) return length;
  return std::min(length, faults.capacity - offset % faults.capacity);
}

int FaultyWrite(int fd, const char* buf, size_t size, off_t off) {
  for (size_t done = 0; done < size;) {
    const int64_t n = Run(off + done, size - done);
    const int64_t at = Stored(off + done, true);
    for (int64_t put = 0; at >= 0 && put < n;) {
      const ssize_t w = pwrite(fd, buf + done + put, n - put, at + put);
      if (w < 0) return -errno;
      put += w;
    }
    done += n;
  }
  // The file is as long as what it was given, where the bytes are kept at all.
  struct stat st;
  if (faults.beyond != Beyond::Nothing && faults.beyond != Beyond::Lost && fstat(fd, &st) == 0 &&
      st.st_size < static_cast<off_t>(off + size) && ftruncate(fd, off + size) < 0) {
    return -errno;
  }
  return static_cast<int>(size);
}

int FaultyRead(int fd, char* buf, size_t size, off_t off) {
  if (faults.readErrorAt >= off && faults.readErrorAt < static_cast<int64_t>(off + size)) {
    return -faults.readErrno;
  }
  struct stat st;
  if (fstat(fd, &st) < 0) return -errno;
  size_t length = off >= st.st_size ? 0 : std::min<size_t>(size, st.st_size - off);
  size_t done = 0;
  while (done < length) {
    const int64_t n = Run(off + done, length - done);
    const int64_t at = Stored(off + done, false);
    if (at < 0) break;  // the file ends here
    const ssize_t r = pread(fd, buf + done, n, at);
    if (r < 0) return -errno;
    if (r < n) memset(buf + done + r, 0, n - r);  // a hole past the stored bytes
    done += n;
  }
  if (faults.flipAt >= off && faults.flipAt < static_cast<int64_t>(off + done)) buf[faults.flipAt - off] ^= 1;
  return static_cast<int>(done);
}

// Creates the read-only switch file, holding the refused write's place.
void TurnReadOnly(off_t off, size_t size) {
  FILE* f = fopen(faults.readonlyFile.c_str(), "w");
  if (f != nullptr) {
    fprintf(f, "%lld %zu\n", static_cast<long long>(off), size);
    fclose(f);
  }
}

bool WritesFile(int flags) { return (flags & O_ACCMODE) != O_RDONLY || (flags & (O_TRUNC | O_CREAT)) != 0; }

int OpenBacking(const char* path, fuse_file_info* fi, int flags, mode_t mode) {
  // The kernel gives every write its offset, appends too.
  const int fd = open(Backing(path).c_str(), flags & ~O_APPEND, mode);
  if (fd < 0) return -errno;
  OpenFile* f = new OpenFile{fd, Faulty(path), path};
  openFiles.insert(f);
  fi->fh = reinterpret_cast<uint64_t>(f);
  fi->keep_cache = 0;
  return 0;
}

void* Init(fuse_conn_info* conn, fuse_config* cfg) {
  // The kernel keeps what was written in its page cache, as it does over a
  // disk: only a reader that drops the pages reads from here again.
  conn->want &= ~FUSE_CAP_AUTO_INVAL_DATA;
  cfg->use_ino = 1;
  cfg->kernel_cache = 0;
  cfg->auto_cache = 0;
  // Unlinks come here even for a file the kernel has not released yet,
  // rather than becoming a rename to a hidden name.
  cfg->hard_remove = 1;
  return nullptr;
}

int GetAttr(const char* path, struct stat* st, fuse_file_info* fi) {
  if (fi != nullptr) return Result(fstat(Opened(fi)->fd, st));
  return Result(lstat(Backing(path).c_str(), st));
}

int ReadLink(const char* path, char* buf, size_t size) {
  const ssize_t n = readlink(Backing(path).c_str(), buf, size - 1);
  if (n < 0) return -errno;
  buf[n] = '\0';
  return 0;
}

int MkNod(const char* path, mode_t mode, dev_t dev) {
  if (ReadOnly()) return -EROFS;
  return Result(mknod(Backing(path).c_str(), mode, dev));
}

int MkDir(const char* path, mode_t mode) {
  if (ReadOnly()) return -EROFS;
  return Result(mkdir(Backing(path).c_str(), mode));
}

// A file closed and then unlinked gives its blocks back at the unlink, as
// on a disk's file system. The kernel sends the release of a closed file in
// the background, where the unlink after it can overtake it: until then the
// daemon's own descriptor would keep the blocks, and a statfs right after
// would find the root still full.
int Unlink(const char* path) {
  if (ReadOnly()) return -EROFS;
  if (unlink(Backing(path).c_str()) < 0) return -errno;
  for (OpenFile* f : openFiles) {
    if (f->closed && f->path == path && ftruncate(f->fd, 0) < 0) return -errno;
  }
  return 0;
}

int RmDir(const char* path) {
  if (ReadOnly()) return -EROFS;
  return Result(rmdir(Backing(path).c_str()));
}

int SymLink(const char* target, const char* path) {
  if (ReadOnly()) return -EROFS;
  return Result(symlink(target, Backing(path).c_str()));
}

int Rename(const char* from, const char* to, unsigned int flags) {
  if (ReadOnly()) return -EROFS;
  return Result(renameat2(AT_FDCWD, Backing(from).c_str(), AT_FDCWD, Backing(to).c_str(), flags));
}

int Link(const char* from, const char* to) {
  if (ReadOnly()) return -EROFS;
  return Result(link(Backing(from).c_str(), Backing(to).c_str()));
}

int ChMod(const char* path, mode_t mode, fuse_file_info*) {
  if (ReadOnly()) return -EROFS;
  return Result(chmod(Backing(path).c_str(), mode));
}

int ChOwn(const char* path, uid_t uid, gid_t gid, fuse_file_info*) {
  if (ReadOnly()) return -EROFS;
  return Result(lchown(Backing(path).c_str(), uid, gid));
}

int Truncate(const char* path, off_t size, fuse_file_info* fi) {
  if (ReadOnly()) return -EROFS;
  if (fi != nullptr) return Result(ftruncate(Opened(fi)->fd, size));
  return Result(truncate(Backing(path).c_str(), size));
}

int UTimeNs(const char* path, const struct timespec tv[2], fuse_file_info*) {
  if (ReadOnly()) return -EROFS;
  return Result(utimensat(AT_FDCWD, Backing(path).c_str(), tv, AT_SYMLINK_NOFOLLOW));
}

int Open(const char* path, fuse_file_info* fi) {
  if (WritesFile(fi->flags) && ReadOnly()) return -EROFS;
  return OpenBacking(path, fi, fi->flags, 0);
}

int Create(const char* path, mode_t mode, fuse_file_info* fi) {
  if (ReadOnly()) return -EROFS;
  return OpenBacking(path, fi, fi->flags | O_CREAT, mode);
}

int Read(const char*, char* buf, size_t size, off_t off, fuse_file_info* fi) {
  const OpenFile* f = Opened(fi);
  if (f->faulty) return FaultyRead(f->fd, buf, size, off);
  const ssize_t n = pread(f->fd, buf, size, off);
  return n < 0 ? -errno : static_cast<int>(n);
}

int Write(const char*, const char* buf, size_t size, off_t off, fuse_file_info* fi) {
  if (ReadOnly()) return -EROFS;
  const OpenFile* f = Opened(fi);
  if (!f->faulty) {
    const ssize_t n = pwrite(f->fd, buf, size, off);
    return n < 0 ? -errno : static_cast<int>(n);
  }
  if (faults.readonlyAfter >= 0 && faults.bytesWritten + static_cast<int64_t>(size) > faults.readonlyAfter) {
    TurnReadOnly(off, size);
    faults.readonlyAfter = -1;  // once: writable again when the switch file goes
    return -EROFS;
  }
  faults.bytesWritten += size;
  return FaultyWrite(f->fd, buf, size, off);
}

int StatFs(const char*, struct statvfs* st) { return Result(statvfs(faults.backing.c_str(), st)); }

// The kernel sends a flush at every close(2), and waits for it.
int Flush(const char*, fuse_file_info* fi) {
  Opened(fi)->closed = true;
  return 0;
}

int Release(const char*, fuse_file_info* fi) {
  OpenFile* f = Opened(fi);
  openFiles.erase(f);
  close(f->fd);
  delete f;
  return 0;
}

int FSync(const char*, int dataOnly, fuse_file_info* fi) {
  const int fd = Opened(fi)->fd;
  return Result(dataOnly ? fdatasync(fd) : fsync(fd));
}

int FSyncDir(const char* path, int, fuse_file_info*) {
  const int fd = open(Backing(path).c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return -errno;
  const int rc = Result(fsync(fd));
  close(fd);
  return rc;
}

int FAllocate(const char*, int mode, off_t off, off_t length, fuse_file_info* fi) {
  if (ReadOnly()) return -EROFS;
  return Result(fallocate(Opened(fi)->fd, mode, off, length));
}

int SetXAttr(const char* path, const char* name, const char* value, size_t size, int flags) {
  if (ReadOnly()) return -EROFS;
  return Result(lsetxattr(Backing(path).c_str(), name, value, size, flags));
}

int GetXAttr(const char* path, const char* name, char* value, size_t size) {
  const ssize_t n = lgetxattr(Backing(path).c_str(), name, value, size);
  return n < 0 ? -errno : static_cast<int>(n);
}

int ListXAttr(const char* path, char* list, size_t size) {
  const ssize_t n = llistxattr(Backing(path).c_str(), list, size);
  return n < 0 ? -errno : static_cast<int>(n);
}

int RemoveXAttr(const char* path, const char* name) {
  if (ReadOnly()) return -EROFS;
  return Result(lremovexattr(Backing(path).c_str(), name));
}

int ReadDir(const char* path, void* buf, fuse_fill_dir_t fill, off_t, fuse_file_info*, fuse_readdir_flags) {
  DIR* dir = opendir(Backing(path).c_str());
  if (dir == nullptr) return -errno;
  while (const dirent* e = readdir(dir)) {
    struct stat st {};
    st.st_ino = e->d_ino;
    st.st_mode = static_cast<mode_t>(DTTOIF(e->d_type));
    if (fill(buf, e->d_name, &st, 0, static_cast<fuse_fill_dir_flags>(0)) != 0) break;
  }
  closedir(dir);
  return 0;
}

int Access(const char* path, int mode) {
  if ((mode & W_OK) != 0 && ReadOnly()) return -EROFS;
  return Result(access(Backing(path).c_str(), mode));
}

bool ParseErrno(const std::string& name, int* value) {
  static const struct {
    const char* name;
    int value;
  } known[] = {{"EIO", EIO}, {"EBADMSG", EBADMSG}, {"EUCLEAN", EUCLEAN}};
  for (const auto& k : known) {
    if (name == k.name) {
      *value = k.value;
      return true;
    }
  }
  return false;
}

bool ParseNumber(const std::string& text, int64_t* value) {
  char* end = nullptr;
  errno = 0;
  *value = strtoll(text.c_str(), &end, 0);
  return errno == 0 && end != text.c_str() && *end == '\0' && *value >= 0;
}

// Reads one switch; false for one this file system does not know or a bad value.
bool ParseSwitch(const std::string& arg) {
  const size_t eq = arg.find('=');
  if (arg.compare(0, 2, "--") != 0 || eq == std::string::npos) return false;
  const std::string name = arg.substr(2, eq - 2), value = arg.substr(eq + 1);
  const size_t colon = value.find(':');
  const std::string head = value.substr(0, colon), tail = colon == std::string::npos ? "" : value.substr(colon + 1);
  if (name == "file") {
    faults.fileGlob = value;
    return !value.empty();
  }
  if (name == "flip") return ParseNumber(value, &faults.flipAt);
  if (name == "read-error") {
    return ParseNumber(head, &faults.readErrorAt) && (tail.empty() || ParseErrno(tail, &faults.readErrno));
  }
  if (name == "capacity") {
    if (tail == "wrap") faults.beyond = Beyond::Wrap;
    else if (tail == "mirror") faults.beyond = Beyond::Mirror;
    else if (tail == "lost") faults.beyond = Beyond::Lost;
    else return false;
    return ParseNumber(head, &faults.capacity) && faults.capacity > 0;
  }
  if (name == "readonly-file") {
    faults.readonlyFile = value;
    return value[0] == '/';
  }
  if (name == "readonly-after") return ParseNumber(value, &faults.readonlyAfter);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argv[1][0] != '/') {
    fprintf(stderr, "usage: %s BACKING-DIR MOUNTPOINT [--file=GLOB] [--flip=OFFSET] [--read-error=OFFSET[:ERRNO]]\n"
                    "       [--capacity=N:wrap|mirror|lost] [--readonly-file=PATH] [--readonly-after=BYTES]\n",
            argv[0]);
    return 2;
  }
  // A test that is killed takes its medium with it (SIGTERM unmounts).
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  faults.backing = argv[1];
  for (int i = 3; i < argc; ++i) {
    if (!ParseSwitch(argv[i])) {
      fprintf(stderr, "%s: bad switch %s\n", argv[0], argv[i]);
      return 2;
    }
  }
  if (faults.readonlyAfter >= 0 && faults.readonlyFile.empty()) {
    fprintf(stderr, "%s: --readonly-after needs --readonly-file\n", argv[0]);
    return 2;
  }

  fuse_operations ops {};
  ops.init = Init;
  ops.getattr = GetAttr;
  ops.readlink = ReadLink;
  ops.mknod = MkNod;
  ops.mkdir = MkDir;
  ops.unlink = Unlink;
  ops.rmdir = RmDir;
  ops.symlink = SymLink;
  ops.rename = Rename;
  ops.link = Link;
  ops.chmod = ChMod;
  ops.chown = ChOwn;
  ops.truncate = Truncate;
  ops.utimens = UTimeNs;
  ops.open = Open;
  ops.create = Create;
  ops.read = Read;
  ops.write = Write;
  ops.statfs = StatFs;
  ops.flush = Flush;
  ops.release = Release;
  ops.fsync = FSync;
  ops.fsyncdir = FSyncDir;
  ops.fallocate = FAllocate;
  ops.setxattr = SetXAttr;
  ops.getxattr = GetXAttr;
  ops.listxattr = ListXAttr;
  ops.removexattr = RemoveXAttr;
  ops.readdir = ReadDir;
  ops.access = Access;

  // Foreground, one thread (the faults keep plain state), open to every
  // user of the root, with the kernel checking permissions as a disk's file
  // system would.
  std::vector<char*> args = {argv[0], argv[2], const_cast<char*>("-f"), const_cast<char*>("-s"),
                             const_cast<char*>("-o"),
                             const_cast<char*>("fsname=faultfs,allow_other,default_permissions,dev,suid")};
  return fuse_main(static_cast<int>(args.size()), args.data(), &ops, nullptr);
}
