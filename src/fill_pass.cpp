#include "fill_pass.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include "fill_blocks.h"
#include "fixed_names.h"

namespace {

// The read-back's chunk: large enough that the device gets requests of the
// size dd's are read with (a small board's CPU pays for every call and
// every request), small enough to find room in its memory.
constexpr size_t kReadChunkBytes = 1 << 20;
// The alignment of the read-back's buffer and offsets that O_DIRECT asks for:
// the largest logical block of the devices in use.
constexpr size_t kDirectAlignment = 4096;

// Blocks to write for a free count: one less than it, never positive for 0 or 1.
int64_t BlockCount(uint64_t freeBlocks) {
  const uint64_t capped = std::min<uint64_t>(freeBlocks, std::numeric_limits<int64_t>::max());
  return static_cast<int64_t>(capped) - 1;
}

// A different pool for every pass and every run.
uint64_t PoolSeed(int64_t passNumber) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<uint64_t>(now.tv_sec) * UINT64_C(1000000007) + static_cast<uint64_t>(now.tv_nsec) +
         (static_cast<uint64_t>(passNumber) << 32);
}

void Record(FillOutcome* outcome, std::string entry, int error) {
  outcome->entry = std::move(entry);
  outcome->cause = error != 0 ? strerror(error) : "";
}

// Reads `size` bytes at `offset`, retrying on EINTR and continuing after
// short counts. The bytes read (fewer at the end of the file), or -1 with
// errno set.
ssize_t ReadFully(FileOps& ops, int fd, unsigned char* data, size_t size, off_t offset) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ops.Pread(fd, data + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

// Where the read-back found the medium wrong: the block, -1 for none, and why.
struct ReadBackFault {
  int64_t block = -1;
  std::string cause;
};

// Checks blocks [first, first + count), read into `data` (`got` bytes of
// them), against the blocks of the pass.
ReadBackFault Compare(BlockPool& blocks, int64_t passNumber, const unsigned char* data, size_t size,
                      int64_t first, int64_t count, size_t got) {
  ReadBackFault fault;
  for (int64_t k = 0; k < count; ++k) {
    const size_t at = static_cast<size_t>(k) * size;
    if (got < at + size) {
      fault.block = first + k;
      fault.cause = "end of file";
      return fault;
    }
    if (memcmp(data + at, blocks.Block(passNumber, first + k), size) != 0) {
      fault.block = first + k;
      fault.cause = "data differs";
      return fault;
    }
  }
  return fault;
}

// The buffer of the read-back: whole blocks, kReadChunkBytes or one block,
// aligned for O_DIRECT; data is null when it cannot be allocated.
struct ReadChunk {
  explicit ReadChunk(size_t blockSize) : blocks(std::max<size_t>(1, kReadChunkBytes / blockSize)) {
    void* memory = nullptr;
    if (blocks <= std::numeric_limits<size_t>::max() / blockSize &&
        posix_memalign(&memory, kDirectAlignment, blocks * blockSize) == 0) {
      data = static_cast<unsigned char*>(memory);
    }
  }
  ~ReadChunk() { free(data); }
  ReadChunk(const ReadChunk&) = delete;
  ReadChunk& operator=(const ReadChunk&) = delete;
  size_t blocks;
  unsigned char* data = nullptr;
};

// Where the read-back reads: `direct`, the file opened O_DIRECT where the
// file system takes that, so that the blocks come from the medium into the
// buffer without the page cache and without the CPU copying them out of it
// (on a small board that copy costs as much as the comparison); else, or
// once the device refuses a direct read's alignment (EINVAL), `buffered`,
// the fill's own descriptor, whose pages were dropped.
struct ReadSource {
  int buffered;
  int direct;
};

// ReadFully from `source`, falling back to the buffered descriptor for
// good when a direct read is refused as misaligned.
ssize_t ReadFrom(FileOps& ops, ReadSource* source, unsigned char* data, size_t size, off_t offset) {
  if (source->direct >= 0) {
    const ssize_t n = ReadFully(ops, source->direct, data, size, offset);
    if (n >= 0 || errno != EINVAL) return n;
    source->direct = -1;
  }
  return ReadFully(ops, source->buffered, data, size, offset);
}

// Reads the `count` blocks of the pass back from `source`, block 0 at
// `base`, from the medium rather than the page cache, and compares each with
// the block written. A chunk whose read fails is read again block by block,
// so that the first block that cannot be read is the one named.
ReadBackFault ReadBack(FileOps& ops, ReadSource source, off_t base, BlockPool& blocks, ReadChunk& buffer,
                       size_t size, int64_t count, int64_t passNumber) {
  // After the sync the file's pages are clean: dropping them makes every
  // buffered read below go to the medium. On tmpfs the pages are the medium.
  posix_fadvise(source.buffered, 0, 0, POSIX_FADV_DONTNEED);
  const size_t chunkBlocks = buffer.blocks;
  unsigned char* chunk = buffer.data;
  ReadBackFault fault;
  for (int64_t first = 0; first < count && fault.block < 0;) {
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(chunkBlocks), count - first);
    const off_t offset = base + static_cast<off_t>(first) * static_cast<off_t>(size);
    const ssize_t got = ReadFrom(ops, &source, chunk, static_cast<size_t>(n) * size, offset);
    if (got >= 0) {
      fault = Compare(blocks, passNumber, chunk, size, first, n, static_cast<size_t>(got));
    } else {
      for (int64_t k = 0; k < n && fault.block < 0; ++k) {
        const ssize_t one =
            ReadFrom(ops, &source, chunk, size, offset + static_cast<off_t>(k * static_cast<int64_t>(size)));
        if (one < 0) {
          fault.block = first + k;
          fault.cause = strerror(errno);
        } else {
          fault = Compare(blocks, passNumber, chunk, size, first + k, 1, static_cast<size_t>(one));
        }
      }
    }
    first += n;
  }
  return fault;
}

}  // namespace

