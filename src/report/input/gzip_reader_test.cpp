/*
 * Feeds gzip streams to the reader in pieces of several sizes and compares the contents, the error
 * text and the size of the pieces handed on with what they must be. Whole streams come from zlib's
 * deflate; broken ones are cut or changed copies of these, or are put together bit by bit. Gunzip
 * runs a fresh reader over one stream, Feed until the input ends or fails and then Finish, and
 * gathers the outcome in a Decoded. For streams damaged at random, a plain loop over zlib's
 * inflate gives the expected verdict and output. The random bytes come from fixed seeds, so a
 * failing case comes back on the next run.
 */
#include "gzip_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "crc32.h"
#include "console_fixture.h"
#include "gzip_fixture.h"

namespace {

// What one run of the reader gave. The output handed on before a fault stays in out when ok turns
// false, so a test can compare it too.
struct Decoded {
  bool ok = true;
  std::string out;
  std::string error;
  size_t largestPiece = 0;
};

// Decodes `stream` fed in pieces of `piece` bytes.
Decoded Gunzip(const std::string& stream, size_t piece) {
  GzipReader reader;
  Decoded d;
  const GzipSink sink = [&d](const char* data, size_t size) {
    d.out.append(data, size);
    d.largestPiece = std::max(d.largestPiece, size);
  };
  // An empty stream never enters the loop, so its verdict is Finish's alone ("cut short"). The
  // last piece is whatever is left, and a failed Feed ends the loop with its error in d.
  for (size_t at = 0; at < stream.size() && d.ok; at += piece) {
    d.ok = reader.Feed(stream.data() + at, std::min(piece, stream.size() - at), sink, &d.error);
  }
  if (d.ok) d.ok = reader.Finish(&d.error);
  return d;
}

// The same seed at each call: a shorter result is the beginning of a longer one. Bytes like these
// hardly compress.
std::string Random(size_t size) {
  std::mt19937 random(7);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(random());
  return out;
}

// A kernel log's lines, with runs of one byte among them (long matches, at distance 1).
std::string Repetitive(size_t size) {
  std::string out;
  // Runs until out has at least size bytes, so the resize below only cuts, mostly in the middle of
  // a line, and never pads with zero bytes.
  for (int p = 1; out.size() < size; ++p) {
    out += "[ " + std::to_string(p * 191) + ".123456] nftest: " + PassMessage(p, p, true, 25517, 52 + p % 7, 26, 0, p) +
           "\n";
    // The runs (1050 bytes at p = 50) are longer than deflate's longest match of 258 bytes, so one
    // run takes several matches.
    if (p % 50 == 0) out += std::string(1000 + p, 'x') + "\n";
  }
  out.resize(size);
  return out;
}

// Longer than any stream here, so std::min in Gunzip hands over the whole stream in one Feed.
constexpr size_t kWhole = size_t(1) << 30;

// Every input goes through each mix of level, strategy and memLevel, so that stored, fixed and
// dynamic blocks all reach the reader. Level 0 stores the data whatever the strategy; memLevel 1
// leaves deflate a small symbol buffer and so makes many short blocks.
TEST(GzipReaderTest, DecodesWhatZlibMakesFedInPiecesOfAnySize) {
  const struct {
    const char* name;
    // Both inputs are larger than kGzipPieceMax (65536), so the reader must fill its output buffer
    // more than once for each.
    std::string data;
  } inputs[] = {{"random", Random(100000)}, {"repetitive", Repetitive(200000)}};
  const struct {
    const char* name;
    int strategy;
  } strategies[] = {{"default", Z_DEFAULT_STRATEGY}, {"fixed", Z_FIXED}, {"huffman only", Z_HUFFMAN_ONLY}};
  for (const auto& input : inputs) {
    for (int level : {0, 1, 6, 9}) {
      for (const auto& strategy : strategies) {
        for (int memLevel : {1, 8}) {
          const std::string stream = ZlibGzip(input.data, level, strategy.strategy, memLevel);
          ASSERT_FALSE(stream.empty());
          for (size_t piece : {size_t(1), size_t(7), size_t(65536), kWhole}) {
            if (piece == 1 && memLevel != 1) continue;  // byte by byte through the most block boundaries only
            const Decoded d = Gunzip(stream, piece);
            const std::string where = std::string(input.name) + ", level " + std::to_string(level) + ", " +
                                      strategy.name + ", memLevel " + std::to_string(memLevel) + ", pieces of " +
                                      std::to_string(piece);
            ASSERT_TRUE(d.ok) << where << ": " << d.error;
            // Compared inside ASSERT_TRUE so that a failure prints the two sizes and not the
            // contents.
            ASSERT_TRUE(d.out == input.data) << where << ": " << d.out.size() << " bytes of " << input.data.size();
            EXPECT_LE(d.largestPiece, kGzipPieceMax) << where;
          }
        }
      }
    }
  }
}

// Fed whole, a member's end falls inside one Feed, which must go on with the rest of its input;
// fed byte by byte, it falls between two calls, and the reader must remember that a member has
// ended.
TEST(GzipReaderTest, ReadsConcatenatedAndEmptyMembers) {
  const std::string a = Repetitive(70000), b = Random(40000);
  const struct {
    const char* name;
    std::string stream;
    std::string contents;
  } cases[] = {
      {"empty member", ZlibGzip(""), ""},
      {"two members", ZlibGzip(a) + ZlibGzip(b, 1), a + b},
      {"an empty member between two", ZlibGzip(a, 9) + ZlibGzip("") + ZlibGzip(b, 0), a + b},
      {"the same member twice", ZlibGzip(a) + ZlibGzip(a), a + a},
  };
  for (const auto& c : cases) {
    for (size_t piece : {size_t(1), size_t(7), kWhole}) {
      const Decoded d = Gunzip(c.stream, piece);
      ASSERT_TRUE(d.ok) << c.name << ", pieces of " << piece << ": " << d.error;
      EXPECT_TRUE(d.out == c.contents) << c.name << ", pieces of " << piece;
    }
  }
}

TEST(GzipReaderTest, SkipsEveryHeaderField) {
  const std::string text = Repetitive(5000);
  std::string extra = "AB\x04\x00" "\x01\x02\x00\x03";  // one subfield, with zero bytes in it
  std::string name = "board07.console", comment = "rack 3, slot 7";
  const struct {
    const char* name;
    bool extra, fileName, comment, crc;
  } cases[] = {
      {"none", false, false, false, false}, {"FEXTRA", true, false, false, false},
      {"FNAME", false, true, false, false}, {"FCOMMENT", false, false, true, false},
      {"FHCRC", false, false, false, true}, {"all", true, true, true, true},
  };
  for (const auto& c : cases) {
    // Zeroed, so that a field whose pointer stays null is left out of the header. The strings set
    // below are not copied by zlib and must live until the stream is made.
    gz_header h{};
    h.time = 1797650090;
    h.os = 3;
    if (c.extra) {
      h.extra = reinterpret_cast<Bytef*>(&extra[0]);
      h.extra_len = static_cast<uInt>(extra.size());
    }
    if (c.fileName) h.name = reinterpret_cast<Bytef*>(&name[0]);
    if (c.comment) h.comment = reinterpret_cast<Bytef*>(&comment[0]);
    h.hcrc = c.crc ? 1 : 0;
    const std::string stream = ZlibGzip(text, 6, Z_DEFAULT_STRATEGY, 8, &h);
    // Pieces of 1 and 3 bytes split the header fields between calls of Feed.
    for (size_t piece : {size_t(1), size_t(3), kWhole}) {
      // The member twice over: the fields must be skipped again after the reader has reset zlib
      // for the second one.
      const Decoded d = Gunzip(stream + stream, piece);
      ASSERT_TRUE(d.ok) << c.name << ", pieces of " << piece << ": " << d.error;
      EXPECT_TRUE(d.out == text + text) << c.name << ", pieces of " << piece;
    }
  }
}

// A stored block right after a Huffman one begins with bytes the decoder
// already holds as bits: zlib's deflateParams switches to level 0 between
// the two, after first parts of every length mod 16.
TEST(GzipReaderTest, ReadsAStoredBlockAfterAHuffmanBlock) {
  const std::string text = Repetitive(20000), stored = Random(3000);
  for (size_t extra = 0; extra < 16; ++extra) {
    // 37 is 5 mod 16, which shares no factor with 16, so the 16 lengths meet each remainder once:
    // 5000 leaves 8, 5037 leaves 13, 5074 leaves 2.
    const std::string first = text.substr(0, 5000 + extra * 37);
    z_stream z{};
    ASSERT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // Room for far more than the 8555 bytes of input at most, so no deflate call below stops for
    // want of output.
    std::string stream(100000, '\0');
    z.next_out = reinterpret_cast<Bytef*>(&stream[0]);
    z.avail_out = static_cast<uInt>(stream.size());
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(first.data()));
    z.avail_in = static_cast<uInt>(first.size());
    ASSERT_EQ(deflate(&z, Z_NO_FLUSH), Z_OK);
    // Deflate may still hold input of the first part; deflateParams compresses it at the old level
    // and ends that block before the new level counts. The block need not end on a byte boundary.
    ASSERT_EQ(deflateParams(&z, 0, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stored.data()));
    z.avail_in = static_cast<uInt>(stored.size());
    ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Without the cut, the unused zero bytes would follow the member and be read as trailing
    // garbage.
    stream.resize(z.total_out);
    deflateEnd(&z);
    for (size_t piece : {size_t(7), kWhole}) {
      const Decoded d = Gunzip(stream, piece);
      ASSERT_TRUE(d.ok) << "first part of " << first.size() << ", pieces of " << piece << ": " << d.error;
      EXPECT_TRUE(d.out == first + stored) << "first part of " << first.size() << ", pieces of " << piece;
    }
  }
}

