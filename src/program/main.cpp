// nftest: write-endurance test of the storage that holds the root file
// system. Started without arguments, it runs fill passes on the root until
// it is killed, and records every pass and every failure of the medium in
// the run log of the device's settings file (fixed_names.h names both), and
// every failure in the kernel log too, with the medium that holds the root
// and the wear it reports. It prints nothing; its only exit is
// -1 when the settings file cannot be loaded.
//
// It takes no options. Its arguments are ignored, as callers that start it
// with some rely on, except a first argument that is exactly "--help", "-h"
// or "--version": that prints the usage or the version and exits 0 before
// anything is opened, so that trying it on a workstation fills no disk.
#include <syslog.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "file_ops.h"
#include "fill_pass.h"
#include "fixed_names.h"
#include "kernel_log.h"
#include "kernel_log_lines.h"
#include "medium.h"
#include "run_log.h"
#include "usage.h"

int main(int argc, char** argv) {
  if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(NFTEST_USAGE, stdout);
    return fflush(stdout) == 0 ? 0 : 1;
  }
  if (argc > 1 && strcmp(argv[1], "--version") == 0) {
    fputs("nftest " NFTEST_VERSION "\n", stdout);
    return fflush(stdout) == 0 ? 0 : 1;
  }
  const std::unique_ptr<RunLog> log = RunLog::Open(NFTEST_SETTINGS_PATH);
  if (log == nullptr) return -1;

  KernelLog kernelLog = KernelLog::OpenDevice(NFTEST_KERNEL_LOG_PATH);
  // What the medium gave back, beside what later lines say was saved.
  StartLine start;
  start.runLogPath = NFTEST_SETTINGS_PATH;
  start.filling = NFTEST_ROOT_PATH;
  start.heldKnown = true;
  start.heldPasses = log->LatestRunPasses();
  start.heldCrc = log->Crc();
  kernelLog.Write(LOG_INFO, FormatStartLine(start));
  // What holds the root, as sysfs names it; "unknown" where it says nothing.
  const Medium medium = FindMedium(NFTEST_ROOT_PATH, NFTEST_SYSFS_PATH, NFTEST_PROC_PATH);
  kernelLog.Write(LOG_INFO, FormatMediumLine(medium.line));
  const FillTarget root{NFTEST_ROOT_PATH, NFTEST_SCRATCH_PATH};
  PassLoop loop;
  loop.medium = &medium;
  for (;;) RunPass(*log, root, SystemFileOps(), kernelLog, &loop);
}
