// The wear ledger of a capture (wear_ledger.h) in the report's outputs:
// lines of text, a JSON object, test cases. Each is empty (JSON: null)
// where the capture has neither a medium line nor wear in a pass line.
#pragma once

#include <string>

#include "report/wear_ledger.h"

// "MMC mmcblk0 (disk mmcblk0), 8.0 GB, ext4, manfid 0x000015, ...": what the medium line says.
std::string MediumText(const MediumLine& medium);

// Lines of text, each beginning with `indent`.
std::string WearText(const WearLedger& wear, const std::string& indent);

// The JSON object of the ledger, or null.
std::string WearJson(const WearLedger& wear);

// The ledger's cases, each name after `prefix`, "NAME RESULT MEASUREMENT
// UNITS" (a ratio's measurement with three decimals): medium-size,
// full-writes, write-rate; for life time A and B life-time-X (the last
// step), life-time-X-0xNN-pass and -bytes for each step seen,
// life-time-X-bytes-per-tenth, -full-writes-per-tenth, -passes-per-tenth,
// -bytes-to-end, -passes-to-end, -days-to-end; pre-eol, pre-eol-warning-
// and pre-eol-urgent-pass and -bytes; ubi-max-erase-count,
// ubi-erases-per-pass, ubi-erases-per-full-write, ubi-bad-eraseblocks;
// temperature-lowest, -highest, failing-temperature-lowest, -highest;
// medium-worn ("fail" where worn, with no measurement). Each only where
// known; all pass but medium-worn.
std::string WearCases(const WearLedger& wear, const std::string& prefix);