// Holds back what a large stream expands to: the sink has it in pieces of
// at most 64 KiB, each as it comes.
TEST(GzipReaderTest, HandsOnABombInBoundedPieces) {
  const size_t size = size_t(16) << 20;
  const std::string stream = ZlibGzip(std::string(size, '\0'), 9);
  // 16 MiB must come from fewer than 33555 bytes, so that the single Feed below really expands a
  // small input.
  ASSERT_LT(stream.size(), size / 500);
  GzipReader reader;
  size_t total = 0, largest = 0, pieces = 0;
  bool zeros = true;
  std::string error;
  ASSERT_TRUE(reader.Feed(
      stream.data(), stream.size(),
      [&](const char* data, size_t n) {
        total += n;
        largest = std::max(largest, n);
        ++pieces;
        // Checked as it comes, since the sink keeps none of the output.
        zeros = zeros && std::all_of(data, data + n, [](char c) { return c == 0; });
      },
      &error))
      << error;
  EXPECT_TRUE(reader.Finish(&error)) << error;
  EXPECT_EQ(total, size);
  EXPECT_LE(largest, kGzipPieceMax);
  // 16 MiB in pieces of at most 64 KiB takes 256 calls or more.
  EXPECT_GE(pieces, size / kGzipPieceMax);
  EXPECT_TRUE(zeros);
}

