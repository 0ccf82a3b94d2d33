// The report as JSON: an array with one object per settings file, each
// carrying the storage health of the machine it was read on.
#pragma once

#include <string>
#include <vector>

#include "report/file_report.h"
#include "report/storage_health.h"

// `text` as a JSON string literal, quotes included. Bytes that are not
// valid UTF-8 become U+FFFD, so the output is always valid JSON.
std::string JsonString(const std::string& text);

std::string JsonReport(const std::vector<FileReport>& reports, const std::vector<EmmcHealth>& storage);

// The same array with `moreObjects`, JSON objects of other inputs (the
// captured kernel logs), after the files' objects.
std::string JsonReport(const std::vector<FileReport>& reports, const std::vector<EmmcHealth>& storage,
                       const std::vector<std::string>& moreObjects);
