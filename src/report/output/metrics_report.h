// The reading of a rack as Prometheus's text exposition format (version
// 0.0.4, what node_exporter's textfile collector reads): for each metric a
// HELP and a TYPE line, then one series per board, labelled `board` and,
// where the board's capture has a medium line that names the card,
// `model`. doc/nftest-report.md lists the metrics.
#pragma once

#include <string>
#include <vector>

#include "console_report.h"
#include "file_report.h"
#include "rack_boards.h"

// When the file at `path` was last modified, in seconds since 1970 (UTC);
// false where it cannot be told ("-", a file gone).
using ModifiedTime = bool (*)(const std::string& path, double* seconds);
bool FileModifiedTime(const std::string& path, double* seconds);  // stat(2)

// A label's value as the exposition writes it between its quotes: '\\',
// '"' and a newline escaped as \\, \" and \n, and each byte that is not
// part of a UTF-8 character as U+FFFD, so that no name of a file can end
// a line or a label, nor make the collector refuse the whole file.
std::string LabelValue(const std::string& value);

// The board labels of `boards`, in their order: each board's name, or its
// input's path where the name is empty; a name that an earlier board has
// already gets " (2)", " (3)", ... so that no two boards share a series.
std::vector<std::string> BoardLabels(const std::vector<RackBoard>& boards);

// The exposition of `boards` and their summaries (SummarizeRack, in the
// same order). A board's last line is the capture's latest stamp with a
// wall time, else its capture's modification time, else its settings
// file's, as `modified` tells them.
std::string MetricsText(const std::vector<RackBoard>& boards, const std::vector<BoardSummary>& summaries,
                        ModifiedTime modified);

// The boards of `files` and `consoles` (PairBoards, SummarizeRack) as the
// exposition, with the files' modification times from stat(2).
std::string MetricsReport(const std::vector<FileReport>& files, const std::vector<ConsoleReport>& consoles);
