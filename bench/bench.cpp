// Measurements behind bench/run.sh, each printed as plain numbers:
//   write-loop FILE BLOCK_SIZE COUNT [sync]
//       seconds for a bare write(2) loop of COUNT copies of one fixed block
//       into FILE, fdatasync'ed with "sync", closed and deleted, as a fill
//       pass does it
//   save DIR ENTRIES REPETITIONS
//       median seconds of the run log's crash-safe save of a settings file
//       whose run log holds ENTRIES entries, after one more pass entry each
//       time; of the floor (the same bytes written to a new file, fsync,
//       rename); and of the INI library's SaveFile of the same document;
//       then the file's size. Fails unless all three wrote the same bytes.
//   memory PID DIR FILE COUNT
//       the resident sizes (kB) of process PID, sampled while it makes
//       COUNT saves of FILE into DIR: its peak at the first save, the lowest
//       and highest from the second save on, the most it rose during a
//       save, and how many saves and samples within them that saw
//   load-peak FILE
//       the peak resident size (kB) of the INI library's own load of FILE,
//       and after three SaveFile of it
//   long-log FILE ENTRIES
//       writes a settings file of one other section and a run log of
//       ENTRIES pass entries
//   report DIR ENTRIES REPETITIONS
//       median seconds of the run log reader on a settings file whose run
//       log holds ENTRIES entries, every pass with a refused write (as on
//       ext4): the INI library's load of the file alone (what nftest pays
//       at its start), the reader's whole reading and reconstruction, and
//       the rendering of its JSON report
//   read-back DIR REPETITIONS [CHUNK_BYTES [direct]]
//       the fill and read-back of the free space of DIR, the real pass
//       (RunFillPass through the platform's FileOps) against a bare loop of
//       the same blocks (write(2) per block, fdatasync, POSIX_FADV_DONTNEED,
//       pread(2) of CHUNK_BYTES at a time (default 1 MiB; with "direct"
//       through O_DIRECT), memcmp), the two alternating in this process,
//       one untimed pair first; prints the block count and size, the
//       medians of the pass, of the loop, of the ratio of each pair, the
//       lowest and highest such ratio, the loop's medians of writing,
//       syncing, reading back and (a part of that) comparing, and the
//       median of the save of the run log that follows each pass's fill
//       step (as RunPass saves it)
//   watch-saves DIR FILE COUNT
//       the times (seconds, monotonic) at which COUNT saves renamed a new
//       FILE into DIR
//   gunzip FILE REPETITIONS
//       the reader's gzip input (GzipReader, over zlib) on FILE, read in
//       64 KiB chunks as a capture is read, its output dropped: the median
//       seconds, the bytes in and out, and MB/s (10^6 bytes) of output
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fill_blocks.h"
#include "fill_pass.h"
#include "file_report.h"
#include "gzip_reader.h"
#include "json_report.h"
#include "regular_file.h"
#include "run_log.h"
#include "run_log_format.h"
#include "fixed_names.h"
#include "settings_document.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

int WriteLoop(const char* path, size_t blockSize, long count, bool sync) {
  std::vector<unsigned char> block(blockSize);
  for (size_t k = 0; k < blockSize; ++k) block[k] = static_cast<unsigned char>(k % 256);
  const double start = Now();
  const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
  if (fd < 0) return perror(path), 1;
  for (long j = 0; j < count; ++j) {
    if (write(fd, block.data(), blockSize) != static_cast<ssize_t>(blockSize)) {
      fprintf(stderr, "write %ld: %s\n", j, strerror(errno));
      break;
    }
  }
  if (sync && fdatasync(fd) != 0) perror("fdatasync");
  close(fd);
  unlink(path);
  printf("%.6f\n", Now() - start);
  return 0;
}

// A run log over a fresh settings file at `path` holding one other section.
std::unique_ptr<RunLog> NewLog(const std::string& path) {
  FILE* f = fopen(path.c_str(), "w");
  if (f == nullptr) return perror(path.c_str()), nullptr;
  fputs("[device]\nname = bench\n", f);
  fclose(f);
  std::unique_ptr<RunLog> log = RunLog::Open(path);
  if (log == nullptr) fprintf(stderr, "cannot load %s\n", path.c_str());
  return log;
}

