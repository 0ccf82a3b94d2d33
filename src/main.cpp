// nftest: write-endurance test of the storage that holds the root file
// system. Started without arguments, it runs fill passes on the root back to
// back until it is killed, and records every pass and every refused write in
// the run log of the device's settings file (fixed_names.h names both). It
// prints nothing; its only exit is -1 when the settings file cannot be loaded.
#include <cstdint>
#include <memory>

#include "file_ops.h"
#include "fixed_names.h"
#include "fill_pass.h"
#include "run_log.h"

int main() {
  const std::unique_ptr<RunLog> log = RunLog::Open(NFTEST_SETTINGS_PATH);
  if (log == nullptr) return -1;

  const FillTarget root{NFTEST_ROOT_PATH, NFTEST_SCRATCH_PATH};
  int64_t passCounter = 0;
  for (;;) RunPass(*log, root, SystemFileOps(), &passCounter);
}
