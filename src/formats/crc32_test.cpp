#include "crc32.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

namespace {

// The figure a reader with zlib computes, in one piece or continued.
TEST(Crc32Test, IsZlibsCrc32) {
  std::string bytes(1031, '\0');  // every byte value, at every offset of the eight taken at a time
  for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k * 131 + k / 256);
  const std::string texts[] = {"", "a", "123456789", "000 = NF Test Times: 1\n", std::string(5000, '\xff'), bytes};
  for (const std::string& text : texts) {
    SCOPED_TRACE(text.substr(0, 20));
    const uLong expected = crc32(0, reinterpret_cast<const Bytef*>(text.data()), static_cast<uInt>(text.size()));
    EXPECT_EQ(Crc32(0, text.data(), text.size()), expected);
    for (size_t at : {text.size() / 2, text.size() / 3, size_t(1)}) {
      if (at > text.size()) continue;
      EXPECT_EQ(Crc32(Crc32(0, text.data(), at), text.data() + at, text.size() - at), expected) << at;
    }
  }
  EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
}

// Two parts' CRCs make the whole's, as zlib combines them: for bytes in
// hand, and for lengths no test holds in memory.
TEST(Crc32Test, CombineIsZlibsCrc32Combine) {
  const std::string text = "[RUN]\n000 = NF Test Times: 1\n0001 = NF test err: 812\n" + std::string(3000, 'x');
  for (size_t at : {size_t(0), size_t(1), size_t(7), size_t(8), text.size() / 2, text.size() - 1, text.size()}) {
    SCOPED_TRACE(at);
    const uint32_t head = Crc32(0, text.data(), at), tail = Crc32(0, text.data() + at, text.size() - at);
    EXPECT_EQ(Crc32Combine(head, tail, text.size() - at), Crc32(0, text.data(), text.size()));
  }
  for (uint64_t size : {UINT64_C(1), UINT64_C(255), UINT64_C(31) << 20, UINT64_C(5) << 32, (UINT64_C(1) << 62) + 3}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(Crc32Combine(0x12345678u, 0x9ABCDEF0u, size),
              crc32_combine64(0x12345678u, 0x9ABCDEF0u, static_cast<z_off64_t>(size)));
  }
}

}  // namespace
