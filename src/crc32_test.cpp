/*
 * Compares Crc32 with zlib's crc32 on the same texts, whole and split in two, and with one fixed
 * value.
 */
#include "crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

// The figure a reader with zlib computes, in one piece or continued.
TEST(Crc32Test, IsZlibsCrc32) {
  const std::string texts[] = {"", "a", "123456789", "000 = NF Test Times: 1\n", std::string(5000, '\xff')};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 20));
    const uLong expected = crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    EXPECT_EQ(Crc32(0, text.data(), text.size()), expected);
    // For "" and "a" half is 0, so the first call gets no bytes and must return 0.
    const size_t half = text.size() / 2;
    EXPECT_EQ(Crc32(Crc32(0, text.data(), half), text.data() + half, text.size() - half), expected);
  }
  EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
}

}  // namespace
