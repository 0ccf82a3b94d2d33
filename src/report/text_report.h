// The report as text: a short block for one settings file, or a table
// with one line per file (a rack of boards), then the storage health.
#pragma once

#include <string>
#include <vector>

#include "report/file_report.h"
#include "report/storage_health.h"

// Failure entries listed in a file's block; the rest are counted (the JSON
// report lists them all). Outliers are always listed.
constexpr size_t kListedFailures = 10;

std::string TextBlock(const FileReport& report);
std::string TextTable(const std::vector<FileReport>& reports);
// `sysRoot` names where the devices were looked for, for "none found".
std::string StorageText(const std::vector<EmmcHealth>& storage, const std::string& sysRoot);
