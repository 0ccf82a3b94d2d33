// libFuzzer target: the console reader and its reports on any bytes. Every
// input must be read without a crash, a leak or undefined behaviour, and
// its lines counted.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "report/board_charts.h"
#include "report/case_report.h"
#include "report/console_capture.h"
#include "report/console_report.h"
#include "report/rack_models.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConsoleReport r;
  r.capture = ReadConsoleText(std::string(reinterpret_cast<const char*>(data), size));
  r.capture.path = "fuzz";
  r.assessment = AssessCapture(r.capture);
  if (r.assessment.starts.size() != r.capture.starts.size()) abort();
  uint64_t read = 0;
  for (const ConsoleStart& s : r.capture.starts) read += s.nftestLines + (s.seen ? 1 : 0);
  if (read > r.capture.lines || r.capture.skippedLines > read) abort();
  r.wear = LedgerOf(r.capture);
  if (r.wear.bytesWritten != r.assessment.all.bytesWritten) abort();
  std::string text = ConsoleText(r) + ConsoleJson(r) + CaseLines({}, {r});
  for (const ChartSpec& c : WearCharts(r.capture, r.wear)) text += SvgChart(c);
  const std::vector<ConsoleReport> consoles = {r};
  const std::vector<RackBoard> boards = PairBoards({}, consoles);  // points into consoles
  text += RackModelsText(ModelsOf(boards), boards);
  return text.empty() ? 1 : 0;
}
