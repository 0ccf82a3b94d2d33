// Rebuilds, from a dm-log-writes log, the disk as a crash would leave it at
// every crash point after a mark, and runs a check on each:
//
//   crash-replay LOG BASE STATE START_MARK SUBSETS SEED CHECK [ARGS...]
//
// LOG is the log device's image, BASE the disk as it was when the target was
// made. The states, in log order:
//   flush   after each FLUSH or FUA entry: what a disk that honours flushes
//           holds after a power cut there;
//   write   after each single write: a disk that persists in order and stops;
//   subset  within each interval between two flush points, SUBSETS random
//           subsets of its writes over the state at the interval's start (or
//           every proper subset where there are fewer): a disk whose cache
//           reorders. Seeded by SEED and the interval's number.
// For each state the image is written to STATE and CHECK ARGS KIND ENTRY MARK
// runs, ENTRY the index of the log entry the state ends at (for a subset, its
// interval's last), MARK the last mark before it. A DISCARD zeroes its range.
// Prints "replay: ..." lines: the log's entries, marks, and the seed of each
// interval's subsets. Exit 0 when every check ran, 1 when the log cannot be
// read or a check could not be started.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

// The log's layout, little-endian: a super block in its first sector, then
// one entry per logged request, each in a sector of its own followed by its
// data (nr_sectors sectors; none for a DISCARD or a MARK, whose label lies
// in the entry's sector after the entry). Sectors are `sectorsize` bytes, on
// the data device and the log alike.
constexpr uint64_t kLogMagic = 0x6a736677736872ULL;
constexpr uint64_t kLogVersion = 1;
constexpr uint64_t kFlush = 1 << 0, kFua = 1 << 1, kDiscard = 1 << 2, kMark = 1 << 3;

struct Super {
  uint64_t magic, version, nr_entries;
  uint32_t sectorsize;
} __attribute__((packed));

struct RawEntry {
  uint64_t sector, nr_sectors, flags, data_len;
} __attribute__((packed));

struct Entry {
  uint64_t offset = 0, length = 0;  // on the disk, in bytes
  uint64_t flags = 0;
  uint64_t data = 0;  // where the written bytes start in the log
  std::string mark;
};

