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

}  // namespace
