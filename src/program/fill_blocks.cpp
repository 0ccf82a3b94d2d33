#include "fill_blocks.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// Larger than the longest window of the compressors that file systems and
// their tools use per extent (zstd's 2 MiB at its default level; btrfs,
// UBIFS, f2fs and ZFS compress 4 KiB to 128 KiB at a time).
constexpr size_t kPoolBytes = 4 << 20;

// splitmix64: fast, and good enough that no compressor finds structure.
uint64_t Next(uint64_t* state) {
  uint64_t z = (*state += UINT64_C(0x9E3779B97F4A7C15));
  z = (z ^ (z >> 30)) * UINT64_C(0xBF58476D1CE4E5B9);
  z = (z ^ (z >> 27)) * UINT64_C(0x94D049BB133111EB);
  return z ^ (z >> 31);
}

}  // namespace

BlockPool::BlockPool(size_t blockSize, uint64_t seed) : blockSize_(blockSize) {
  if (blockSize == 0) return;
  const size_t blocks = std::max<size_t>(1, (kPoolBytes + blockSize - 1) / blockSize);
  if (blocks > std::numeric_limits<size_t>::max() / blockSize) return;
  const size_t bytes = blocks * blockSize;
  pool_ = static_cast<unsigned char*>(malloc(bytes));
  if (pool_ == nullptr) return;
  poolBlocks_ = blocks;
  uint64_t state = seed;
  for (size_t at = 0; at < bytes; at += sizeof(uint64_t)) {
    const uint64_t word = Next(&state);
    memcpy(pool_ + at, &word, std::min(sizeof word, bytes - at));
  }
}

BlockPool::~BlockPool() { free(pool_); }

const unsigned char* BlockPool::Block(int64_t passNumber, int64_t index) {
  unsigned char* block = pool_ + static_cast<size_t>(index) % poolBlocks_ * blockSize_;
  const int64_t stamp[2] = {passNumber, index};
  memcpy(block, stamp, std::min(sizeof stamp, blockSize_));
  return block;
}
