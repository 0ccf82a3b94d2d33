// nftest-report: reads the run logs that the endurance test left in
// settings files, the eMMC health in sysfs, and the program's lines in
// captured kernel logs, and reports them. It only reads; see Usage() for
// its options and its exit status.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixed_names.h"
#include "case_report.h"
#include "console_report.h"
#include "file_report.h"
#include "html_report.h"
#include "json_report.h"
#include "metrics_report.h"
#include "parallel_read.h"
#include "rack_models.h"
#include "storage_health.h"
#include "text_report.h"
#include "usage.h"

namespace {

// Where the eMMC health is read unless --sysfs or this variable says otherwise.
const char kDefaultSysfs[] = "/sys";
const char kSysfsVariable[] = "NFTEST_REPORT_SYSFS";

// The options come from nftest-report.options beside this file, as the
// manual page's do; the rules of the reading are in the manual page and
// doc/nftest-report.md.
void Usage(FILE* out) {
  fputs("usage: nftest-report [--json | --cases | --html | --metrics] [--sysfs DIR] [FILE...] [--console CAPTURE...]\n"
        "\n"
        "Reads the run log of each settings file (default " NFTEST_SETTINGS_PATH ") and\n"
        "reports its latest run: passes, failure entries, outliers; what earlier runs\n"
        "left; and the eMMC health in sysfs. It reads the program's lines in captured\n"
        "kernel logs: passes, throughput, bad blocks, lost saves. It writes no file.\n"
        "\n" NFTEST_REPORT_OPTIONS
        "\n"
        "Exit status: 0 every input read, no outlier; 1 an outlier in some input;\n"
        "2 some file unreadable, without a run log or without entry 0, a capture\n"
        "unreadable or without a line of the program, or a usage error.\n"
        "The rules of the reading: man nftest-report.\n",
        out);
}

void Print(const std::string& text) { fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  bool cases = false;
  bool html = false;
  bool metrics = false;
  const char* fromEnvironment = getenv(kSysfsVariable);
  bool sysfsGiven = fromEnvironment != nullptr && *fromEnvironment != '\0';
  std::string sysRoot = sysfsGiven ? fromEnvironment : kDefaultSysfs;
  std::vector<std::string> files;
  std::vector<std::string> captures;
  bool console = false;  // the arguments after --console are captures
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--json") {
      json = true;
    } else if (options && arg == "--cases") {
      cases = true;
    } else if (options && arg == "--html") {
      html = true;
    } else if (options && arg == "--metrics") {
      metrics = true;
    } else if (options && arg == "--console") {
      console = true;
    } else if (options && (arg == "--help" || arg == "-h")) {
      Usage(stdout);
      return 0;
    } else if (options && arg == "--version") {
      fputs("nftest-report " NFTEST_VERSION "\n", stdout);
      return 0;
    } else if (options && arg == "--sysfs") {
      if (i + 1 == argc) {
        fprintf(stderr, "nftest-report: --sysfs needs a directory\n");
        return 2;
      }
      sysRoot = argv[++i];
      sysfsGiven = true;
    } else if (options && arg.compare(0, 8, "--sysfs=") == 0) {
      sysRoot = arg.substr(8);
      sysfsGiven = true;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      fprintf(stderr, "nftest-report: unknown option %s\n", arg.c_str());
      Usage(stderr);
      return 2;
    } else if (console) {
      captures.push_back(arg);
    } else {
      files.push_back(arg);
    }
  }
  if (json + cases + html + metrics > 1) {
    fprintf(stderr, "nftest-report: --json, --cases, --html and --metrics exclude each other\n");
    return 2;
  }
  if (console && captures.empty()) {
    fprintf(stderr, "nftest-report: --console needs a captured kernel log\n");
    return 2;
  }
  // The storage is this machine's: files and captures given were copied
  // from boards (or are about them), unless --sysfs says where theirs is.
  const bool readStorage = sysfsGiven || (files.empty() && captures.empty());
  if (files.empty() && captures.empty()) files.push_back(NFTEST_SETTINGS_PATH);

  // All at once, the captures (the larger) first.
  std::vector<FileReport> reports(files.size());
  std::vector<ConsoleReport> consoles(captures.size());
  RunEach(captures.size() + files.size(), [&](size_t k) {
    if (k < captures.size()) {
      consoles[k] = ReportCapture(captures[k]);
    } else {
      reports[k - captures.size()] = ReportFile(files[k - captures.size()]);
    }
  });
  const std::vector<EmmcHealth> storage = readStorage ? ReadStorageHealth(sysRoot) : std::vector<EmmcHealth>();

  if (cases) {
    Print(CaseLines(reports, consoles));
  } else if (html) {
    Print(HtmlReport(reports, consoles, readStorage ? &storage : nullptr, sysRoot));
  } else if (json) {
    Print(JsonReport(reports, consoles, storage));
  } else if (metrics) {
    Print(MetricsReport(reports, consoles));
  } else {
    if (reports.size() + consoles.size() > 1) {
      Print(RackText(reports, consoles));
    } else {
      Print(reports.empty() ? ConsoleText(consoles[0]) : TextBlock(reports[0]));
    }
    if (consoles.size() > 1) {  // a rack: one capture's model is its own figures
      const std::vector<RackBoard> boards = PairBoards(reports, consoles);
      Print(RackModelsText(ModelsOf(boards), boards));
    }
    if (readStorage && !reports.empty()) Print(StorageText(storage, sysRoot));
  }
  fflush(stdout);
  const int filesStatus = reports.empty() ? 0 : ExitStatus(reports);
  const int consolesStatus = consoles.empty() ? 0 : ConsoleExitStatus(consoles);
  return filesStatus > consolesStatus ? filesStatus : consolesStatus;
}