// A settings file of a long run: one other section, then a run log of
// `entries` pass entries.
bool WriteLongLog(const std::string& path, long entries) {
  FILE* f = fopen(path.c_str(), "w");
  if (f == nullptr) return perror(path.c_str()), false;
  fputs("[Other]\nname = bench\n\n\n[" NFTEST_RUN_SECTION "]\n", f);
  for (long i = 0; i < entries; ++i) fprintf(f, "%03ld = " NFTEST_PASS_MESSAGE "%ld\n", i, i + 1);
  return fclose(f) == 0;
}

// The floor of a save: the same bytes written to a new file, synced and
// renamed over the old one.
bool FloorSave(const std::string& dir, const std::string& bytes) {
  const std::string copy = dir + "/floor.ini.tmp";
  const int fd = open(copy.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return perror(copy.c_str()), false;
  bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()) && fsync(fd) == 0;
  ok = close(fd) == 0 && ok;
  return ok && rename(copy.c_str(), (dir + "/floor.ini").c_str()) == 0;
}

// The program's save on a run log of `entries` entries loaded from a file,
// each save after one more pass entry (which replaces one loaded entry in
// place, as a restarted run does), alternating with the floor and the
// library's SaveFile of the same document.
int Save(const std::string& dir, long entries, int repetitions) {
  const std::string settings = dir + "/bench.ini";
  if (!WriteLongLog(settings, entries)) return 1;
  const std::unique_ptr<RunLog> log = RunLog::Open(settings);
  if (log == nullptr) return fprintf(stderr, "cannot load %s\n", settings.c_str()), 1;
  SettingsDocument ini;
  if (ini.LoadFile(settings.c_str()) != SI_OK) return fprintf(stderr, "library load failed\n"), 1;
  std::vector<double> safe, floor, plain;
  std::string bytes;
  for (int r = 0; r < repetitions; ++r) {
    log->AddPassEntry(r + 1);
    double t = Now();
    if (!log->Save()) return fprintf(stderr, "save failed\n"), 1;
    safe.push_back(Now() - t);

    char key[kEntryKeySize], message[kEntryMessageSize];
    FormatEntryKey(EntryKind::Pass, r, key);
    FormatEntryMessage(EntryKind::Pass, r + 1, message);
    ini.SetValue(NFTEST_RUN_SECTION, key, message, nullptr, false);
    bytes.clear();  // Save appends
    if (ini.Save(bytes, true) != SI_OK) return fprintf(stderr, "Save failed\n"), 1;
    t = Now();
    if (!FloorSave(dir, bytes)) return 1;
    floor.push_back(Now() - t);

    const std::string copy = dir + "/plain.ini";
    t = Now();
    if (ini.SaveFile(copy.c_str(), true) != SI_OK) return fprintf(stderr, "SaveFile failed\n"), 1;
    plain.push_back(Now() - t);
  }
  // The three wrote the same bytes.
  std::string saved, plainBytes;
  std::string error;
  if (!ReadRegularFile(settings, SIZE_MAX, &saved, &error) ||
      !ReadRegularFile(dir + "/plain.ini", SIZE_MAX, &plainBytes, &error) || saved != bytes || plainBytes != bytes) {
    return fprintf(stderr, "the saves differ\n"), 1;
  }
  printf("%.6f %.6f %.6f %zu\n", Median(safe), Median(floor), Median(plain), bytes.size());
  return 0;
}

// kB of a "Vm...:" line of /proc/PID/status.
long StatusKb(const char* pid, const char* field) {
  char path[64];
  snprintf(path, sizeof path, "/proc/%s/status", pid);
  FILE* f = fopen(path, "r");
  if (f == nullptr) return -1;
  char line[256];
  long kb = -1;
  const size_t n = strlen(field);
  while (fgets(line, sizeof line, f) != nullptr) {
    if (strncmp(line, field, n) == 0 && line[n] == ':') kb = atol(line + n + 1);
  }
  fclose(f);
  return kb;
}