// Deflate data written by hand: bits from the lowest, prefix codes from their first bit.
class Bits {
 public:
  // For header fields and extra bits. Put(1, 1).Put(2, 2) writes the bits 1, 0, 1, which fill the
  // first byte from below to 5.
  Bits& Put(uint32_t value, int bits) {
    for (int k = 0; k < bits; ++k) Bit((value >> k) & 1);
    return *this;
  }
  // For prefix codes: Code(1, 2) writes 0 and then 1, where Put(1, 2) writes 1 and then 0.
  Bits& Code(uint32_t code, int length) {
    for (int k = length - 1; k >= 0; --k) Bit((code >> k) & 1);
    return *this;
  }
  // The fixed code of a literal/length symbol.
  Bits& Fixed(int sym) {
    // 'a' (97) becomes 0x30 + 97 = 0x91 in 8 bits; 256, the end of the block, is seven zero bits;
    // 257, a match of length 3, is 1 in 7 bits. 286 has a code here though no valid stream may use
    // it, which one of the broken streams needs.
    if (sym < 144) return Code(0x30 + sym, 8);
    if (sym < 256) return Code(0x190 + sym - 144, 9);
    if (sym < 280) return Code(sym - 256, 7);
    return Code(0xC0 + sym - 280, 8);
  }
  std::string Done() const {
    std::string out = out_;
    // The unused high bits of a last, partly filled byte stay zero. Works on a copy, so the
    // builder itself is left as it was.
    if (n_ > 0) out += static_cast<char>(acc_);
    return out;
  }

 private:
  void Bit(uint32_t b) {
    // Between calls acc_ holds n_ bits, 0 to 7 of them; b must be 0 or 1.
    acc_ |= b << n_;
    if (++n_ == 8) {
      out_ += static_cast<char>(acc_);
      acc_ = 0;
      n_ = 0;
    }
  }
  std::string out_;
  uint32_t acc_ = 0;
  int n_ = 0;
};

// The length is given because the zero bytes would end a C string early.
const std::string kHeader("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03", 10);