bool FileSystemRefusedOpen(int error) {
  return error == EROFS || error == EIO || error == EBADMSG || error == EUCLEAN || error == ENOSPC ||
         error == EDQUOT;
}

FillOutcome RunFillPass(RunLog& log, const FillTarget& target, FileOps& ops, int64_t blockSize,
                        uint64_t freeBlocks, int64_t passNumber) {
  FillOutcome outcome;
  if (blockSize <= 0 || static_cast<uint64_t>(blockSize) > std::numeric_limits<size_t>::max()) {
    return outcome;
  }
  const size_t size = static_cast<size_t>(blockSize);
  BlockPool blocks(size, PoolSeed(passNumber));
  ReadChunk readChunk(size);
  if (!blocks.ok() || readChunk.data == nullptr) return outcome;

  const int64_t blockCount = BlockCount(freeBlocks);
  FILE* scratch = ops.OpenStream(target.scratchFile.c_str(), "a+");
  if (scratch == nullptr) {
    const int error = errno;
    if (FileSystemRefusedOpen(error)) Record(&outcome, log.AddFailureEntry(FailureKind::ShortWrite, 0), error);
    remove(target.scratchFile.c_str());
    return outcome;
  }
  // Unbuffered: each block goes to the file in one write(2) of its own,
  // straight from the pool. glibc's buffer of one block would copy every
  // other block into it first (3% to 6% of a pass on tmpfs), and a write(2)
  // refused there would show in the next block's fwrite, one index late.
  setvbuf(scratch, nullptr, _IONBF, 0);
  // Appending: the blocks follow whatever the file already holds.
  struct stat opened;
  const off_t base = fstat(fileno(scratch), &opened) == 0 ? opened.st_size : 0;
  // The refused write, recorded once the read-back has shown whether the
  // blocks before it were kept: a block the medium lost outweighs it.
  bool refused = false;
  int refusedError = 0;
  bool threw = false;
  int64_t accepted = 0;
  for (; accepted < blockCount; ++accepted) {
    try {
      errno = 0;
      if (ops.WriteStream(blocks.Block(passNumber, accepted), size, scratch) < size) {
        refusedError = errno;
        refused = true;
        break;
      }
    } catch (...) {
      Record(&outcome, log.AddFailureEntry(FailureKind::Exception, accepted), 0);
      threw = true;
      break;
    }
  }
  outcome.blocksWritten = accepted;
  // Every block reaches the medium before the file is deleted: the kernel
  // drops the unwritten pages of a deleted file, and a failing medium
  // reports its write errors only at write-back.
  errno = 0;
  const bool synced = ops.FlushStream(scratch) == 0 && ops.Fdatasync(fileno(scratch)) == 0;
  const int syncError = errno;
  if (threw) {
    // Recorded already; a stream that throws is a test's, and its file is not read back.
  } else if (!synced) {
    Record(&outcome, log.AddFailureEntry(FailureKind::ShortWrite, accepted), refused ? refusedError : syncError);
  } else {
    // What the medium returns is what it holds: a block that reads back
    // different was lost, whatever the write said. After a refused write
    // the file holds the blocks before it (and perhaps a part of the
    // refused one, which is not read back).
    int64_t held = accepted;
    struct stat written;
    if (refused && fstat(fileno(scratch), &written) == 0) {
      held = std::min<int64_t>(accepted, std::max<off_t>(0, written.st_size - base) / static_cast<off_t>(size));
    }
    const bool aligned = base % static_cast<off_t>(kDirectAlignment) == 0 && size % kDirectAlignment == 0;
    const ReadSource source{fileno(scratch),
                            aligned ? open(target.scratchFile.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC) : -1};
    const ReadBackFault fault = ReadBack(ops, source, base, blocks, readChunk, size, held, passNumber);
    if (source.direct >= 0) close(source.direct);
    if (fault.block >= 0) {
      outcome.entry = log.AddFailureEntry(FailureKind::ReadBack, fault.block);
      outcome.cause = fault.cause;
      if (refused) {
        outcome.cause += "; the write of block " + std::to_string(accepted) + " was refused";
        if (refusedError != 0) outcome.cause += std::string(": ") + strerror(refusedError);
      }
    } else if (refused) {
      Record(&outcome, log.AddFailureEntry(FailureKind::ShortWrite, accepted), refusedError);
    }
  }
  fclose(scratch);
  remove(target.scratchFile.c_str());
  return outcome;
}

