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
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "fill_blocks.h"
#include "fixed_names.h"
#include "read_back.h"

namespace {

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

// Records the pass's failure entry, and why: the refused call's `error`
// (0 for none).
void Record(FillOutcome* outcome, RunLog& log, FailureKind kind, int64_t block, int error) {
  outcome->failure = true;
  outcome->kind = kind;
  outcome->block = block;
  outcome->entry = log.AddFailureEntry(kind, block);
  outcome->cause = error != 0 ? strerror(error) : "";
}

// Errors with which sync_file_range says it cannot do its work here (no
// such call, a file it does not take), rather than that the medium failed.
bool WriteBehindUnsupported(int error) {
  return error == ENOSYS || error == EINVAL || error == ESPIPE || error == EOPNOTSUPP;
}

// The write-behind of a fill: windows of whole blocks, each written back
// while the next is written.
class WriteBehind {
 public:
  WriteBehind(FileOps& ops, int fd, off_t base, size_t blockSize)
      : ops_(ops), fd_(fd), base_(base), blockSize_(blockSize),
        windowBlocks_(std::max<int64_t>(1, static_cast<int64_t>(kWriteBehindBytes / blockSize))) {}

  // Block `block` was written. Once it ends a window, starts that window's
  // write-back and waits for the window before it. False, with errno set
  // and *failedBlock the first block of the window refused, where the
  // medium refused a write-back.
  bool Written(int64_t block, int64_t* failedBlock) {
    if (!working_ || (block + 1) % windowBlocks_ != 0) return true;
    const int64_t window = block + 1 - windowBlocks_;
    if (!Sync(window, SYNC_FILE_RANGE_WRITE)) return Refused(window, failedBlock);
    if (waiting_ >= 0 &&
        !Sync(waiting_, SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER)) {
      return Refused(waiting_, failedBlock);
    }
    waiting_ = window;
    return true;
  }

 private:
  bool Sync(int64_t window, unsigned flags) {
    const off_t bytes = static_cast<off_t>(blockSize_);
    return ops_.SyncFileRange(fd_, base_ + static_cast<off_t>(window) * bytes,
                              static_cast<off_t>(windowBlocks_) * bytes, flags) == 0;
  }
  // The call failed: the medium's refusal, or no write-behind here (the
  // fill then goes on without it).
  bool Refused(int64_t window, int64_t* failedBlock) {
    if (WriteBehindUnsupported(errno)) {
      working_ = false;
      return true;
    }
    *failedBlock = window;
    return false;
  }

  FileOps& ops_;
  int fd_;
  off_t base_;
  size_t blockSize_;
  int64_t windowBlocks_;
  int64_t waiting_ = -1;  // first block of the window written back, not yet waited for
  bool working_ = true;
};

// A block the pass writes to the file system, and the read-back's buffer:
// made once there is a block to write.
struct PassData {
  PassData(size_t blockSize, int64_t passNumber) : blocks(blockSize, PoolSeed(passNumber)), readChunk(blockSize) {}
  bool ok() const { return blocks.ok() && readChunk.data != nullptr; }
  BlockPool blocks;
  ReadChunk readChunk;
};

}  // namespace

bool FileSystemRefusedOpen(int error) {
  return error == EROFS || error == EIO || error == EBADMSG || error == EUCLEAN || error == ENOSPC ||
         error == EDQUOT;
}

int64_t KeptBackBlocks(const struct statfs& fs) {
  // ext2, ext3 and ext4 share the magic; only ext4 keeps clusters back, and
  // a fill that ends where the others end is within the allowance too.
  constexpr long kExtMagic = 0xEF53;
  if (static_cast<long>(fs.f_type) != kExtMagic) return 0;
  return static_cast<int64_t>(std::min<uint64_t>(fs.f_blocks / 50, 4096));
}

