#include "gzip_reader.h"

#include <algorithm>
#include <cstring>

#include "crc32.h"

namespace {

constexpr size_t kWindow = 32 * 1024;
constexpr unsigned kFastBits = 10;
constexpr size_t kSlice = 64 * 1024;  // input taken into in_ at once

// The header's flags.
constexpr uint8_t kFlagHeaderCrc = 0x02;
constexpr uint8_t kFlagExtra = 0x04;
constexpr uint8_t kFlagName = 0x08;
constexpr uint8_t kFlagComment = 0x10;
constexpr uint8_t kFlagsReserved = 0xE0;

constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr uint16_t kDistanceBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                        193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// The order in which a dynamic block gives the lengths of the code lengths' code.
constexpr uint8_t kLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Builds the canonical code of `n` lengths. Returns 0 for a complete code,
// above 0 for an incomplete one, below 0 for one that is over-subscribed.
int Build(GzipReader::Code* code, const uint8_t* lengths, int n) {
  *code = GzipReader::Code();
  for (int s = 0; s < n; ++s) {
    ++code->count[lengths[s]];
    code->longest = std::max(code->longest, lengths[s]);
  }
  if (code->count[0] == n) return 0;  // no codes: complete, but nothing decodes
  int left = 1;
  for (int len = 1; len <= 15; ++len) {
    left <<= 1;
    left -= code->count[len];
    if (left < 0) return left;
  }
  uint16_t offsets[16];
  offsets[1] = 0;
  for (int len = 1; len < 15; ++len) offsets[len + 1] = static_cast<uint16_t>(offsets[len] + code->count[len]);
  for (int s = 0; s < n; ++s) {
    if (lengths[s] != 0) code->symbol[offsets[lengths[s]]++] = static_cast<uint16_t>(s);
  }
  // The short codes in the table, under their bits in stream order (the
  // code's first bit lowest).
  uint32_t next = 0;  // the canonical code of the current length
  int index = 0;
  for (unsigned len = 1; len <= kFastBits; ++len) {
    for (int k = 0; k < code->count[len]; ++k, ++next) {
      uint32_t reversed = 0;
      for (unsigned b = 0; b < len; ++b) reversed |= ((next >> b) & 1u) << (len - 1 - b);
      const uint16_t entry = static_cast<uint16_t>(code->symbol[index++] << 4 | len);
      for (uint32_t fill = reversed; fill < (1u << kFastBits); fill += 1u << len) code->fast[fill] = entry;
    }
    next <<= 1;
  }
  return left;
}

// A literal/length or distance code may be incomplete only where it is a
// single code of one bit (or, for distances, none at all).
bool Usable(const GzipReader::Code& code, int built, int n) {
  return built == 0 || (built > 0 && n == code.count[0] + code.count[1] && code.count[1] == 1);
}

}  // namespace

GzipReader::GzipReader() : out_(kWindow + kGzipPieceMax), outPos_(kWindow), flushed_(kWindow) {
  uint8_t lengths[288];
  std::fill(lengths, lengths + 144, 8);
  std::fill(lengths + 144, lengths + 256, 9);
  std::fill(lengths + 256, lengths + 280, 7);
  std::fill(lengths + 280, lengths + 288, 8);
  Build(&fixedLit_, lengths, 288);
  std::fill(lengths, lengths + 30, 5);
  Build(&fixedDist_, lengths, 30);  // incomplete: codes 30 and 31 are never valid
}

bool GzipReader::Fail(const char* what) {
  state_ = State::kFailed;
  error_ = what;
  return false;
}

bool GzipReader::Need(unsigned bits) {
  while (count_ < bits) {
    if (pos_ == in_.size()) return false;
    bits_ |= static_cast<uint64_t>(static_cast<uint8_t>(in_[pos_++])) << count_;
    count_ += 8;
  }
  return true;
}

void GzipReader::Fill() {
  while (count_ <= 56 && pos_ < in_.size()) {
    bits_ |= static_cast<uint64_t>(static_cast<uint8_t>(in_[pos_++])) << count_;
    count_ += 8;
  }
}

bool GzipReader::Byte(uint8_t* b) {
  if (!Need(8)) return false;
  *b = static_cast<uint8_t>(bits_);
  Drop(8);
  return true;
}

