#include "gzip_reader.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace {

// Input handed to zlib at once (its counts are 32 bits).
constexpr size_t kSlice = size_t(1) << 30;

// What a fault zlib reports is, by its message; any other is in the
// deflate data.
const char* Reason(const char* message, bool memberSeen) {
  static const struct {
    const char* message;
    const char* reason;
  } reasons[] = {
      {"unknown compression method", "not gzip"},
      {"unknown header flags set", "bad gzip header"},
      {"header crc mismatch", "header crc mismatch"},
      {"incorrect data check", "crc mismatch"},
      {"incorrect length check", "length mismatch"},
  };
  if (message == nullptr) return "corrupt deflate data";
  // Not 1f 8b: the stream is no gzip, or what follows its last member is none.
  if (strcmp(message, "incorrect header check") == 0) return memberSeen ? "trailing garbage" : "not gzip";
  for (const auto& r : reasons) {
    if (strcmp(message, r.message) == 0) return r.reason;
  }
  return "corrupt deflate data";
}

}  // namespace

void GzipReader::EndStream::operator()(z_stream_s* z) const {
  inflateEnd(z);
  delete z;
}

GzipReader::GzipReader() : out_(kGzipPieceMax) {
  auto* z = new z_stream_s();
  // 16 + 15: gzip members only, with the largest window (any member's).
  if (inflateInit2(z, 16 + MAX_WBITS) != Z_OK) {
    delete z;
    Fail("out of memory");
    return;
  }
  z_.reset(z);
}

GzipReader::~GzipReader() = default;

bool GzipReader::Fail(const char* what) {
  failed_ = true;
  error_ = what;
  return false;
}

void GzipReader::Inflate(const GzipSink& sink) {
  z_stream_s* z = z_.get();
  int status = Z_OK;
  // Until the input is used up and the output has room left: zlib holds no
  // more output then.
  do {
    z->next_out = reinterpret_cast<Bytef*>(out_.data());
    z->avail_out = static_cast<uInt>(out_.size());
    status = inflate(z, Z_NO_FLUSH);
    const size_t n = out_.size() - z->avail_out;
    if (n > 0) sink(out_.data(), n);
  } while (status == Z_OK && (z->avail_in > 0 || z->avail_out == 0));
  if (status == Z_STREAM_END) {
    memberSeen_ = true;
    inMember_ = false;
    inflateReset(z);  // the next member's window starts empty
  } else if (status == Z_MEM_ERROR) {
    Fail("out of memory");
  } else if (status != Z_OK && status != Z_BUF_ERROR) {  // Z_BUF_ERROR: no output without more input
    Fail(Reason(z->msg, memberSeen_));
  }
}

bool GzipReader::Feed(const char* data, size_t size, const GzipSink& sink, std::string* error) {
  while (!failed_ && size > 0) {
    // zlib would tell a wrong first byte only with the second.
    if (!inMember_ && static_cast<uint8_t>(data[0]) != 0x1f) {
      Fail(memberSeen_ ? "trailing garbage" : "not gzip");
      break;
    }
    inMember_ = true;
    const size_t n = std::min(size, kSlice);
    z_->next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z_->avail_in = static_cast<uInt>(n);
    Inflate(sink);
    const size_t used = n - z_->avail_in;
    data += used;
    size -= used;
    if (used == 0 && inMember_ && !failed_) Fail("corrupt deflate data");  // zlib took nothing: never so
  }
  if (failed_) *error = error_;
  return !failed_;
}

bool GzipReader::Finish(std::string* error) {
  if (failed_) {
    *error = error_;
    return false;
  }
  if (inMember_ || !memberSeen_) {
    *error = "cut short";
    return false;
  }
  return true;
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