bool ReadAt(int fd, void* buffer, size_t size, uint64_t offset) {
  auto* p = static_cast<char*>(buffer);
  while (size > 0) {
    ssize_t n = pread(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n, size -= static_cast<size_t>(n), offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool WriteAt(int fd, const void* buffer, size_t size, uint64_t offset) {
  auto* p = static_cast<const char*>(buffer);
  while (size > 0) {
    ssize_t n = pwrite(fd, p, size, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n, size -= static_cast<size_t>(n), offset += static_cast<uint64_t>(n);
  }
  return true;
}

bool ReadLog(int fd, std::vector<Entry>& entries) {
  Super super{};
  if (!ReadAt(fd, &super, sizeof super, 0) || super.magic != kLogMagic || super.version != kLogVersion ||
      super.sectorsize < sizeof(RawEntry) || super.sectorsize % 512 != 0) {
    fprintf(stderr, "crash-replay: no dm-log-writes super block in the log\n");
    return false;
  }
  const uint64_t sector = super.sectorsize;
  std::vector<char> header(sector);
  uint64_t at = sector;
  for (uint64_t i = 0; i < super.nr_entries; ++i) {
    if (!ReadAt(fd, header.data(), header.size(), at)) {
      fprintf(stderr, "crash-replay: entry %" PRIu64 " lies past the log's end\n", i);
      return false;
    }
    RawEntry raw;
    memcpy(&raw, header.data(), sizeof raw);
    Entry e;
    e.offset = raw.sector * sector;
    e.length = raw.nr_sectors * sector;
    e.flags = raw.flags;
    e.data = at + sector;
    if (raw.flags & kMark) {
      size_t room = sector - sizeof raw;
      e.mark.assign(header.data() + sizeof raw, raw.data_len < room ? raw.data_len : room);
      e.length = 0;
    }
    at += sector;
    if (!(raw.flags & (kDiscard | kMark))) at += e.length;
    entries.push_back(e);
  }
  return true;
}

// Applies entry `e` to the image `fd`.
bool Apply(int log, int fd, const Entry& e) {
  if (e.flags & kMark || e.length == 0) return true;
  if (e.flags & kDiscard) {
    std::vector<char> zeros(1 << 20);
    for (uint64_t done = 0; done < e.length;) {
      size_t n = static_cast<size_t>(std::min<uint64_t>(zeros.size(), e.length - done));
      if (!WriteAt(fd, zeros.data(), n, e.offset + done)) return false;
      done += n;
    }
    return true;
  }
  std::vector<char> data(static_cast<size_t>(e.length));
  return ReadAt(log, data.data(), data.size(), e.data) && WriteAt(fd, data.data(), data.size(), e.offset);
}

// Copies the image `from` to a new `to`, holes kept as holes.
bool CopyImage(int from, const std::string& to) {
  int out = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (out < 0) return false;
  struct stat st;
  bool ok = fstat(from, &st) == 0 && ftruncate(out, st.st_size) == 0;
  std::vector<char> buffer(1 << 20);
  for (off_t at = 0; ok && at < st.st_size;) {
    off_t data = lseek(from, at, SEEK_DATA);
    if (data < 0) break;  // the rest is a hole
    off_t hole = lseek(from, data, SEEK_HOLE);
    for (off_t p = data; ok && p < hole;) {
      size_t n = static_cast<size_t>(std::min<off_t>(static_cast<off_t>(buffer.size()), hole - p));
      ok = ReadAt(from, buffer.data(), n, static_cast<uint64_t>(p)) &&
           WriteAt(out, buffer.data(), n, static_cast<uint64_t>(p));
      p += static_cast<off_t>(n);
    }
    at = hole;
  }
  return close(out) == 0 && ok;
}

struct Replay {
  int log = -1;
  std::string state;
  std::vector<std::string> check;
  std::string mark = "-";
  bool failed = false;

  void Check(const char* kind, size_t entry) {
    std::vector<std::string> words = check;
    words.push_back(kind);
    words.push_back(std::to_string(entry));
    words.push_back(mark);
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
      execvp(argv[0], argv.data());
      _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) == 127) {
      fprintf(stderr, "crash-replay: cannot run %s\n", argv[0]);
      failed = true;
    }
  }

  // The state `from` with nothing more applied.
  bool Emit(int from, const char* kind, size_t entry) {
    if (!CopyImage(from, state)) return false;
    Check(kind, entry);
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    fprintf(stderr, "usage: crash-replay LOG BASE STATE START_MARK SUBSETS SEED CHECK [ARGS...]\n");
    return 2;
  }
  Replay r;
  r.log = open(argv[1], O_RDONLY);
  const std::string base = argv[2];
  r.state = argv[3];
  const std::string startMark = argv[4];
  const unsigned subsets = static_cast<unsigned>(strtoul(argv[5], nullptr, 10));
  const uint64_t seed = strtoull(argv[6], nullptr, 10);
  r.check.assign(argv + 7, argv + argc);
  std::vector<Entry> entries;
  if (r.log < 0 || !ReadLog(r.log, entries)) return 1;
  printf("replay: %zu entries, subsets %u a flush interval, seed %" PRIu64 "\n", entries.size(), subsets, seed);

  // Two images: `durable` at the last flush point, `current` after every
  // entry so far.
  const std::string durablePath = r.state + ".durable", currentPath = r.state + ".current";
  int source = open(base.c_str(), O_RDONLY);
  if (source < 0 || !CopyImage(source, durablePath) || !CopyImage(source, currentPath)) {
    fprintf(stderr, "crash-replay: cannot copy %s: %s\n", base.c_str(), strerror(errno));
    return 1;
  }
  close(source);
  int durable = open(durablePath.c_str(), O_RDWR), current = open(currentPath.c_str(), O_RDWR);
  if (durable < 0 || current < 0) return 1;

  bool started = false;
  std::vector<size_t> pending;  // the writes since the last flush point
  uint64_t interval = 0;
  auto flushPoint = [&](size_t entry) {
    if (pending.empty()) return true;  // the state at the last flush point again
    // Random subsets of the interval's writes over its start.
    const size_t n = pending.size();
    if (n >= 2 && subsets > 0) {
      std::mt19937_64 random(seed * 1000003u + interval);
      std::set<std::vector<bool>> seen;
      const bool every = n < 20 && (uint64_t{1} << n) - 2 <= subsets;
      const uint64_t count = every ? (uint64_t{1} << n) - 2 : subsets;
      printf("replay: interval %" PRIu64 " (entries to %zu): %zu writes, %" PRIu64 " subsets%s, seed %" PRIu64
             "\n",
             interval, entry, n, count, every ? " (all)" : "", seed * 1000003u + interval);
      for (uint64_t s = 0; s < count; ++s) {
        std::vector<bool> take(n);
        if (every) {
          for (size_t i = 0; i < n; ++i) take[i] = ((s + 1) >> i) & 1;
        } else {
          do {
            for (size_t i = 0; i < n; ++i) take[i] = random() & 1;
          } while (std::count(take.begin(), take.end(), true) == 0 ||
                   std::count(take.begin(), take.end(), true) == static_cast<long>(n));
        }
        if (!every && !seen.insert(take).second) continue;
        if (!CopyImage(durable, r.state)) return false;
        int fd = open(r.state.c_str(), O_RDWR);
        bool ok = fd >= 0;
        for (size_t i = 0; ok && i < n; ++i)
          if (take[i]) ok = Apply(r.log, fd, entries[pending[i]]);
        if (fd >= 0) close(fd);
        if (!ok) return false;
        r.Check("subset", entry);
      }
    }
    for (size_t i : pending)
      if (!Apply(r.log, durable, entries[i])) return false;
    pending.clear();
    ++interval;
    return r.Emit(current, "flush", entry);
  };

  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& e = entries[i];
    if (e.flags & kMark) {
      r.mark = e.mark;
      printf("replay: entry %zu: mark %s\n", i, e.mark.c_str());
      if (!started && e.mark == startMark) started = true;
      continue;
    }
    if (!started) {
      if (!Apply(r.log, durable, e) || !Apply(r.log, current, e)) return 1;
      continue;
    }
    // A FLUSH makes what came before it durable, then the entry's own data
    // (if any) is written; a FUA entry is durable once written.
    if ((e.flags & kFlush) && !flushPoint(i)) return 1;
    if (e.length > 0) {
      if (!Apply(r.log, current, e)) return 1;
      pending.push_back(i);
      if (!r.Emit(current, "write", i)) return 1;
    }
    if ((e.flags & kFua) && !flushPoint(i)) return 1;
  }
  if (!started) {
    fprintf(stderr, "crash-replay: no mark %s in the log\n", startMark.c_str());
    return 1;
  }
  unlink(durablePath.c_str());
  unlink(currentPath.c_str());
  return r.failed ? 1 : 0;
}