bool GzipReader::HeaderByte(uint8_t* b) {
  if (!Byte(b)) return false;
  headerCrc_ = Crc32(headerCrc_, b, 1);
  return true;
}

int GzipReader::Decode(const Code& code, int* sym) {
  Fill();
  const uint16_t entry = code.fast[bits_ & ((1u << kFastBits) - 1)];
  if (entry != 0) {
    const unsigned len = entry & 15u;
    if (len > count_) return 0;
    *sym = entry >> 4;
    Drop(len);
    return 1;
  }
  // A longer code (or none): the canonical walk, a bit at a time.
  int bits = 0, first = 0, index = 0;
  for (unsigned len = 1; len <= code.longest; ++len) {
    if (len > count_) return 0;
    bits |= static_cast<int>((bits_ >> (len - 1)) & 1u);
    const int n = code.count[len];
    if (bits - n < first) {
      *sym = code.symbol[index + (bits - first)];
      Drop(len);
      return 1;
    }
    index += n;
    first += n;
    first <<= 1;
    bits <<= 1;
  }
  return -1;
}

void GzipReader::Flush(const GzipSink& sink) {
  if (outPos_ == flushed_) return;
  const size_t n = outPos_ - flushed_;
  crc_ = Crc32(crc_, &out_[flushed_], n);
  length_ += static_cast<uint32_t>(n);
  sink(&out_[flushed_], n);
  flushed_ = outPos_;
}

// Makes room for `n` more bytes of output, keeping the window.
void GzipReader::Room(size_t n, const GzipSink& sink) {
  if (outPos_ + n <= out_.size()) return;
  Flush(sink);
  memmove(&out_[0], &out_[outPos_ - kWindow], kWindow);
  outPos_ = flushed_ = kWindow;
}

int GzipReader::ReadDynamic() {
  if (!Need(14)) return 0;
  const int nlen = static_cast<int>(bits_ & 31u) + 257;
  const int ndist = static_cast<int>((bits_ >> 5) & 31u) + 1;
  const int ncode = static_cast<int>((bits_ >> 10) & 15u) + 4;
  Drop(14);
  if (nlen > 286 || ndist > 30) return -1;
  uint8_t lengths[320] = {};
  for (int k = 0; k < ncode; ++k) {
    if (!Need(3)) return 0;
    lengths[kLengthOrder[k]] = static_cast<uint8_t>(bits_ & 7u);
    Drop(3);
  }
  Code lengthCode;
  if (Build(&lengthCode, lengths, 19) != 0) return -1;
  std::fill(lengths, lengths + 19, 0);
  for (int k = 0; k < nlen + ndist;) {
    int sym = 0;
    const int got = Decode(lengthCode, &sym);
    if (got <= 0) return got;
    if (sym < 16) {
      lengths[k++] = static_cast<uint8_t>(sym);
      continue;
    }
    uint8_t value = 0;
    int repeat = 0;
    if (sym == 16) {
      if (k == 0) return -1;
      value = lengths[k - 1];
      if (!Need(2)) return 0;
      repeat = 3 + static_cast<int>(bits_ & 3u);
      Drop(2);
    } else if (sym == 17) {
      if (!Need(3)) return 0;
      repeat = 3 + static_cast<int>(bits_ & 7u);
      Drop(3);
    } else {
      if (!Need(7)) return 0;
      repeat = 11 + static_cast<int>(bits_ & 127u);
      Drop(7);
    }
    if (k + repeat > nlen + ndist) return -1;
    std::fill(lengths + k, lengths + k + repeat, value);
    k += repeat;
  }
  if (lengths[256] == 0) return -1;  // no end of block
  if (!Usable(lit_, Build(&lit_, lengths, nlen), nlen)) return -1;
  if (!Usable(dist_, Build(&dist_, lengths + nlen, ndist), ndist)) return -1;
  return 1;
}

