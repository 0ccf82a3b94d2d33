// gzip streams made by zlib's deflate, for the tests of the reader's gzip input.
#pragma once

#include <zlib.h>

#include <string>

// `data` as one gzip member from zlib's deflate at `level` with `strategy`
// and `memLevel` (1 makes small blocks, so many of them), with `header`
// (name, comment, extra field, header CRC) where one is given.
inline std::string ZlibGzip(const std::string& data, int level = 6, int strategy = Z_DEFAULT_STRATEGY,
                            int memLevel = 8, gz_header* header = nullptr) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, 15 + 16, memLevel, strategy) != Z_OK) return "";
  if (header != nullptr) deflateSetHeader(&z, header);
  std::string out(deflateBound(&z, data.size()) + 1024, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(&out[0]);
  z.avail_out = static_cast<uInt>(out.size());
  const int status = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return status == Z_STREAM_END ? out : "";
}