// Samples the resident size of process PID while it makes COUNT saves of
// FILE into DIR: every millisecond, and every 0.1 ms while a save runs (from
// the creation of its copy, FILE with NFTEST_TEMP_SUFFIX, to the rename).
// Prints the peak at the first save (VmHWM: the start's load and first
// pass), then from the second save on the lowest and highest resident size
// seen and the most it rose during a save over its size when the save
// began, all in kB; then the saves it saw begin and the samples taken
// within them.
int Memory(const char* pid, const char* dir, const char* name, int count) {
  const int fd = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (fd < 0 || inotify_add_watch(fd, dir, IN_MOVED_TO | IN_CREATE) < 0) return perror("inotify"), 1;
  const std::string copy = std::string(name) + NFTEST_TEMP_SUFFIX;
  alignas(inotify_event) char buffer[4096];
  int seen = 0;
  long firstHwm = -1, low = -1, high = -1, atSaveStart = -1, rise = 0, windows = 0, samples = 0;
  while (seen < count) {
    const long rss = StatusKb(pid, "VmRSS");
    if (rss < 0) return fprintf(stderr, "process %s is gone\n", pid), 1;
    const ssize_t n = read(fd, buffer, sizeof buffer);
    for (ssize_t off = 0; off < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + off);
      off += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->len == 0) continue;
      if ((event->mask & IN_CREATE) != 0 && copy == event->name && seen >= 1) {
        atSaveStart = rss;
        ++windows;
      }
      if ((event->mask & IN_MOVED_TO) != 0 && strcmp(event->name, name) == 0) {
        if (++seen == 1) firstHwm = StatusKb(pid, "VmHWM");
        atSaveStart = -1;
      }
    }
    if (seen >= 2) {
      low = low < 0 || rss < low ? rss : low;
      high = rss > high ? rss : high;
    }
    if (atSaveStart >= 0) {
      rise = std::max(rise, rss - atSaveStart);
      ++samples;
    }
    usleep(atSaveStart >= 0 ? 100 : 1000);
  }
  printf("%ld %ld %ld %ld %ld %ld\n", firstHwm, low, high, rise, windows, samples);
  return 0;
}

// The peak resident size (kB) of the INI library's own load of FILE, in
// this process, and after three saves of it (SaveFile, as the program once
// saved), as the program's document is configured.
int LoadPeak(const char* path) {
  SettingsDocument ini;
  if (ini.LoadFile(path) != SI_OK) return fprintf(stderr, "cannot load %s\n", path), 1;
  const long load = StatusKb("self", "VmHWM");
  const std::string copy = std::string(path) + ".copy";
  for (int k = 0; k < 3; ++k) ini.SaveFile(copy.c_str(), true);
  unlink(copy.c_str());
  printf("%ld %ld\n", load, StatusKb("self", "VmHWM"));
  return 0;
}

int Report(const std::string& dir, long entries, int repetitions) {
  const std::string settings = dir + "/report.ini";
  const std::unique_ptr<RunLog> log = NewLog(settings);
  if (log == nullptr) return 1;
  for (long i = 0; i < entries; ++i) {
    if (i % 2 == 0) {
      log->AddFailureEntry(FailureKind::ShortWrite, 13754 - i % 7);
    } else {
      log->AddPassEntry(i / 2 + 1);
    }
  }
  if (!log->Save()) return fprintf(stderr, "save failed\n"), 1;
  std::vector<double> load, read, render;
  for (int r = 0; r < repetitions; ++r) {
    double t = Now();
    {
      SettingsDocument ini;
      if (ini.LoadFile(settings.c_str()) != SI_OK) return fprintf(stderr, "load failed\n"), 1;
    }
    load.push_back(Now() - t);
    t = Now();
    const FileReport report = ReportFile(settings);
    read.push_back(Now() - t);
    if (report.history.passes != entries / 2) return fprintf(stderr, "read %lld passes\n", (long long)report.history.passes), 1;
    t = Now();
    const std::string json = JsonReport({report}, {});
    render.push_back(Now() - t);
  }
  printf("%.6f %.6f %.6f\n", Median(load), Median(read), Median(render));
  return 0;
}

// The phases of one bare read-back loop, in seconds; `compare` is the part
// of `read` spent in memcmp.
struct LoopTimes {
  double total = 0, write = 0, sync = 0, read = 0, compare = 0;
};

