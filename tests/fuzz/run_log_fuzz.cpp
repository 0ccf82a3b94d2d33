// libFuzzer target: the run log reader (entries, runs, their assessment)
// and its reports on any settings file, loaded as the endurance test loads
// one. Every input must be read without a crash, a leak or undefined
// behaviour.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "case_report.h"
#include "file_report.h"
#include "json_report.h"
#include "text_report.h"
#include "settings_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The program does not start on a file holding a NUL byte.
  if (memchr(data, 0, size) != nullptr) return 0;
  SettingsDocument document;
  if (size > 0 && document.LoadData(reinterpret_cast<const char*>(data), size) != SI_OK) return 0;
  RunLogEntries entries;
  FileReport r;
  r.file = "fuzz.ini";
  r.status = ReadRunLogEntries(document, &entries) && !entries.entries.empty() ? LoadStatus::Ok : LoadStatus::NoRunLog;
  r.foreignKeys = entries.foreignKeys;
  if (r.status == LoadStatus::Ok) {
    r.history = ReconstructRuns(entries.entries);
    r.assessment = AssessRun(r.history);
    // Every entry of the latest run is one the file holds.
    if (r.history.latest.size() > entries.entries.size()) abort();
  }
  const std::string text = TextBlock(r) + RackText({r}, {}) + JsonReport({r}, {}) + CaseLines({r});
  return text.empty() ? 1 : 0;
}
