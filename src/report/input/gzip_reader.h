// A streaming gzip decoder (RFC 1952 members over RFC 1951 inflate), so
// that a capture kept compressed is read as its contents by a static
// binary that carries no zlib. Memory is fixed (a 32 KiB window and 64 KiB
// of output), whatever the stream expands to.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

  // Decodes `size` bytes of the stream, handing the output to `sink` as it
  // comes, all of it decoded so far by the time Feed returns. False, with
  // *error saying what ("not gzip", "bad gzip header", "header crc
  // mismatch", "corrupt deflate data", "crc mismatch", "length mismatch",
  // "trailing garbage"), where the stream is broken; every later call then
  // fails the same way.
  bool Feed(const char* data, size_t size, const GzipSink& sink, std::string* error);

  // The end of the input: false, with *error "cut short", where no member
  // ended or the last one is cut short (or where Feed failed: its error).
  bool Finish(std::string* error);

  // A prefix code of deflate, decoded by a table of its short codes and a
  // canonical walk for the long ones.
  struct Code {
    uint16_t count[16] = {};  // codes of each length
    uint16_t symbol[320] = {};  // symbols in canonical order
    uint16_t fast[1 << 10] = {};  // by the next 10 bits: symbol << 4 | length, 0 for a longer code
    uint8_t longest = 0;  // the longest code's length
  };

 private:
  enum class State {
    kMagic,       // the header's fixed 10 bytes
    kExtraLength,
    kExtra,
    kName,
    kComment,
    kHeaderCrc,
    kBlockHeader,
    kStoredLength,
    kStored,
    kDynamic,
    kCodes,
    kTrailer,
    kFailed,
  };

  bool Run(const GzipSink& sink);  // false where it failed; stops where the input runs out
  bool Fail(const char* what);
  bool Need(unsigned bits);
  void Fill();
  bool Byte(uint8_t* b);
  void Drop(unsigned bits) {
    bits_ >>= bits;
    count_ -= bits;
  }
  // 1: a symbol in *sym; 0: the input ran out first; -1: no such code.
  int Decode(const Code& code, int* sym);
  bool HeaderByte(uint8_t* b);  // a byte of the header, into its CRC
  int ReadDynamic();            // 1 read, 0 the input ran out, -1 broken
  int Codes(const GzipSink& sink);
  void Room(size_t n, const GzipSink& sink);
  void Flush(const GzipSink& sink);

  State state_ = State::kMagic;
  std::string error_;
  bool memberSeen_ = false;  // a member ended
  // The input not yet consumed; bits_ holds count_ bits read ahead of pos_.
  std::string in_;
  size_t pos_ = 0;
  uint64_t bits_ = 0;
  unsigned count_ = 0;
  // The header.
  uint8_t flags_ = 0;
  size_t left_ = 0;  // bytes left of the part being read (header, extra field, stored block, trailer)
  uint32_t headerCrc_ = 0;
  uint8_t fixed_[10] = {};
  uint8_t trailer_[8] = {};
  // The blocks.
  bool final_ = false;
  Code lit_, dist_;        // the block's codes
  Code fixedLit_, fixedDist_;
  // Output: [0, kWindow) of out_ holds the window before outPos_; bytes from
  // flushed_ to outPos_ are not yet handed on.
  std::vector<char> out_;
  size_t outPos_ = 0;
  size_t flushed_ = 0;
  uint64_t memberOut_ = 0;  // the member's output so far, for the reach of a distance
  uint32_t crc_ = 0;        // of the member's output handed on
  uint32_t length_ = 0;     // of it, modulo 2^32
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