// A member of `deflate`, its trailer that of `contents`.
std::string Member(const std::string& deflate, const std::string& contents) {
  std::string out = kHeader + deflate;
  const uint32_t crc = Crc32(0, contents.data(), contents.size());
  const uint32_t size = static_cast<uint32_t>(contents.size());
  // Both trailer fields go lowest byte first, the CRC-32 before the length.
  for (int k = 0; k < 4; ++k) out += static_cast<char>(crc >> (8 * k));
  for (int k = 0; k < 4; ++k) out += static_cast<char>(size >> (8 * k));
  return out;
}

// A dynamic block's header up to its code lengths, the code lengths' code
// giving 2 bits to each of 0 (00), 2 (01), 16 (10) and 18 (11).
Bits Dynamic(int nlen, int ndist) {
  Bits b;
  // The last block, of type 2, then the counts less their least values: nlen must be at least 257
  // and ndist at least 1. 16 lengths are sent, since symbol 2 stands sixteenth in their order.
  b.Put(1, 1).Put(2, 2).Put(nlen - 257, 5).Put(ndist - 1, 5).Put(16 - 4, 4);
  // In their order: 16 17 18 0 8 7 9 6 10 5 11 4 12 3 13 2.
  const int lengths[16] = {2, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2};
  for (int l : lengths) b.Put(l, 3);
  return b;
}

// Takes the stream by value, so the caller's stays whole; at must lie inside it. A mask other than
// 0 always changes the byte.
std::string Flip(std::string s, size_t at, char mask = 1) {
  s[at] = static_cast<char>(s[at] ^ mask);
  return s;
}

