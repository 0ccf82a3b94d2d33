#include "read_back.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The read-back's chunk: large enough that the device gets requests of the
// size dd's are read with (a small board's CPU pays for every call and
// every request), small enough to find room in its memory.
constexpr size_t kReadChunkBytes = 1 << 20;
// The alignment of the read-back's buffer and offsets that O_DIRECT asks for:
// the largest logical block of the devices in use.
constexpr size_t kDirectAlignment = 4096;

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

// Where the reads go: the direct descriptor while it works, else the buffered one.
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

void CountBad(ReadBackResult* result, int64_t block, const char* cause) {
  if (result->firstBad < 0) {
    result->firstBad = block;
    result->cause = cause;
  }
  ++result->badBlocks;
}

// Checks blocks [first, first + count), read into `data` (`got` bytes of
// them), against the blocks of the pass.
void Compare(BlockPool& blocks, int64_t passNumber, const unsigned char* data, size_t size, int64_t first,
             int64_t count, size_t got, ReadBackResult* result) {
  for (int64_t k = 0; k < count; ++k) {
    const size_t at = static_cast<size_t>(k) * size;
    if (got < at + size) {
      CountBad(result, first + k, "end of file");
    } else if (memcmp(data + at, blocks.Block(passNumber, first + k), size) != 0) {
      CountBad(result, first + k, "data differs");
    }
  }
}

}  // namespace

ReadChunk::ReadChunk(size_t blockSize) : blocks(std::max<size_t>(1, kReadChunkBytes / blockSize)) {
  void* memory = nullptr;
  if (blocks <= std::numeric_limits<size_t>::max() / blockSize &&
      posix_memalign(&memory, kDirectAlignment, blocks * blockSize) == 0) {
    data = static_cast<unsigned char*>(memory);
  }
}

ReadChunk::~ReadChunk() { free(data); }

bool SuitsDirectReads(off_t base, size_t blockSize) {
  return base % static_cast<off_t>(kDirectAlignment) == 0 && blockSize % kDirectAlignment == 0;
}

ReadBackResult ReadBack(FileOps& ops, int buffered, int direct, off_t base, BlockPool& blocks, ReadChunk& buffer,
                        size_t size, int64_t count, int64_t passNumber) {
  // After the sync the file's pages are clean: dropping them makes every
  // buffered read below go to the medium. On tmpfs the pages are the medium.
  posix_fadvise(buffered, 0, 0, POSIX_FADV_DONTNEED);
  ReadSource source{buffered, direct};
  const int64_t chunkBlocks = static_cast<int64_t>(buffer.blocks);
  unsigned char* chunk = buffer.data;
  ReadBackResult result;
  for (int64_t first = 0; first < count;) {
    const int64_t n = std::min<int64_t>(chunkBlocks, count - first);
    const off_t offset = base + static_cast<off_t>(first) * static_cast<off_t>(size);
    const ssize_t got = ReadFrom(ops, &source, chunk, static_cast<size_t>(n) * size, offset);
    if (got >= 0) {
      Compare(blocks, passNumber, chunk, size, first, n, static_cast<size_t>(got), &result);
    } else {
      for (int64_t k = 0; k < n; ++k) {
        const off_t at = offset + static_cast<off_t>(k) * static_cast<off_t>(size);
        const ssize_t one = ReadFrom(ops, &source, chunk, size, at);
        if (one < 0) {
          CountBad(&result, first + k, strerror(errno));
        } else {
          Compare(blocks, passNumber, chunk, size, first + k, 1, static_cast<size_t>(one), &result);
        }
      }
    }
    first += n;
  }
  return result;
}
