// The tests' maker of the program's start line, by the program's own
// formatting (kernel_log_lines.h) and names (fixed_names.h), for the
// generators of captures that run no nftest (report_console.sh,
// tests/rack/make_rack.py):
//   nftest_start_line HELD CRC
// prints the line as the program writes it to the kernel log, prefix
// included: its run log, its root, the HELD passes the run log held and
// its CRC (a number, decimal or 0x hex). Exit status 2 on a bad argument.
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "fixed_names.h"
#include "kernel_log_lines.h"

namespace {

// The whole of `text` as a number of at most `max`, decimal or 0x hex.
bool Number(const char* text, uintmax_t max, uintmax_t* value) {
  char* end = nullptr;
  errno = 0;
  *value = strtoumax(text, &end, 0);
  return *text != '\0' && *text != '-' && *end == '\0' && errno == 0 && *value <= max;
}

}  // namespace

int main(int argc, char** argv) {
  uintmax_t held, crc;
  if (argc != 3 || !Number(argv[1], INT64_MAX, &held) || !Number(argv[2], UINT32_MAX, &crc)) {
    fprintf(stderr, "usage: nftest_start_line HELD CRC\n");
    return 2;
  }
  StartLine s;
  s.runLogPath = NFTEST_SETTINGS_PATH;
  s.filling = NFTEST_ROOT_PATH;
  s.heldKnown = true;
  s.heldPasses = static_cast<int64_t>(held);
  s.heldCrc = static_cast<uint32_t>(crc);
  printf("%s%s\n", NFTEST_KERNEL_LOG_PREFIX, FormatStartLine(s).c_str());
  return 0;
}