// Decodes the block's symbols up to its end: 1 at the end, 0 where the input
// runs out (the symbol it stopped in left unread), -1 where it is broken.
int GzipReader::Codes(const GzipSink& sink) {
  while (true) {
    const size_t pos = pos_;
    const uint64_t bits = bits_;
    const unsigned count = count_;
    int sym = 0;
    int got = Decode(lit_, &sym);
    if (got < 0) return -1;
    if (got > 0 && sym < 256) {
      Room(1, sink);
      out_[outPos_++] = static_cast<char>(sym);
      ++memberOut_;
      continue;
    }
    if (got > 0 && sym == 256) return 1;
    if (got > 0) {
      sym -= 257;
      if (sym >= 29) return -1;
      got = 0;
      if (Need(kLengthExtra[sym])) {
        const size_t length = kLengthBase[sym] + (bits_ & ((1u << kLengthExtra[sym]) - 1));
        Drop(kLengthExtra[sym]);
        int d = 0;
        got = Decode(dist_, &d);
        if (got < 0 || (got > 0 && d >= 30)) return -1;
        if (got > 0 && Need(kDistanceExtra[d])) {
          const size_t distance = kDistanceBase[d] + (bits_ & ((1u << kDistanceExtra[d]) - 1));
          Drop(kDistanceExtra[d]);
          if (distance > memberOut_) return -1;
          Room(length, sink);
          char* to = &out_[outPos_];
          const char* from = to - distance;
          if (distance >= length) {
            memcpy(to, from, length);
          } else {
            for (size_t k = 0; k < length; ++k) to[k] = from[k];
          }
          outPos_ += length;
          memberOut_ += length;
          continue;
        }
      }
    }
    // The input ran out inside the symbol: it is read again with more.
    pos_ = pos;
    bits_ = bits;
    count_ = count;
    return 0;
  }
}

bool GzipReader::Run(const GzipSink& sink) {
  while (true) {
    switch (state_) {
      case State::kFailed:
        return false;
      case State::kMagic: {
        uint8_t b = 0;
        if (left_ == 0) {
          if (!Byte(&b)) return true;
          if (b != 0x1f) return Fail(memberSeen_ ? "trailing garbage" : "not gzip");
          headerCrc_ = Crc32(0, &b, 1);
          fixed_[0] = b;
          left_ = 1;
        }
        while (left_ < 10) {
          if (!HeaderByte(&b)) return true;
          fixed_[left_++] = b;
          if (left_ == 2 && b != 0x8b) return Fail(memberSeen_ ? "trailing garbage" : "not gzip");
          if (left_ == 3 && b != 8) return Fail("not gzip");
          if (left_ == 4 && (b & kFlagsReserved) != 0) return Fail("bad gzip header");
        }
        flags_ = fixed_[3];
        left_ = 0;
        state_ = State::kExtraLength;
        break;
      }
      case State::kExtraLength: {
        if ((flags_ & kFlagExtra) == 0) {
          state_ = State::kName;
          break;
        }
        uint8_t b = 0;
        while (left_ < 2) {
          if (!HeaderByte(&b)) return true;
          fixed_[left_++] = b;
        }
        left_ = fixed_[0] | static_cast<size_t>(fixed_[1]) << 8;
        state_ = State::kExtra;
        break;
      }
      case State::kExtra:
        for (uint8_t b = 0; left_ > 0; --left_) {
          if (!HeaderByte(&b)) return true;
        }
        state_ = State::kName;
        break;
      case State::kName:
      case State::kComment: {
        const uint8_t flag = state_ == State::kName ? kFlagName : kFlagComment;
        for (uint8_t b = 1; (flags_ & flag) != 0 && b != 0;) {
          if (!HeaderByte(&b)) return true;
        }
        state_ = state_ == State::kName ? State::kComment : State::kHeaderCrc;
        break;
      }
      case State::kHeaderCrc:
        if ((flags_ & kFlagHeaderCrc) != 0) {
          if (!Need(16)) return true;
          if ((bits_ & 0xFFFFu) != (headerCrc_ & 0xFFFFu)) return Fail("header crc mismatch");
          Drop(16);
        }
        memberOut_ = 0;
        crc_ = 0;
        length_ = 0;
        final_ = false;
        state_ = State::kBlockHeader;
        break;
      case State::kBlockHeader: {
        if (final_) {
          Flush(sink);
          Drop(count_ % 8);
          left_ = 0;
          state_ = State::kTrailer;
          break;
        }
        if (!Need(3)) return true;
        final_ = (bits_ & 1u) != 0;
        const unsigned type = (bits_ >> 1) & 3u;
        Drop(3);
        if (type == 0) {
          Drop(count_ % 8);
          state_ = State::kStoredLength;
        } else if (type == 1) {
          lit_ = fixedLit_;
          dist_ = fixedDist_;
          state_ = State::kCodes;
        } else if (type == 2) {
          state_ = State::kDynamic;
        } else {
          return Fail("corrupt deflate data");
        }
        break;
      }
      case State::kStoredLength:
        if (!Need(32)) return true;
        if ((bits_ & 0xFFFFu) != (~bits_ >> 16 & 0xFFFFu)) return Fail("corrupt deflate data");
        left_ = bits_ & 0xFFFFu;
        Drop(32);
        state_ = State::kStored;
        break;
      case State::kStored:
        while (left_ > 0) {
          Room(1, sink);
          if (count_ >= 8) {
            uint8_t b = 0;
            Byte(&b);
            out_[outPos_++] = static_cast<char>(b);
            ++memberOut_;
            --left_;
            continue;
          }
          const size_t n = std::min({left_, in_.size() - pos_, out_.size() - outPos_});
          if (n == 0) return true;
          memcpy(&out_[outPos_], &in_[pos_], n);
          pos_ += n;
          outPos_ += n;
          memberOut_ += n;
          left_ -= n;
        }
        state_ = State::kBlockHeader;
        break;
      case State::kDynamic: {
        const size_t pos = pos_;
        const uint64_t bits = bits_;
        const unsigned count = count_;
        const int got = ReadDynamic();
        if (got < 0) return Fail("corrupt deflate data");
        if (got == 0) {
          pos_ = pos;
          bits_ = bits;
          count_ = count;
          return true;
        }
        state_ = State::kCodes;
        break;
      }
      case State::kCodes: {
        const int got = Codes(sink);
        if (got < 0) return Fail("corrupt deflate data");
        if (got == 0) return true;
        state_ = State::kBlockHeader;
        break;
      }
      case State::kTrailer: {
        uint8_t b = 0;
        while (left_ < 8) {
          if (!Byte(&b)) return true;
          trailer_[left_++] = b;
        }
        uint32_t crc = 0, length = 0;
        for (int k = 3; k >= 0; --k) {
          crc = crc << 8 | trailer_[k];
          length = length << 8 | trailer_[4 + k];
        }
        if (crc != crc_) return Fail("crc mismatch");
        if (length != length_) return Fail("length mismatch");
        memberSeen_ = true;
        left_ = 0;
        state_ = State::kMagic;
        break;
      }
    }
  }
}