TEST(GzipReaderTest, FailsCleanlyOnABrokenStream) {
  const std::string text = Repetitive(100000);
  // In the stored stream byte 200 is content as it stands, so flipping it breaks no deflate rule
  // and only the CRC can tell.
  const std::string deflated = ZlibGzip(text, 6), stored = ZlibGzip(text, 0);
  // The trailer is the last 8 bytes: the CRC begins at n - 8, the length at n - 4.
  const size_t n = deflated.size();
  // Contents of the member before the one whose match reaches back too far. If the window outlived
  // a member, distance 1 would find an 'a', and "aaa" would fit the trailer and pass.
  const std::string a100(100, 'a');
  // In the dynamic blocks, Code(3, 2) is symbol 18, a run of 11 zero lengths plus its 7 extra
  // bits. The incomplete code is 97 zeros, length 2 for 'a', 138 and 20 zeros, length 2 for symbol
  // 256 and 0 for the distance code: 97 + 1 + 138 + 20 + 1 + 1 = 258, just the 257 + 1 announced.
  // Two runs of 138 make 276 and overrun that count.
  const struct {
    const char* name;
    std::string stream;
    const char* error;  // nullptr: any
  } cases[] = {
      {"empty", "", "cut short"},
      {"cut in the header", deflated.substr(0, 5), "cut short"},
      {"cut after the header", deflated.substr(0, 10), "cut short"},
      {"cut in the data", deflated.substr(0, n / 2), "cut short"},
      {"cut before the trailer", deflated.substr(0, n - 8), "cut short"},
      {"cut in the trailer", deflated.substr(0, n - 3), "cut short"},
      {"cut in a stored block", stored.substr(0, stored.size() / 2), "cut short"},
      {"cut in the second member", deflated + deflated.substr(0, 20), "cut short"},
      {"a byte flipped in stored data", Flip(stored, 200), "crc mismatch"},
      {"a byte flipped in compressed data", Flip(deflated, n / 2, 0x10), nullptr},
      {"a byte flipped in the crc", Flip(deflated, n - 8), "crc mismatch"},
      {"a wrong length", Flip(deflated, n - 4), "length mismatch"},
      {"not gzip", "nftest: started\n", "not gzip"},
      {"compression method 7", Flip(deflated, 2, 0x0F), "not gzip"},
      {"reserved header flag", Flip(deflated, 3, 0x20), "bad gzip header"},
      {"header crc wrong", Member("", "").substr(0, 3) + '\x02' + kHeader.substr(4) + "\x12\x34" + deflated.substr(10),
       "header crc mismatch"},
      {"trailing garbage", deflated + "garbage", "trailing garbage"},
      {"block type 3", Member(Bits().Put(1, 1).Put(3, 2).Done(), ""), "corrupt deflate data"},
      {"stored length not its complement", Member(Bits().Put(1, 1).Put(0, 2).Put(0, 5).Put(5, 16).Put(5, 16).Done(), ""),
       "corrupt deflate data"},
      {"distance beyond the output's start",
       Member(Bits().Put(1, 1).Put(1, 2).Fixed('a').Fixed(257).Code(1, 5).Fixed(256).Done(), "aaaa"),
       "corrupt deflate data"},
      {"distance into the previous member",
       ZlibGzip(a100) + Member(Bits().Put(1, 1).Put(1, 2).Fixed(257).Code(0, 5).Fixed(256).Done(), "aaa"),
       "corrupt deflate data"},
      {"fixed literal/length code 286", Member(Bits().Put(1, 1).Put(1, 2).Fixed(286).Done(), ""),
       "corrupt deflate data"},
      {"fixed distance code 30",
       Member(Bits().Put(1, 1).Put(1, 2).Fixed('a').Fixed(257).Code(30, 5).Fixed(256).Done(), "aaaa"),
       "corrupt deflate data"},
      {"code lengths' code over-subscribed",
       Member(Bits().Put(1, 1).Put(2, 2).Put(0, 5).Put(0, 5).Put(0, 4).Put(1, 3).Put(1, 3).Put(1, 3).Put(1, 3).Done(),
              ""),
       "corrupt deflate data"},
      // 'a' and the end of block, two codes of 2 bits: incomplete.
      {"literal/length code incomplete",
       Member(Dynamic(257, 1)
                  .Code(3, 2).Put(97 - 11, 7).Code(1, 2)
                  .Code(3, 2).Put(127, 7).Code(3, 2).Put(20 - 11, 7).Code(1, 2).Code(0, 2)
                  .Done(),
              ""),
       "corrupt deflate data"},
      {"no end of block code", Member(Dynamic(257, 1).Code(3, 2).Put(127, 7).Code(3, 2).Put(120 - 11, 7).Done(), ""),
       "corrupt deflate data"},
      {"a repeat before any length", Member(Dynamic(257, 1).Code(2, 2).Put(0, 2).Done(), ""), "corrupt deflate data"},
      {"more lengths than codes", Member(Dynamic(257, 1).Code(3, 2).Put(127, 7).Code(3, 2).Put(127, 7).Done(), ""),
       "corrupt deflate data"},
      {"more literal/length codes than 286", Member(Bits().Put(1, 1).Put(2, 2).Put(30, 5).Done(), ""),
       "corrupt deflate data"},
  };
  for (const auto& c : cases) {
    // The error must be the same whether the fault arrives in one call or spread over many.
    for (size_t piece : {size_t(1), kWhole}) {
      const Decoded d = Gunzip(c.stream, piece);
      EXPECT_FALSE(d.ok) << c.name << ", pieces of " << piece;
      if (c.error != nullptr) {
        EXPECT_EQ(d.error, c.error) << c.name << ", pieces of " << piece;
      } else {
        // A flip in compressed data may break the deflate rules or only change the contents, so
        // just some message is asked for.
        EXPECT_FALSE(d.error.empty()) << c.name << ", pieces of " << piece;
      }
    }
  }
  // A broken stream stays broken.
  GzipReader reader;
  std::string error, again;
  const GzipSink ignore = [](const char*, size_t) {};
  EXPECT_FALSE(reader.Feed("plain text", 10, ignore, &error));
  // A whole, valid stream, refused because of the failure before it; again starts empty, so the
  // text checked must come from this call.
  EXPECT_FALSE(reader.Feed(deflated.data(), deflated.size(), ignore, &again));
  EXPECT_EQ(again, "not gzip");
  EXPECT_FALSE(reader.Finish(&again));
  EXPECT_EQ(again, "not gzip");
}

// zlib's verdict on a stream: its contents where it is one whole member
// with nothing after it, false otherwise; *out has what inflate gave up to
// the end or the fault either way.
bool ZlibGunzip(const std::string& stream, std::string* out) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(stream.data()));
  z.avail_in = static_cast<uInt>(stream.size());
  char chunk[16384];
  int status = Z_OK;
  while (status == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(chunk);
    z.avail_out = sizeof chunk;
    status = inflate(&z, Z_NO_FLUSH);
    // Appended before the status is looked at, so what inflate wrote ahead of a fault is kept.
    out->append(chunk, sizeof chunk - z.avail_out);
    if (status == Z_BUF_ERROR && z.avail_in == 0) break;  // cut short
    // No progress for want of output room is no fault: the next round offers the chunk afresh.
    if (status == Z_BUF_ERROR) status = Z_OK;
  }
  // Bytes left after the member's end count against the stream.
  const bool whole = status == Z_STREAM_END && z.avail_in == 0;
  inflateEnd(&z);
  return whole;
}

