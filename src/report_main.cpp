// nftest-report: reads the run logs that the endurance test left in
// settings files, the eMMC health in sysfs, and the program's lines in
// captured kernel logs, and reports them. It only reads; see Usage() for
// what it prints and its exit status.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fixed_names.h"
#include "report/case_report.h"
#include "report/console_report.h"
#include "report/file_report.h"
#include "report/html_report.h"
#include "report/json_report.h"
#include "report/parallel_read.h"
#include "report/rack_models.h"
#include "report/storage_health.h"
#include "report/text_report.h"

namespace {

// Where the eMMC health is read unless --sysfs or this variable says otherwise.
const char kDefaultSysfs[] = "/sys";
// Shared by getenv in main and by the usage text, so the name printed is the one that is read.
const char kSysfsVariable[] = "NFTEST_REPORT_SYSFS";

// The text is a printf format: a literal percent sign has to be doubled, and the two %s take
// kSysfsVariable and kDefaultSysfs in that order. NFTEST_SETTINGS_PATH is joined in as a string
// literal and so becomes part of the format as well. Help goes to stdout, the text after an
// unknown option to stderr.
void Usage(FILE* out) {
  fprintf(out,
          "usage: nftest-report [--json | --cases | --html] [--sysfs DIR] [FILE...] [--console CAPTURE...]\n"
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
          "                pass-P-KIND-block-J (fail) for each failure entry that is an\n"
          "                outlier (KIND err, read-err or exception), KIND-entries (pass)\n"
          "                with the count of those that are none, outliers, verdict. With\n"
          "                several inputs each name starts INDEX-PATH-, and a last verdict\n"
          "                covers all. No storage health.\n"
          "  --console     the arguments after it are captured kernel logs (see below)\n"
          "  --html        one self-contained HTML page: a row per board, worst first, and\n"
          "                each board's charts; a settings file and a capture of the same\n"
          "                name less its extension (board07.ini, board07.console) are one board\n"
          "  --sysfs DIR   read the eMMC health from DIR/block/mmcblk*/device/\n"
          "                (default: $%s, else %s). Without either, it is read\n"
          "                only where no FILE and no capture is given: files given\n"
          "                were copied from boards, whose health is not this machine's\n"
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
          "\n"
          "--console CAPTURE...: every argument after it is a captured kernel log (dmesg,\n"
          "dmesg -T, journalctl -k, a serial console with or without timestamps, a LAVA job\n"
          "log; \"-\" reads standard input), read line by line for the program's own lines\n"
          "(\"nftest: \" right after the kernel's timestamp or header; another program's\n"
          "\"foo[12]: nftest: \" does not count). Per start and in all: passes, blocks,\n"
          "bytes written and read back; write and read-back throughput (first pass,\n"
          "median, last, slowest), slowed where the last 10 passes' median is below half\n"
          "the first 10's; passes and bytes until the first bad block, the first pass\n"
          "with 0.1%% of its blocks bad and the first with half bad (a line of passes A-B\n"
          "counts as B-A+1 passes, each with the line's mean); lost saves: a start that\n"
          "found the run log as the start before it found it, though that one saved\n"
          "another, or fewer passes than it saved (a different crc with no fewer passes:\n"
          "unverified, saved after its last line); starts with no line after them. Lines\n"
          "of the program that cannot be read are counted as skipped. Outliers: lost\n"
          "saves, slowed, any bad block. Cases: console-passes, bytes-written,\n"
          "write-throughput and read-throughput (median, bytes/s), bad-blocks,\n"
          "lost-saves, starts, console-verdict. Without FILE, no settings file is read.\n"
          "Where the capture has the medium line and the wear in its pass lines, its\n"
          "wear ledger: the pass and bytes written where each eMMC life time step and\n"
          "pre-EOL state first showed, bytes and full writes per 10%% of rated life and\n"
          "the projection to its end (0x0B), UBI erase counts, temperatures; worn (pre-EOL\n"
          "urgent, or past rated life) is a warning that leaves the exit status as it is.\n"
          "Then the boards by card model: the Kaplan-Meier median bytes written to each\n"
          "milestone (doc/nftest-report.md has every figure and case).\n"
          "\n"
          "Exit status: 0 every input read, no outlier; 1 an outlier in some input;\n"
          "2 some file unreadable, without a run log or without entry 0, a capture\n"
          "unreadable or without a line of the program, or a usage error.\n",
          kSysfsVariable, kDefaultSysfs);
}

// Writes by length and not through a format, so percent signs and zero bytes in a report come out
// unchanged.
void Print(const std::string& text) { fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

// Sorts the arguments into files and captures, reads them all into reports, prints these in the
// one form chosen, and returns the worse of the two groups' statuses. Usage errors return 2 before
// any input is read.
int main(int argc, char** argv) {
  bool json = false;
  bool cases = false;
  bool html = false;
  const char* fromEnvironment = getenv(kSysfsVariable);
  // A variable that is set but empty counts as not given; otherwise it would turn on the reading
  // of storage health beside copied files.
  bool sysfsGiven = fromEnvironment != nullptr && *fromEnvironment != '\0';
  std::string sysRoot = sysfsGiven ? fromEnvironment : kDefaultSysfs;
  std::vector<std::string> files;
  std::vector<std::string> captures;
  // Stays on once set, so file names have to come before --console. Options are still recognised
  // after it.
  bool console = false;  // the arguments after --console are captures
  // Cleared by "--", after which arguments that begin with a dash are plain names. It leaves
  // `console` alone: in "--console a.log -- -b.log" both are captures.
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
    } else if (options && arg == "--console") {
      console = true;
    } else if (options && (arg == "--help" || arg == "-h")) {
      // Returns at once, whatever the other arguments are; an unknown option counts only if it
      // stands before this one.
      Usage(stdout);
      return 0;
    } else if (options && arg == "--sysfs") {
      // Has to come before the ++i below, which would otherwise step past the last argument.
      if (i + 1 == argc) {
        fprintf(stderr, "nftest-report: --sysfs needs a directory\n");
        return 2;
      }
      // Takes the next argument as it is, even one that begins with a dash. It replaces the
      // directory from the environment, and of several --sysfs options the last one wins.
      sysRoot = argv[++i];
      sysfsGiven = true;
    } else if (options && arg.compare(0, 8, "--sysfs=") == 0) {
      sysRoot = arg.substr(8);
      sysfsGiven = true;
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      // Follows all the known options, so whatever still looks like an option here is an error and
      // is not taken for a file name.
      fprintf(stderr, "nftest-report: unknown option %s\n", arg.c_str());
      Usage(stderr);
      return 2;
    } else if (console) {
      captures.push_back(arg);
    } else {
      files.push_back(arg);
    }
  }
  // Each bool counts as 0 or 1, so the sum is the number of different forms asked for. The same
  // option given twice still counts once.
  if (json + cases + html > 1) {
    fprintf(stderr, "nftest-report: --json, --cases and --html exclude each other\n");
    return 2;
  }
  if (console && captures.empty()) {
    fprintf(stderr, "nftest-report: --console needs a captured kernel log\n");
    return 2;
  }
  // The storage is this machine's: files and captures given were copied
  // from boards (or are about them), unless --sysfs says where theirs is.
  const bool readStorage = sysfsGiven || (files.empty() && captures.empty());
  // Must come after readStorage is decided: with the default file already in the list, a call
  // without arguments would look like one with a file given, and the storage health would be left
  // out.
  if (files.empty() && captures.empty()) files.push_back(NFTEST_SETTINGS_PATH);

