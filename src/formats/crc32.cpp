#include "crc32.h"

#include <array>

namespace {

// table[0] is the byte-at-a-time table; table[k] advances a byte through k
// more zero bytes, so that eight bytes are taken at a time ("slicing by 8").
using Tables = std::array<std::array<uint32_t, 256>, 8>;

Tables MakeTables() {
  Tables table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[0][n] = c;
  }
  for (size_t k = 1; k < 8; ++k) {
    for (uint32_t n = 0; n < 256; ++n) table[k][n] = (table[k - 1][n] >> 8) ^ table[0][table[k - 1][n] & 0xFF];
  }
  return table;
}

uint32_t Little32(const unsigned char* p) {
  return p[0] | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The product of two polynomials modulo the CRC's, in its reflected form
// (bit 31 the coefficient of x^0).
uint32_t MultiplyModP(uint32_t a, uint32_t b) {
  uint32_t product = 0;
  for (uint32_t m = 1u << 31; m != 0; m >>= 1) {
    if ((a & m) != 0) product ^= b;
    b = (b & 1) != 0 ? (b >> 1) ^ 0xEDB88320u : b >> 1;
  }
  return product;
}

// x^(8 * bytes) modulo the CRC's polynomial: what a CRC is multiplied by
// when that many bytes follow it.
uint32_t ShiftByBytes(uint64_t bytes) {
  uint32_t power = 1u << 23;  // x^8: one byte
  uint32_t shift = 1u << 31;  // x^0
  for (; bytes != 0; bytes >>= 1) {
    if ((bytes & 1) != 0) shift = MultiplyModP(power, shift);
    power = MultiplyModP(power, power);
  }
  return shift;
}

}  // namespace

uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t sizeB) {
  return MultiplyModP(ShiftByBytes(sizeB), crcA) ^ crcB;
}

uint32_t Crc32(uint32_t crc, const void* data, size_t size) {
  static const Tables table = MakeTables();
  const unsigned char* p = static_cast<const unsigned char*>(data);
  crc = ~crc;
  for (; size >= 8; size -= 8, p += 8) {
    const uint32_t low = crc ^ Little32(p), high = Little32(p + 4);
    crc = table[7][low & 0xFF] ^ table[6][(low >> 8) & 0xFF] ^ table[5][(low >> 16) & 0xFF] ^ table[4][low >> 24] ^
          table[3][high & 0xFF] ^ table[2][(high >> 8) & 0xFF] ^ table[1][(high >> 16) & 0xFF] ^ table[0][high >> 24];
  }
  for (; size > 0; --size, ++p) crc = table[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
  return ~crc;
}