void RunPass(RunLog& log, const FillTarget& target, FileOps& ops, KernelLog& kernelLog, PassLoop* loop) {
  // A scratch file left by a killed run goes before the free space is measured.
  remove(target.scratchFile.c_str());
  const int64_t passNumber = loop->passCounter + 1;
  FillOutcome outcome;
  struct statfs fs;
  if (ops.StatFs(target.mountPoint.c_str(), &fs) >= 0) {
    outcome = RunFillPass(log, target, ops, static_cast<int64_t>(fs.f_bsize), fs.f_bfree, passNumber);
  }
  if (!outcome.entry.empty()) {
    const bool why = !outcome.cause.empty();
    kernelLog.Write(LOG_ERR, "pass %" PRId64 ": %s%s%s%s", passNumber, outcome.entry.c_str(), why ? " (" : "",
                    outcome.cause.c_str(), why ? ")" : "");
  }
  loop->passCounter = passNumber;
  log.AddPassEntry(passNumber);
  if (log.Save()) {
    if (loop->saveFailing) kernelLog.Write(LOG_NOTICE, NFTEST_SAVE_RESUMED_MESSAGE "%s", log.settingsPath().c_str());
    loop->saveFailing = false;
  } else {
    const int error = errno;
    if (!loop->saveFailing) {
      kernelLog.Write(LOG_ERR, NFTEST_SAVE_FAILING_MESSAGE "%s (%s); %" PRId64 " entries wait in memory",
                      log.settingsPath().c_str(), strerror(error), log.UnsavedEntries());
    }
    loop->saveFailing = true;
  }
  // A pass that wrote nothing (statfs failing, a full or read-only root)
  // would follow at once: pausing keeps the CPU idle, the log short and the
  // settings file from being rewritten many times a second.
  if (outcome.blocksWritten > 0) {
    loop->pauseSeconds = 1;
  } else {
    ops.Sleep(loop->pauseSeconds);
    loop->pauseSeconds = std::min(loop->pauseSeconds * 2, kMaxPauseSeconds);
  }
}
