/*
 * Turns a capture's bytes, from a file, standard input or memory, into lines for CaptureLines,
 * which fills the ConsoleCapture. Chunks read from a descriptor pass through GzipOrPlain, whose
 * sink feeds the LineSplitter; text in memory goes to the splitter directly. The splitter carries
 * an unfinished line from one Feed to the next, so its Finish must come after the last bytes.
 */
#include "console_capture.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console_builder.h"
#include "gzip_reader.h"

namespace {

// Splits a stream of bytes into lines for `builder`, keeping at most
// kConsoleLineCap bytes of each.
class LineSplitter {
 public:
  explicit LineSplitter(CaptureLines* builder) : b_(builder) { line_.reserve(kConsoleLineCap); }

  void Feed(const char* data, size_t size) {
    while (size > 0) {
      const void* nl = memchr(data, '\n', size);
      const size_t n = nl ? static_cast<size_t>(static_cast<const char*>(nl) - data) : size;
      Keep(data, n);
      // The rest stays in line_ for the next Feed to continue, so a line across two chunks comes
      // out whole.
      if (nl == nullptr) return;
      b_->FileLine(line_, cut_);
      line_.clear();
      cut_ = false;
      data += n + 1;
      size -= n + 1;
    }
  }

  // The last line, where the capture does not end with a newline.
  void Finish() {
    if (!line_.empty() || cut_) b_->FileLine(line_, cut_);
    b_->Finish();
  }

 private:
  void Keep(const char* data, size_t n) {
    // line_ never grows past the cap, so this cannot wrap. With 4000 bytes held and 200 more to
    // come, room is 96: 96 are kept and cut_ is set.
    const size_t room = kConsoleLineCap - line_.size();
    if (n > room) {
      cut_ = true;
      n = room;
    }
    line_.append(data, n);
  }

  CaptureLines* b_;
  std::string line_;
  bool cut_ = false;
};

}  // namespace

ConsoleCapture ReadConsoleCapture(const std::string& path) {
  ConsoleCapture c;
  c.path = path;
  int fd = 0;  // "-": standard input
  if (path != "-") {
    // O_NOCTTY keeps a terminal given as the path from becoming the controlling one before the
    // check below refuses it.
    fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
      c.error = std::string("cannot open: ") + strerror(errno);
      return c;
    }
  }
  struct stat st;
  // A terminal or another device would be read without end.
  if (fstat(fd, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode))) {
    c.error = "not a regular file or a pipe";
    if (fd != 0) close(fd);
    return c;
  }
  CaptureLines builder(&c);
  LineSplitter splitter(&builder);
  static constexpr size_t kChunk = 1 << 16;
  std::string buffer(kChunk, '\0');
  c.readable = true;
  // A gzip capture (by its first bytes, whatever its name) is read as its contents.
  GzipOrPlain contents;
  const GzipSink feed = [&splitter](const char* data, size_t size) { splitter.Feed(data, size); };
  std::string why;
  while (true) {
    const ssize_t n = read(fd, &buffer[0], kChunk);
    if (n == 0) {
      // A gzip stream cut short shows only when the input ends, so this can fail after every Feed
      // succeeded.
      if (!contents.Finish(feed, &why)) {
        c.readable = false;
        c.error = "cannot decompress: " + why;
      }
      break;
    }
    if (n < 0) {
      // A signal came before any byte was read; nothing is lost by reading again.
      if (errno == EINTR) continue;
      c.readable = false;
      c.error = std::string("cannot read: ") + strerror(errno);
      break;
    }
    if (!contents.Feed(buffer.data(), static_cast<size_t>(n), feed, &why)) {
      c.readable = false;
      c.error = "cannot decompress: " + why;
      break;
    }
  }
  if (fd != 0) close(fd);
  if (!c.readable) {
    // Lines read before the failure may already be in c, so a fresh capture carries only the path
    // and the reason.
    ConsoleCapture failed;
    failed.path = path;
    failed.error = c.error;
    return failed;
  }
  splitter.Finish();
  return c;
}

std::string WhyNoLines(const ConsoleCapture& capture) {
  if (!capture.runSection) return "no line of the program";
  return "no line of the program, and a [RUN] section: a settings file? Settings files go before --console "
         "(nftest-report [FILE...] --console CAPTURE...)";
}

ConsoleCapture ReadConsoleText(const std::string& text) {
  ConsoleCapture c;
  c.readable = true;
  CaptureLines builder(&c);
  LineSplitter splitter(&builder);
  splitter.Feed(text.data(), text.size());
  splitter.Finish();
  return c;
}
