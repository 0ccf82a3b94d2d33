// CRC-32 as zlib's crc32() computes it (the polynomial 0xEDB88320,
// reflected, inverted before and after), so that a reader with zlib, or
// `gzip`'s trailer, can check the figures the program prints.
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of `size` bytes at `data`, continuing from `crc` (0 to start),
// as crc32(crc, data, size) gives it.
uint32_t Crc32(uint32_t crc, const void* data, size_t size);

// The CRC-32 of two byte strings one after the other, from the CRC of the
// first (crcA), the CRC of the second (crcB) and the second's length, as
// zlib's crc32_combine() gives it; no byte is read again.
uint32_t Crc32Combine(uint32_t crcA, uint32_t crcB, uint64_t sizeB);