// The bare loop: what a fill and read-back of `count` blocks costs without
// the stream, the seam or the bookkeeping of the pass. Blocks come from a
// BlockPool as the pass's do, made inside the timing as the pass makes its.
// With `direct` the blocks are read through a second descriptor opened
// O_DIRECT, into an aligned buffer, in place of the page cache.
bool BareReadBack(const std::string& path, size_t size, int64_t count, size_t chunkBytes, bool direct,
                  int64_t pass, LoopTimes* times) {
  const double start = Now();
  BlockPool blocks(size, static_cast<uint64_t>(start * 1e9) + static_cast<uint64_t>(pass));
  const size_t chunkBlocks = std::max<size_t>(1, chunkBytes / size);
  void* memory = nullptr;
  if (posix_memalign(&memory, 4096, chunkBlocks * size) != 0) return perror("posix_memalign"), false;
  const std::unique_ptr<unsigned char, decltype(&free)> chunk(static_cast<unsigned char*>(memory), free);
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (!blocks.ok() || fd < 0) return perror(path.c_str()), false;
  bool ok = true;
  for (int64_t j = 0; j < count && ok; ++j) {
    ok = write(fd, blocks.Block(pass, j), size) == static_cast<ssize_t>(size);
    if (!ok) fprintf(stderr, "write %lld: %s\n", static_cast<long long>(j), strerror(errno));
  }
  const double written = Now();
  if (ok && fdatasync(fd) != 0) ok = false, perror("fdatasync");
  const double synced = Now();
  posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  const int in = direct ? open(path.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC) : fd;
  if (in < 0) ok = false, perror("O_DIRECT");
  double compare = 0;
  for (int64_t first = 0; first < count && ok; first += static_cast<int64_t>(chunkBlocks)) {
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(chunkBlocks), count - first);
    const size_t bytes = static_cast<size_t>(n) * size;
    ok = pread(in, chunk.get(), bytes, static_cast<off_t>(first) * static_cast<off_t>(size)) ==
         static_cast<ssize_t>(bytes);
    const double read = Now();
    for (int64_t k = 0; k < n && ok; ++k) {
      ok = memcmp(chunk.get() + static_cast<size_t>(k) * size, blocks.Block(pass, first + k), size) == 0;
    }
    compare += Now() - read;
    if (!ok) fprintf(stderr, "read-back of blocks from %lld failed\n", static_cast<long long>(first));
  }
  if (direct && in >= 0) close(in);
  close(fd);
  unlink(path.c_str());
  const double end = Now();
  *times = {end - start, written - start, synced - written, end - synced, compare};
  return ok;
}

// One real pass's fill and read-back; its seconds, or a negative number
// when it wrote fewer blocks than asked or recorded a failure.
double RealReadBack(RunLog& log, const FillTarget& target, size_t size, uint64_t freeBlocks, int64_t pass) {
  const double start = Now();
  const FillOutcome outcome =
      RunFillPass(log, target, SystemFileOps(), static_cast<int64_t>(size), freeBlocks, pass);
  const double seconds = Now() - start;
  if (!outcome.entry.empty() || outcome.blocksWritten != static_cast<int64_t>(freeBlocks) - 1) {
    fprintf(stderr, "pass %lld: %lld blocks, %s (%s)\n", static_cast<long long>(pass),
            static_cast<long long>(outcome.blocksWritten), outcome.entry.c_str(), outcome.cause.c_str());
    return -1;
  }
  return seconds;
}

int ReadBackBench(const std::string& dir, int repetitions, size_t chunkBytes, bool direct) {
  const std::unique_ptr<RunLog> log = NewLog(dir + "/bench.ini");
  if (log == nullptr) return 1;
  struct statfs fs;
  if (statfs(dir.c_str(), &fs) != 0) return perror(dir.c_str()), 1;
  const size_t size = static_cast<size_t>(fs.f_bsize);
  const uint64_t freeBlocks = fs.f_bfree;
  const int64_t count = static_cast<int64_t>(freeBlocks) - 1;
  const FillTarget target{dir, dir + "/testNF.tmp"};
  const std::string loopFile = dir + "/loop.tmp";
  std::vector<double> pass, loop, ratio, write, sync, read, compare, save;
  // Pair 0 warms the caches and is not counted; the order alternates, so
  // that whichever runs second in a pair has no steady advantage.
  for (int r = 0; r <= repetitions; ++r) {
    double real = 0;
    LoopTimes bare;
    for (int turn = 0; turn < 2; ++turn) {
      if ((turn == 0) == (r % 2 == 0)) {
        real = RealReadBack(*log, target, size, freeBlocks, r + 1);
        if (real < 0) return 1;
        // What the whole pass does next: record the pass and save the log.
        const double start = Now();
        log->AddPassEntry(r + 1);
        if (!log->Save()) return perror("save"), 1;
        if (r > 0) save.push_back(Now() - start);
      } else if (!BareReadBack(loopFile, size, count, chunkBytes, direct, r + 1, &bare)) {
        return 1;
      }
    }
    if (r == 0) continue;
    pass.push_back(real);
    loop.push_back(bare.total);
    ratio.push_back(real / bare.total);
    write.push_back(bare.write);
    sync.push_back(bare.sync);
    read.push_back(bare.read);
    compare.push_back(bare.compare);
  }
  printf("%lld %zu %.6f %.6f %.4f %.4f %.4f %.6f %.6f %.6f %.6f %.6f\n", static_cast<long long>(count), size,
         Median(pass), Median(loop), Median(ratio), *std::min_element(ratio.begin(), ratio.end()),
         *std::max_element(ratio.begin(), ratio.end()), Median(write), Median(sync), Median(read),
         Median(compare), Median(save));
  return 0;
}

