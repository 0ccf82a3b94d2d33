// The report as one self-contained HTML page, a rack at a glance: a row
// per board, worst first, then each board's charts over its passes. It has
// no script, no web font and no link outside itself (inline CSS and SVG),
// so that it opens from a file, an artifact store or a mail alike.
#pragma once

#include <string>
#include <vector>

#include "console_report.h"
#include "file_report.h"
#include "storage_health.h"

// Pixels of a rack row's write throughput sparkline.
constexpr int kSparkWidth = 120;
constexpr int kSparkHeight = 22;

// The page of the boards that `files` and `consoles` make (PairBoards).
// `storage` is the eMMC health to show beside the boards, read from
// `sysRoot`; null where it was not read.
std::string HtmlReport(const std::vector<FileReport>& files, const std::vector<ConsoleReport>& consoles,
                       const std::vector<EmmcHealth>* storage, const std::string& sysRoot);
