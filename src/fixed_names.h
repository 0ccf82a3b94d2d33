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
