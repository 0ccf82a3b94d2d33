#include "fill_blocks.h"

#include <gtest/gtest.h>
#include <zlib.h>
#include <zstd.h>

#include <string>
#include <unordered_set>

namespace {

// The blocks of one pass that cycles through the pool two and a half times.
std::string PassData(size_t blockSize, int64_t passNumber, size_t* blocks) {
  BlockPool pool(blockSize, 12345);
  EXPECT_TRUE(pool.ok());
  *blocks = pool.poolBlocks() * 5 / 2;
  std::string data;
  data.reserve(*blocks * blockSize);
  for (size_t j = 0; j < *blocks; ++j) {
    data.append(reinterpret_cast<const char*>(pool.Block(passNumber, static_cast<int64_t>(j))), blockSize);
  }
  return data;
}

TEST(BlockPoolTest, EveryBlockOfAPassDiffersFromEveryOther) {
  for (size_t blockSize : {512, 4096, 16384}) {
    SCOPED_TRACE(blockSize);
    size_t blocks = 0;
    const std::string data = PassData(blockSize, 7, &blocks);
    std::unordered_set<std::string> distinct;
    for (size_t j = 0; j < blocks; ++j) distinct.insert(data.substr(j * blockSize, blockSize));
    EXPECT_EQ(distinct.size(), blocks);
  }
}

TEST(BlockPoolTest, NoCompressorShrinksAPassByMoreThanOnePercent) {
  size_t blocks = 0;
  const std::string data = PassData(4096, 1, &blocks);
  const double floor = 0.99 * static_cast<double>(data.size());

  // zlib at its strongest, over the whole stream (UBIFS and btrfs use it).
  uLongf zlibSize = compressBound(data.size());
  std::string zlibOut(zlibSize, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(&zlibOut[0]), &zlibSize,
                      reinterpret_cast<const Bytef*>(data.data()), data.size(), 9),
            Z_OK);
  EXPECT_GE(static_cast<double>(zlibSize), floor);

  // zstd at its default level over the whole stream, and at its strongest
  // per 128 KiB extent, as btrfs, f2fs and ZFS compress.
  std::string zstdOut(ZSTD_compressBound(data.size()), '\0');
  const size_t whole = ZSTD_compress(&zstdOut[0], zstdOut.size(), data.data(), data.size(), 3);
  ASSERT_FALSE(ZSTD_isError(whole));
  EXPECT_GE(static_cast<double>(whole), floor);
  size_t extents = 0;
  for (size_t at = 0; at < data.size(); at += 128 * 1024) {
    const size_t n = ZSTD_compress(&zstdOut[0], zstdOut.size(), data.data() + at,
                                   std::min<size_t>(128 * 1024, data.size() - at), ZSTD_maxCLevel());
    ASSERT_FALSE(ZSTD_isError(n));
    extents += n;
  }
  EXPECT_GE(static_cast<double>(extents), floor);
}

TEST(BlockPoolTest, PassesDifferBlockForBlock) {
  BlockPool pool(4096, 1);
  const std::string first(reinterpret_cast<const char*>(pool.Block(1, 0)), 4096);
  const std::string second(reinterpret_cast<const char*>(pool.Block(2, 0)), 4096);
  EXPECT_NE(first, second);
}

}  // namespace