// Streams with bytes changed at random, some cut short: the reader accepts
// just those zlib's one-call inflate accepts, with the same contents, and
// hands on of a broken one all that inflate gave before the fault, in
// whatever pieces the stream came.
TEST(GzipReaderTest, AgreesWithZlibOnDamagedStreams) {
  gz_header h{};
  std::string name = "board07.console";
  h.name = reinterpret_cast<Bytef*>(&name[0]);
  h.hcrc = 1;
  const std::string text = Repetitive(6000);
  // One member each: matches with level 9, fixed codes, literals only in short blocks, stored
  // data, and a header with a name and a CRC for the damage to hit.
  const std::string bases[] = {ZlibGzip(text, 9), ZlibGzip(text, 6, Z_FIXED), ZlibGzip(text, 1, Z_HUFFMAN_ONLY, 1),
                               ZlibGzip(text.substr(0, 600), 0), ZlibGzip(text, 6, Z_DEFAULT_STRATEGY, 8, &h)};
  std::mt19937 random(11);
  int accepted = 0, rejected = 0;
  for (int k = 0; k < 3000; ++k) {
    std::string stream = bases[k % 5];
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int c = 0; c < changes; ++c) {
      const size_t at = random() % stream.size();
      // Either one bit flipped or a byte drawn anew, which may equal the old one, so a stream can
      // come out unchanged and be accepted.
      stream[at] = random() % 2 == 0 ? static_cast<char>(stream[at] ^ (1 << (random() % 8))) : static_cast<char>(random());
    }
    // The new size is always below the old and may be 0. 7 and 5 share no factor, so the cuts fall
    // on all five bases.
    if (k % 7 == 0) stream.resize(random() % stream.size());
    std::string expected;
    const bool ok = ZlibGunzip(stream, &expected);
    const Decoded d = Gunzip(stream, k % 2 == 0 ? kWhole : 1 + random() % 100);
    ASSERT_EQ(d.ok, ok) << "case " << k << ": " << d.error;
    if (ok) {
      ASSERT_TRUE(d.out == expected) << "case " << k;
      ++accepted;
    } else {
      ASSERT_FALSE(d.error.empty()) << "case " << k;
      // Holds only if the reader hands on the output of the very inflate call that reports the
      // fault.
      ASSERT_TRUE(d.out == expected) << "case " << k << ": " << d.error << ", " << d.out.size() << " bytes of "
                                     << expected.size();
      ++rejected;
    }
  }
  // Both verdicts came up (a change in a name, say, is no fault).
  EXPECT_GT(accepted, 0);
  EXPECT_GT(rejected, 0);
}

TEST(GzipReaderTest, TellsGzipByItsFirstBytes) {
  EXPECT_TRUE(LooksGzipped("\x1f\x8b\x08", 3));
  EXPECT_TRUE(LooksGzipped(ZlibGzip("x").data(), 10));
  EXPECT_FALSE(LooksGzipped("\x1f\x8b", 2));
  EXPECT_FALSE(LooksGzipped("\x1f\x8b\x07", 3));
  EXPECT_FALSE(LooksGzipped("[   1.0] nftest", 15));

  // Plain contents pass as they are, however the first bytes come.
  const std::string gz = ZlibGzip("nftest: a\n") + ZlibGzip("nftest: b\n");
  // The first two files are shorter than the three bytes needed to tell, so they reach the sink
  // only in Finish; 1f 8b alone passes as plain contents.
  for (const std::string& file : {std::string("ab"), std::string("\x1f\x8b"), std::string("plain\n"), gz}) {
    for (size_t piece : {size_t(1), size_t(2), kWhole}) {
      GzipOrPlain contents;
      std::string out, error;
      const GzipSink sink = [&out](const char* data, size_t size) { out.append(data, size); };
      bool ok = true;
      // Pieces of 2 split "plain\n" across the decision: "pl" is held back, "a" completes the
      // three bytes, and the "i" of the same piece must follow "pla" to the sink.
      for (size_t at = 0; at < file.size() && ok; at += piece) {
        ok = contents.Feed(file.data() + at, std::min(piece, file.size() - at), sink, &error);
      }
      ok = ok && contents.Finish(sink, &error);
      EXPECT_TRUE(ok) << error;
      EXPECT_EQ(out, file == gz ? "nftest: a\nnftest: b\n" : file) << "pieces of " << piece;
    }
  }
}

}  // namespace
