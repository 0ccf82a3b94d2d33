// libFuzzer target: the console reader and its reports on any bytes, and
// the gzip input (zlib's inflate behind GzipOrPlain) on those that start as
// gzip (ReadConsoleCapture reads such a capture as its contents). Every
// input must be read without a crash, a leak or undefined behaviour, and
// its lines counted.
//
// Its gzip seed, tests/fuzz/console/machine.dmesg.gz, is `dmesg` of a
// machine on which the real program ran in a tmpfs root with the machine's
// /dev/kmsg (as tests/e2e/lib.sh's bind_kernel_log gives it), was killed and
// started again, while the end-to-end tests of the failing medium ran beside
// it: the lines after the run's mark, through `gzip -9 -n`.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "board_charts.h"
#include "case_report.h"
#include "console_capture.h"
#include "console_report.h"
#include "gzip_reader.h"
#include "json_report.h"
#include "rack_models.h"
#include "text_report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* bytes = reinterpret_cast<const char*>(data);
  // The contents, as the file reader gets them (a gzip stream decoded), in
  // two pieces split where the first byte says; at most 1 MiB of them kept.
  std::string text, error;
  GzipOrPlain contents;
  const GzipSink sink = [&text](const char* piece, size_t n) {
    if (n > kGzipPieceMax) abort();
    if (text.size() < (1u << 20)) text.append(piece, n);
  };
  const size_t split = size > 0 ? static_cast<uint8_t>(bytes[0]) % (size + 1) : 0;
  if (contents.Feed(bytes, split, sink, &error) && contents.Feed(bytes + split, size - split, sink, &error)) {
    contents.Finish(sink, &error);
  }
  ConsoleReport r;
  r.capture = ReadConsoleText(text);
  r.capture.path = "fuzz";
  r.assessment = AssessCapture(r.capture);
  if (r.assessment.starts.size() != r.capture.starts.size()) abort();
  uint64_t read = 0;
  for (const ConsoleStart& s : r.capture.starts) read += s.nftestLines + (s.seen ? 1 : 0);
  if (read > r.capture.lines || r.capture.skippedLines > read) abort();
  r.wear = LedgerOf(r.capture);
  if (r.wear.bytesWritten != r.assessment.all.bytesWritten) abort();
  std::string out = ConsoleText(r) + ConsoleJson(r) + CaseLines({}, {r});
  for (const ChartSpec& c : WearCharts(r.capture, r.wear)) out += SvgChart(c);
  const std::vector<ConsoleReport> consoles = {r};
  const std::vector<RackBoard> boards = PairBoards({}, consoles);  // points into consoles
  out += RackModelsText(ModelsOf(boards), boards);
  return out.empty() ? 1 : 0;
}
