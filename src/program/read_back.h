// The read-back of a pass: every block of the scratch file read again from
// the medium, past the page cache, and compared with the block written.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "file_ops.h"
#include "fill_blocks.h"

// The buffer of the read-back: whole blocks, 1 MiB or one block, aligned
// for O_DIRECT; data is null when it cannot be allocated.
struct ReadChunk {
  explicit ReadChunk(size_t blockSize);
  ~ReadChunk();
  ReadChunk(const ReadChunk&) = delete;
  ReadChunk& operator=(const ReadChunk&) = delete;
  size_t blocks;
  unsigned char* data = nullptr;
};

// What the read-back found: how many blocks read back different from what
// was written, were missing from the file or could not be read; the first
// of them (-1 for none), and why it was bad ("data differs", "end of
// file", or the failed read's error text).
struct ReadBackResult {
  int64_t badBlocks = 0;
  int64_t firstBad = -1;
  std::string cause;
};

// Whether offsets and sizes of `blockSize` blocks appended at `base` suit
// O_DIRECT on the devices in use.
bool SuitsDirectReads(off_t base, size_t blockSize);

// Reads blocks 0 to count - 1 of pass `passNumber`, block 0 at `base`, back
// from the medium and compares each with blocks.Block(passNumber, j).
// `buffered` is the fill's own descriptor, whose clean pages are dropped
// first; `direct` (or -1) the file opened O_DIRECT, read instead until the
// device refuses a direct read's alignment (EINVAL). Goes on to the end
// after a bad block; a chunk whose read fails is read again block by block,
// so that each block that cannot be read is counted on its own.
ReadBackResult ReadBack(FileOps& ops, int buffered, int direct, off_t base, BlockPool& blocks, ReadChunk& buffer,
                        size_t blockSize, int64_t count, int64_t passNumber);
