#include "fill_pass.h"

#include <sys/vfs.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

// Blocks to write for a free count: one less than it, never positive for 0 or 1.
int64_t BlockCount(uint64_t freeBlocks) {
  const uint64_t capped = std::min<uint64_t>(freeBlocks, std::numeric_limits<int64_t>::max());
  return static_cast<int64_t>(capped) - 1;
}

}  // namespace

void RunFillPass(RunLog& log, const FillTarget& target, FileOps& ops, int64_t blockSize,
                 uint64_t freeBlocks) {
  if (blockSize <= 0 || static_cast<uint64_t>(blockSize) > std::numeric_limits<size_t>::max()) {
    return;
  }
  const size_t size = static_cast<size_t>(blockSize);
  auto* block = static_cast<unsigned char*>(malloc(size));
  if (block == nullptr) return;
  for (size_t k = 0; k < size; ++k) block[k] = static_cast<unsigned char>(k % 256);

  const int64_t blockCount = BlockCount(freeBlocks);
  FILE* scratch = ops.OpenStream(target.scratchFile.c_str(), "a+");
  for (int64_t j = 0; scratch != nullptr && j < blockCount; ++j) {
    try {
      if (ops.WriteStream(block, size, scratch) < size) {
        log.AddFailureEntry(FailureKind::ShortWrite, j);
        break;
      }
    } catch (...) {
      log.AddFailureEntry(FailureKind::Exception, j);
      break;
    }
  }
  // Data still buffered in the stream is written out here; a failure then leaves no entry.
  if (scratch != nullptr) fclose(scratch);
  remove(target.scratchFile.c_str());
  free(block);
}

void RunPass(RunLog& log, const FillTarget& target, FileOps& ops, int64_t* passCounter) {
  // A scratch file left by a killed run goes before the free space is measured.
  remove(target.scratchFile.c_str());
  struct statfs fs;
  if (ops.StatFs(target.fileSystem.c_str(), &fs) >= 0) {
    RunFillPass(log, target, ops, static_cast<int64_t>(fs.f_bsize), fs.f_bfree);
  }
  ++*passCounter;
  log.AddPassEntry(*passCounter);
  log.Save();
}