FillOutcome RunFillPass(RunLog& log, const FillTarget& target, FileOps& ops, int64_t blockSize,
                        uint64_t freeBlocks, int64_t passNumber, int64_t keptBack) {
  FillOutcome outcome;
  if (blockSize <= 0 || static_cast<uint64_t>(blockSize) > std::numeric_limits<size_t>::max()) {
    return outcome;
  }
  const size_t size = static_cast<size_t>(blockSize);
  outcome.blockSize = blockSize;
  const int64_t blockCount = BlockCount(freeBlocks);
  const double opening = ops.MonotonicSeconds();
  FILE* scratch = ops.OpenStream(target.scratchFile.c_str(), "a+");
  const int openError = errno;
  const double opened = ops.MonotonicSeconds();
  if (scratch == nullptr) {
    const int error = openError;
    if (FileSystemRefusedOpen(error)) Record(&outcome, log, FailureKind::ShortWrite, 0, error);
    remove(target.scratchFile.c_str());
    return outcome;
  }
  // A pass that writes nothing (a full root) costs nothing: the pool and
  // the buffer are made only for a block to write.
  std::unique_ptr<PassData> data;
  if (blockCount > 0) {
    data.reset(new (std::nothrow) PassData(size, passNumber));
    if (data == nullptr || !data->ok()) {
      fclose(scratch);
      remove(target.scratchFile.c_str());
      return outcome;
    }
  }
  // Unbuffered: each block goes to the file in one write(2) of its own,
  // straight from the pool. glibc's buffer of one block would copy every
  // other block into it first (3% to 6% of a pass on tmpfs), and a write(2)
  // refused there would show in the next block's fwrite, one index late.
  setvbuf(scratch, nullptr, _IONBF, 0);
  // The write time is the medium's: the open, then the writes and the sync,
  // without the making of the blocks (most of a short pass's time on a
  // small board's CPU).
  const double writing = ops.MonotonicSeconds();
  // Appending: the blocks follow whatever the file already holds.
  struct stat st;
  const off_t base = fstat(fileno(scratch), &st) == 0 ? st.st_size : 0;
  WriteBehind writeBehind(ops, fileno(scratch), base, size);
  // The refused write, recorded once the read-back has shown whether the
  // blocks before it were kept: a block the medium lost outweighs it.
  bool refused = false;
  int refusedError = 0;
  bool threw = false;
  int64_t refusedWriteBack = -1;
  int writeBackError = 0;
  int64_t accepted = 0;
  while (accepted < blockCount) {
    try {
      errno = 0;
      if (ops.WriteStream(data->blocks.Block(passNumber, accepted), size, scratch) < size) {
        refusedError = errno;
        refused = true;
        break;
      }
    } catch (...) {
      Record(&outcome, log, FailureKind::Exception, accepted, 0);
      threw = true;
      break;
    }
    if (!writeBehind.Written(accepted++, &refusedWriteBack)) {
      writeBackError = errno;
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
  outcome.writeSeconds = (opened - opening) + (ops.MonotonicSeconds() - writing);
  if (threw) {
    // Recorded already; a stream that throws is a test's, and its file is not read back.
  } else if (refusedWriteBack >= 0) {
    // A root that turned read-only can still take blocks into the page
    // cache, and refuse them at write-back: none of the refused window reached the medium.
    outcome.blocksWritten = refusedWriteBack;
    Record(&outcome, log, FailureKind::ShortWrite, refusedWriteBack, writeBackError);
  } else if (!synced) {
    Record(&outcome, log, FailureKind::ShortWrite, accepted, refused ? refusedError : syncError);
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
    ReadBackResult readBack;
    if (held > 0) {
      const int direct =
          SuitsDirectReads(base, size) ? open(target.scratchFile.c_str(), O_RDONLY | O_DIRECT | O_CLOEXEC) : -1;
      const double reading = ops.MonotonicSeconds();
      readBack = ReadBack(ops, fileno(scratch), direct, base, data->blocks, data->readChunk, size, held, passNumber);
      outcome.readSeconds = ops.MonotonicSeconds() - reading;
      if (direct >= 0) close(direct);
    }
    outcome.badBlocks = readBack.badBlocks;
    if (readBack.firstBad >= 0) {
      Record(&outcome, log, FailureKind::ReadBack, readBack.firstBad, 0);
      outcome.cause = readBack.cause;
      if (refused) {
        outcome.cause += "; the write of block " + std::to_string(accepted) + " was refused";
        if (refusedError != 0) outcome.cause += std::string(": ") + strerror(refusedError);
      }
    } else if (refused) {
      Record(&outcome, log, FailureKind::ShortWrite, accepted, refusedError);
      const int64_t unwritten = blockCount - accepted;
      outcome.usualEnd = refusedError == ENOSPC && (unwritten <= blockCount / 20 || unwritten - blockCount / 20 <= keptBack);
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
    outcome = RunFillPass(log, target, ops, static_cast<int64_t>(fs.f_bsize), fs.f_bfree, passNumber,
                          KeptBackBlocks(fs));
  }
  // The usual end needs no line: the pass line gives its blocks, and a
  // line a pass would outrun the kernel's rate limit on a small, fast root.
  if (outcome.failure && !outcome.usualEnd) {
    FailureLine line;
    line.pass = passNumber;
    line.kind = outcome.kind;
    line.block = outcome.block;
    line.reason = outcome.cause;
    kernelLog.Write(LOG_ERR, FormatFailureLine(line));
  }
  loop->passCounter = passNumber;
  log.AddPassEntry(passNumber);
  const bool saved = log.Save();
  const int saveError = errno;
  PassFigures figures;
  figures.blocks = outcome.blocksWritten;
  figures.blockSize = outcome.blockSize;
  figures.writeSeconds = outcome.writeSeconds;
  figures.readSeconds = outcome.readSeconds;
  figures.badBlocks = outcome.badBlocks;
  figures.saved = saved;
  if (saved) {
    if (loop->saveFailing) kernelLog.Write(LOG_NOTICE, FormatSavedAgainLine(log.settingsPath()));
    loop->saveFailing = false;
  } else {
    if (!loop->saveFailing) {
      kernelLog.Write(LOG_ERR, FormatSaveRefusedLine({log.settingsPath(), strerror(saveError), log.UnsavedEntries()}));
    }
    loop->saveFailing = true;
  }
  // The run log's CRC covers every entry: made only for a line to be written.
  const double now = ops.MonotonicSeconds();
  if (loop->lines.LineDue(now)) {
    figures.runLogCrc = log.Crc();
    // A few small reads of sysfs, for the line alone: a line's wear is its last pass's.
    if (loop->medium != nullptr && outcome.blocksWritten > 0) figures.wear = ReadMediumWear(*loop->medium);
  }
  loop->lines.Add(passNumber, figures, now, kernelLog);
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
