#include "fill_pass.h"

#include <sys/vfs.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <limits>

#include "fill_blocks.h"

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

}  // namespace

void RunFillPass(RunLog& log, const FillTarget& target, FileOps& ops, int64_t blockSize,
                 uint64_t freeBlocks, int64_t passNumber) {
  if (blockSize <= 0 || static_cast<uint64_t>(blockSize) > std::numeric_limits<size_t>::max()) {
    return;
  }
  const size_t size = static_cast<size_t>(blockSize);
  BlockPool blocks(size, PoolSeed(passNumber));
  if (!blocks.ok()) return;

  const int64_t blockCount = BlockCount(freeBlocks);
  FILE* scratch = ops.OpenStream(target.scratchFile.c_str(), "a+");
  if (scratch == nullptr) {
    remove(target.scratchFile.c_str());
    return;
  }
  bool refused = false;
  int64_t accepted = 0;
  for (; accepted < blockCount; ++accepted) {
    try {
      if (ops.WriteStream(blocks.Block(passNumber, accepted), size, scratch) < size) {
        log.AddFailureEntry(FailureKind::ShortWrite, accepted);
        refused = true;
        break;
      }
    } catch (...) {
      log.AddFailureEntry(FailureKind::Exception, accepted);
      refused = true;
      break;
    }
  }
  // Every block reaches the medium before the file is deleted: the kernel
  // drops the unwritten pages of a deleted file, and a failing medium
  // reports its write errors only at write-back.
  const bool synced = ops.FlushStream(scratch) == 0 && ops.Fdatasync(fileno(scratch)) == 0;
  if (!synced && !refused) log.AddFailureEntry(FailureKind::ShortWrite, accepted);
  fclose(scratch);
  remove(target.scratchFile.c_str());
}

void RunPass(RunLog& log, const FillTarget& target, FileOps& ops, int64_t* passCounter) {
  // A scratch file left by a killed run goes before the free space is measured.
  remove(target.scratchFile.c_str());
  struct statfs fs;
  if (ops.StatFs(target.mountPoint.c_str(), &fs) >= 0) {
    RunFillPass(log, target, ops, static_cast<int64_t>(fs.f_bsize), fs.f_bfree, *passCounter + 1);
  }
  ++*passCounter;
  log.AddPassEntry(*passCounter);
  log.Save();
}
