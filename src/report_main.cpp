// nftest-report: reads the run logs that the endurance test left in
// settings files, and the eMMC health in sysfs, and reports them. It only
// reads; see Usage() for what it prints and its exit status.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixed_names.h"
#include "report/case_report.h"
#include "report/file_report.h"
#include "report/json_report.h"
#include "report/storage_health.h"
#include "report/text_report.h"

namespace {

// Where the eMMC health is read unless --sysfs or this variable says otherwise.
const char kDefaultSysfs[] = "/sys";
const char kSysfsVariable[] = "NFTEST_REPORT_SYSFS";

void Usage(FILE* out) {
  fprintf(out,
          "usage: nftest-report [--json | --cases] [--sysfs DIR] [FILE...]\n"
          "\n"
          "Reads the run log of each settings file (default " NFTEST_SETTINGS_PATH
          ") and reports\n"
          "its latest run: passes, failure entries, the usual refused block, outliers;\n"
          "what earlier runs left; and the eMMC health in sysfs. It writes no file.\n"
          "Failure entries are err (a refused write, sync or open of the scratch file),\n"
          "read err (a block read back wrong, unreadable or missing) and exception.\n"
          "\n"
          "  --json        one JSON object per file, in an array\n"
          "  --cases       test cases for a board farm's test shell (LAVA), one per line:\n"
          "                NAME RESULT [MEASUREMENT UNITS]; NAME of [A-Za-z0-9._-], RESULT\n"
          "                pass, fail or skip. Per file: passes (pass if one completed),\n"
          "                pass-P-KIND-block-J for each failure entry (KIND err, read-err\n"
          "                or exception; fail when an outlier), outliers, verdict. With\n"
          "                several files each name starts INDEX-PATH-, and a last verdict\n"
          "                covers all. No storage health.\n"
          "  --sysfs DIR   read the eMMC health from DIR/block/mmcblk*/device/\n"
          "                (default: $%s, else %s)\n"
          "\n"
          "The latest run is followed from entry 0 up: each entry must be the next pass\n"
          "or the first failure entry before it. Where both keys of one number (\"002\"\n"
          "and \"0002\") continue it, the reading that ends in a pass entry wins; where\n"
          "both do, the key that stands later in the section (a later run added it), and\n"
          "the choice is reported as ambiguous.\n"
          "Entries the latest run leaves over are earlier runs, chained the same way.\n"
          "The usual refused block is the median of the err entries' blocks (the lower\n"
          "middle one of an even count), when at least half the passes have one.\n"
          "Outliers: an err entry below half the usual block; an err entry at block 0\n"
          "(the pass wrote nothing: the open was refused, say) where the usual block is 0;\n"
          "any err entry where there is no usual block (most passes fill to the end);\n"
          "every read err entry (a block read back wrong, unreadable or missing: the\n"
          "medium lost data); an exception entry; a run whose last entry is a failure\n"
          "entry.\n"
          "\n"
          "Exit status: 0 every file read, no outlier; 1 an outlier in some file;\n"
          "2 some file unreadable, without a run log or without entry 0, or a usage error.\n",
          kSysfsVariable, kDefaultSysfs);
}

void Print(const std::string& text) { fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

int main(int argc, char** argv) {
  bool json = false;
  bool cases = false;
  const char* fromEnvironment = getenv(kSysfsVariable);
  std::string sysRoot = fromEnvironment != nullptr && *fromEnvironment != '\0' ? fromEnvironment : kDefaultSysfs;
  std::vector<std::string> files;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--json") {
      json = true;
    } else if (options && arg == "--cases") {
      cases = true;
    } else if (options && (arg == "--help" || arg == "-h")) {
      Usage(stdout);
      return 0;
    } else if (options && arg == "--sysfs") {
      if (i + 1 == argc) {
        fprintf(stderr, "nftest-report: --sysfs needs a directory\n");
        return 2;
      }
      sysRoot = argv[++i];
    } else if (options && arg.compare(0, 8, "--sysfs=") == 0) {
      sysRoot = arg.substr(8);
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      fprintf(stderr, "nftest-report: unknown option %s\n", arg.c_str());
      Usage(stderr);
      return 2;
    } else {
      files.push_back(arg);
    }
  }
  if (json && cases) {
    fprintf(stderr, "nftest-report: --json and --cases exclude each other\n");
    return 2;
  }
  if (files.empty()) files.push_back(NFTEST_SETTINGS_PATH);

  std::vector<FileReport> reports;
  reports.reserve(files.size());
  for (const std::string& f : files) reports.push_back(ReportFile(f));
  const std::vector<EmmcHealth> storage = ReadStorageHealth(sysRoot);

  if (cases) {
    Print(CaseLines(reports));
  } else if (json) {
    Print(JsonReport(reports, storage));
  } else {
    Print(reports.size() == 1 ? TextBlock(reports[0]) : TextTable(reports));
    Print(StorageText(storage, sysRoot));
  }
  fflush(stdout);
  return ExitStatus(reports);
}
