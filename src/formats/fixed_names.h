// The fixed names of the endurance test: the paths it works on and the texts
// of its run log. No other source defines them; the build
// reads this file to hand the same names to the unit, the init script and
// the end-to-end tests.
#pragma once

// The file system that every pass measures and fills.
#define NFTEST_ROOT_PATH "/"
// The scratch file of a pass, on that file system.
#define NFTEST_SCRATCH_PATH "/testNF.tmp"
// The device's settings file, which holds the run log.
#define NFTEST_SETTINGS_PATH "/qzAppSU.ini"
// Suffix of the save's temporary copy, written beside the settings file's target.
#define NFTEST_TEMP_SUFFIX ".nftest.tmp"
// The settings file's section that holds the run log.
#define NFTEST_RUN_SECTION "RUN"
// Run log messages, each followed by a decimal number: the pass number, or
// the index of the block whose write failed.
#define NFTEST_PASS_MESSAGE "NF Test Times: "
#define NFTEST_ERR_MESSAGE "NF test err: "
#define NFTEST_EXCEPTION_MESSAGE "NF test exception: "
// A block of the pass that read back different from what was written, or
// whose read failed: the medium lost data.
#define NFTEST_READ_ERR_MESSAGE "NF test read err: "
// The kernel log, where every failure entry goes too, and the save's trouble
// that the settings file cannot hold. Its lines begin with the prefix.
#define NFTEST_KERNEL_LOG_PATH "/dev/kmsg"
#define NFTEST_KERNEL_LOG_PREFIX "nftest: "
// At start (info): the prefix, this, the settings path, ", filling ", the
// root, then this, the passes of the file's latest run, " passes (crc ",
// its run log's CRC-32 in 8 hex digits and ")".
#define NFTEST_STARTED_MESSAGE "started: run log in "
#define NFTEST_STARTED_HELD_MESSAGE "; the run log held "
// Where the kernel names the medium (sysfs) and the mounts (procfs).
#define NFTEST_SYSFS_PATH "/sys"
#define NFTEST_PROC_PATH "/proc"
// Right after the start line (info): this, the medium's kind and its
// fields (kernel_log_lines.h).
#define NFTEST_MEDIUM_MESSAGE "medium "
// After a pass's save (info): the prefix, "pass P " or "passes P-Q ", one
// of these, ": ", then "N blocks of B bytes written in W s, read back in R
// s, K bad; run log crc C" (see pass_lines.h).
#define NFTEST_LINE_SAVED "saved"
#define NFTEST_LINE_NOT_SAVED "not saved"
// A save that fails after one that worked (err): this, the settings path,
// the reason in parentheses, and how many entries wait in memory.
#define NFTEST_SAVE_FAILING_MESSAGE "the run log cannot be saved to "
// The first save that works again (notice): this and the settings path.
#define NFTEST_SAVE_RESUMED_MESSAGE "the run log is saved again to "
