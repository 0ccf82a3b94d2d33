// The data of a fill: blocks that no compressing file system and no
// deduplicating controller can store in less than their size.
#pragma once

#include <cstddef>
#include <cstdint>

// A pool of pseudo-random blocks, made once per pass. Block j of a pass is
// pool block j mod poolBlocks() with the pass number and j stamped into its
// first 16 bytes (as far as the block holds them), so that every block of a
// pass differs from every other, and the pool is larger than the window of
// any compressor a file system uses.
class BlockPool {
 public:
  // Nothing usable (ok() false) when the pool cannot be allocated.
  BlockPool(size_t blockSize, uint64_t seed);
  ~BlockPool();
  BlockPool(const BlockPool&) = delete;
  BlockPool& operator=(const BlockPool&) = delete;

  bool ok() const { return pool_ != nullptr; }
  size_t poolBlocks() const { return poolBlocks_; }

  // Block `index` of pass `passNumber`, blockSize bytes, valid until the
  // next call.
  const unsigned char* Block(int64_t passNumber, int64_t index);

 private:
  size_t blockSize_;
  size_t poolBlocks_ = 0;
  unsigned char* pool_ = nullptr;
};