bool GzipReader::Feed(const char* data, size_t size, const GzipSink& sink, std::string* error) {
  bool ok = state_ != State::kFailed;
  while (ok && size > 0) {
    const size_t n = std::min(size, kSlice);
    in_.append(data, n);
    data += n;
    size -= n;
    ok = Run(sink);
    in_.erase(0, pos_);
    pos_ = 0;
  }
  if (ok) Flush(sink);
  if (!ok) *error = error_;
  return ok;
}

bool GzipReader::Finish(std::string* error) {
  if (state_ == State::kFailed) {
    *error = error_;
    return false;
  }
  if (state_ == State::kMagic && left_ == 0 && memberSeen_ && count_ == 0 && in_.empty()) return true;
  *error = "cut short";
  return false;
}

bool LooksGzipped(const char* head, size_t size) {
  return size >= 3 && static_cast<uint8_t>(head[0]) == 0x1f && static_cast<uint8_t>(head[1]) == 0x8b &&
         static_cast<uint8_t>(head[2]) == 8;
}

bool GzipOrPlain::Feed(const char* data, size_t size, const GzipSink& sink, std::string* error) {
  if (kind_ == Kind::kUnknown) {
    const size_t take = std::min(size, 3 - head_.size());
    head_.append(data, take);
    data += take;
    size -= take;
    if (head_.size() < 3) return true;
    kind_ = LooksGzipped(head_.data(), head_.size()) ? Kind::kGzip : Kind::kPlain;
    if (kind_ == Kind::kPlain) {
      sink(head_.data(), head_.size());
    } else if (!gzip_.Feed(head_.data(), head_.size(), sink, error)) {
      return false;
    }
  }
  if (kind_ == Kind::kPlain) {
    if (size > 0) sink(data, size);
    return true;
  }
  return gzip_.Feed(data, size, sink, error);
}

bool GzipOrPlain::Finish(const GzipSink& sink, std::string* error) {
  if (kind_ == Kind::kUnknown) {
    if (!head_.empty()) sink(head_.data(), head_.size());
    return true;
  }
  return kind_ == Kind::kPlain || gzip_.Finish(error);
}
