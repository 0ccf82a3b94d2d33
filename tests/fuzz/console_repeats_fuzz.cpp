// libFuzzer target: the property of the capture reader's repeats, over the
// real captures of the lab's boards (tests/e2e/captures; the directory in
// NFTEST_CAPTURES_DIR, else this tree's). The input chooses boots, in a
// row, each perhaps followed by another capture of the same boot (a quiet
// serial console's only alone), and a change of the stamps; the capture of those boots, and the same twice
// over, must read as the boots read apart, whatever the change.
//
// Input: byte 0 the change of the stamps (none, equal across boots, whole
// seconds, left out); then per boot one byte (which capture) and one
// (bit 0: another capture of the same boot after it).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "console_capture.h"
#include "console_property.h"

namespace {

const std::vector<BoardCapture>* captures = nullptr;

[[noreturn]] void Fail(const char* what, const std::string& text, const std::string& got, const std::string& want) {
  fprintf(stderr, "%s\n--- capture:\n%s\n--- read:\n%s\n--- read apart:\n%s\n", what, text.c_str(), got.c_str(),
          want.c_str());
  abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = getenv("NFTEST_CAPTURES_DIR");
  static const std::vector<BoardCapture> loaded = BoardCaptures(dir != nullptr ? dir : NFTEST_CAPTURES_DIR);
  for (const BoardCapture& c : loaded) {
    if (c.text.empty()) {
      fprintf(stderr, "no capture %s in %s\n", c.name.c_str(), dir != nullptr ? dir : NFTEST_CAPTURES_DIR);
      abort();
    }
  }
  captures = &loaded;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return -1;
  const std::vector<BoardCapture>& all = *captures;
  const int change = data[0] % 4;
  std::string text;
  std::vector<std::string> boots;  // read apart
  std::vector<int> used;
  bool quiet = false;
  for (size_t k = 1; k + 1 < size && used.size() < 6; k += 2) {
    const BoardCapture& c = all[data[k] % all.size()];
    bool again = false;
    for (int b : used) again = again || b == c.boot;
    // Distinct boots. A quiet console's first lines continue the boot
    // before them (the capture twice over puts its own last boot there):
    // such a console only alone.
    if (again || (c.quietConsole && !text.empty())) continue;
    if (!used.empty() && quiet) break;
    used.push_back(c.boot);
    quiet = c.quietConsole;
    boots.push_back(c.text);
    text += c.text;
    if (data[k + 1] & 1) {
      for (const BoardCapture& other : all) {
        if (other.boot == c.boot && &other != &c && !other.quietConsole) {
          text += other.text;
          break;
        }
      }
    }
  }
  if (text.empty()) return -1;
  const ConsoleCapture expected = ReadApart(boots);
  const std::string want = ReadingText(expected);
  const std::string changed = change == 0 ? text
                              : Restamped(text, change == 1   ? Restamp::EqualAcrossBoots
                                                : change == 2 ? Restamp::WholeSeconds
                                                              : Restamp::LeftOut);
  const std::string once = ReadingText(ReadConsoleText(changed));
  if (once != want) Fail("the boots in a row read otherwise than apart", changed, once, want);
  const std::string twice = ReadingText(ReadConsoleText(changed + changed));
  if (twice != want) Fail("read twice over, the capture reads otherwise than once", changed + changed, twice, want);
  return 0;
}