  // All at once, the captures (the larger) first.
  std::vector<FileReport> reports(files.size());
  // Both vectors get their full size before the work starts, so that no element moves while
  // results are being stored.
  std::vector<ConsoleReport> consoles(captures.size());
  // One run of numbers covers both lists. With 2 captures and 3 files, k of 0 and 1 are the
  // captures and 2 to 4 are files 0 to 2. Each call writes only the element of its own k, so the
  // calls share no result and the output keeps the order of the arguments. All of them have to be
  // done before the vectors are read below.
  RunEach(captures.size() + files.size(), [&](size_t k) {
    if (k < captures.size()) {
      consoles[k] = ReportCapture(captures[k]);
    } else {
      reports[k - captures.size()] = ReportFile(files[k - captures.size()]);
    }
  });
  // An empty list can mean "not read" as well as "none found"; readStorage is what tells the two
  // apart below.
  const std::vector<EmmcHealth> storage = readStorage ? ReadStorageHealth(sysRoot) : std::vector<EmmcHealth>();

  if (cases) {
    Print(CaseLines(reports, consoles));
  } else if (html) {
    // A null pointer tells the page that the health was not read, which an empty list would not
    // show.
    Print(HtmlReport(reports, consoles, readStorage ? &storage : nullptr, sysRoot));
  } else if (json) {
    std::vector<std::string> objects;
    // The captures' objects are made here and handed over as finished strings, so JsonReport gets
    // them beside the file reports and the storage.
    for (const ConsoleReport& c : consoles) objects.push_back(ConsoleJson(c));
    Print(JsonReport(reports, storage, objects));
  } else {
    // With captures alone there are no file reports, and the storage text is left out together
    // with them.
    if (!reports.empty()) {
      // One file gets the detailed block, several share a table.
      Print(reports.size() == 1 ? TextBlock(reports[0]) : TextTable(reports));
      if (readStorage) Print(StorageText(storage, sysRoot));
    }
    for (const ConsoleReport& c : consoles) Print(ConsoleText(c));
    if (consoles.size() > 1) {  // a rack: one capture's model is its own figures
      // Boards are paired from both lists, and the same boards go to ModelsOf and to
      // RackModelsText, which needs them beside the models.
      const std::vector<RackBoard> boards = PairBoards(reports, consoles);
      Print(RackModelsText(ModelsOf(boards), boards));
    }
  }
  // Sends out what is still buffered before the status is worked out.
  fflush(stdout);
  // A list without entries counts as 0, so a group that was not asked for cannot worsen the
  // result.
  const int filesStatus = reports.empty() ? 0 : ExitStatus(reports);
  const int consolesStatus = consoles.empty() ? 0 : ConsoleExitStatus(consoles);
  // The larger number is the worse outcome: an outlier in the files (1) and an unreadable capture
  // (2) give 2.
  return filesStatus > consolesStatus ? filesStatus : consolesStatus;
}
