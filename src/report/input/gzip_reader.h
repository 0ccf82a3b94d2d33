// A capture kept compressed, read as its contents: gzip members (RFC 1952
// over RFC 1951) decoded by zlib's inflate as the stream comes. Memory is
// fixed (zlib's state and 32 KiB window, and 64 KiB of output), whatever
// the stream expands to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct z_stream_s;

// Takes each piece of decoded output, at most kGzipPieceMax bytes; the
// piece is valid only during the call.
using GzipSink = std::function<void(const char*, size_t)>;

constexpr size_t kGzipPieceMax = 64 * 1024;

// Decodes a gzip stream fed in pieces of any size: one member or several
// concatenated (as `cat a.gz b.gz` makes them), each member's header
// (FEXTRA, FNAME, FCOMMENT, FHCRC) checked and skipped, its CRC-32 and
// length checked at its end.
class GzipReader {
 public:
  GzipReader();
  ~GzipReader();
  GzipReader(const GzipReader&) = delete;
  GzipReader& operator=(const GzipReader&) = delete;

  // Decodes `size` bytes of the stream, handing the output to `sink` as it
  // comes, all of it decoded so far by the time Feed returns, up to the
  // fault where there is one. False, with *error saying what ("not gzip",
  // "bad gzip header", "header crc mismatch", "corrupt deflate data", "crc
  // mismatch", "length mismatch", "trailing garbage", "out of memory"),
  // where the stream is broken; every later call then fails the same way.
  bool Feed(const char* data, size_t size, const GzipSink& sink, std::string* error);

  // The end of the input: false, with *error "cut short", where no member
  // ended or the last one is cut short (or where Feed failed: its error).
  bool Finish(std::string* error);

 private:
  struct EndStream {
    void operator()(z_stream_s* z) const;
  };

  bool Fail(const char* what);
  // Inflates the input zlib holds, to its end, the member's end or a fault.
  void Inflate(const GzipSink& sink);

  std::unique_ptr<z_stream_s, EndStream> z_;
  std::vector<char> out_;
  bool failed_ = false;
  std::string error_;
  bool inMember_ = false;    // a member's first byte was fed, its end not yet
  bool memberSeen_ = false;  // a member ended
};

// Whether `head` (the file's first bytes) starts a gzip stream (1f 8b 08).
bool LooksGzipped(const char* head, size_t size);

// A file's contents as they are read: decoded where its first bytes are
// gzip's, as they are otherwise. The first bytes may come in pieces of any
// size (a pipe).
class GzipOrPlain {
 public:
  // False, with *error, where the file is gzip and the stream is broken.
  bool Feed(const char* data, size_t size, const GzipSink& sink, std::string* error);
  // The end of the file: false where a gzip stream is cut short.
  bool Finish(const GzipSink& sink, std::string* error);

 private:
  enum class Kind { kUnknown, kPlain, kGzip } kind_ = Kind::kUnknown;
  std::string head_;  // the first bytes, until there are enough to tell
  GzipReader gzip_;
};
