// The report as text: a short block for one settings file or one
// capture, or for a rack of inputs a line per board, worst first, then
// each board's blocks; and the storage health.
#pragma once

#include <string>
#include <vector>

#include "console_report.h"
#include "file_report.h"
#include "storage_health.h"
#include "wear_ledger.h"

// Failure entries listed in a file's block; the rest are counted (the JSON
// report lists them all). Outliers are always listed.
constexpr size_t kListedFailures = 10;

std::string TextBlock(const FileReport& report);

// One block of text per capture.
std::string ConsoleText(const ConsoleReport& report);

// "MMC mmcblk0 (disk mmcblk0), 8.0 GB, ext4, manfid 0x000015, ...": what the medium line says.
std::string MediumText(const MediumLine& medium);

// The wear ledger of a capture (wear_ledger.h) as lines of text, each
// beginning with `indent`; empty where the capture has neither a medium
// line nor wear in a pass line.
std::string WearText(const WearLedger& wear, const std::string& indent);

// The rack of several inputs: a line per board (PairBoards), worst first
// (RackOrder), with its verdict and any warning (slow), passes, bytes
// written, first failure, median write and read-back throughput, lost
// saves and the run log's failure entries (the outliers apart from those
// at the usual end); then, board by board in that order, a line of its
// verdict and why, and the blocks of its settings file (TextBlock) and of
// its capture (ConsoleText).
std::string RackText(const std::vector<FileReport>& files, const std::vector<ConsoleReport>& consoles);
// `sysRoot` names where the devices were looked for, for "none found".
std::string StorageText(const std::vector<EmmcHealth>& storage, const std::string& sysRoot);