int WatchSaves(const char* dir, const char* name, int count) {
  const int fd = inotify_init1(IN_CLOEXEC);
  if (fd < 0 || inotify_add_watch(fd, dir, IN_MOVED_TO) < 0) return perror("inotify"), 1;
  alignas(inotify_event) char buffer[4096];
  int seen = 0;
  while (seen < count) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) return perror("read"), 1;
    const double t = Now();
    for (ssize_t off = 0; off < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + off);
      if (event->len > 0 && strcmp(event->name, name) == 0 && seen < count) {
        printf("%.6f\n", t);
        fflush(stdout);
        ++seen;
      }
      off += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  return 0;
}

int Gunzip(const char* path, int repetitions) {
  std::vector<double> times;
  uint64_t in = 0, out = 0;
  std::vector<char> chunk(1 << 16);
  for (int r = 0; r < repetitions; ++r) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    GzipReader reader;
    std::string error;
    in = out = 0;
    const GzipSink sink = [&out](const char*, size_t n) { out += n; };
    const double start = Now();
    for (ssize_t n; (n = read(fd, chunk.data(), chunk.size())) > 0; in += static_cast<uint64_t>(n)) {
      if (!reader.Feed(chunk.data(), static_cast<size_t>(n), sink, &error)) break;
    }
    if (!reader.Finish(&error)) {
      fprintf(stderr, "%s: %s\n", path, error.c_str());
      close(fd);
      return 1;
    }
    times.push_back(Now() - start);
    close(fd);
  }
  const double t = Median(times);
  printf("%.3f %llu %llu %.1f\n", t, static_cast<unsigned long long>(in), static_cast<unsigned long long>(out),
         out / t / 1e6);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "write-loop" && (argc == 5 || (argc == 6 && strcmp(argv[5], "sync") == 0))) {
    return WriteLoop(argv[2], strtoul(argv[3], nullptr, 10), atol(argv[4]), argc == 6);
  }
  if (mode == "save" && argc == 5) return Save(argv[2], atol(argv[3]), atoi(argv[4]));
  if (mode == "report" && argc == 5) return Report(argv[2], atol(argv[3]), atoi(argv[4]));
  if (mode == "read-back" && argc >= 4 && argc <= 6 && (argc < 6 || strcmp(argv[5], "direct") == 0)) {
    return ReadBackBench(argv[2], atoi(argv[3]), argc >= 5 ? strtoul(argv[4], nullptr, 10) : 1 << 20, argc == 6);
  }
  if (mode == "watch-saves" && argc == 5) return WatchSaves(argv[2], argv[3], atoi(argv[4]));
  if (mode == "gunzip" && argc == 4) return Gunzip(argv[2], atoi(argv[3]));
  if (mode == "memory" && argc == 6) return Memory(argv[2], argv[3], argv[4], atoi(argv[5]));
  if (mode == "load-peak" && argc == 3) return LoadPeak(argv[2]);
  if (mode == "long-log" && argc == 4) return WriteLongLog(argv[2], atol(argv[3])) ? 0 : 1;
  fprintf(stderr,
          "usage: %s write-loop FILE BLOCK_SIZE COUNT [sync] | save DIR ENTRIES REPETITIONS |"
          " report DIR ENTRIES REPETITIONS | read-back DIR REPETITIONS [CHUNK_BYTES [direct]] |"
          " watch-saves DIR FILE COUNT | gunzip FILE REPETITIONS | memory PID DIR FILE COUNT |"
          " load-peak FILE | long-log FILE ENTRIES\n",
          argv[0]);
  return 2;
}
