// The report as JSON: one object of every input (settings files and
// captured kernel logs) and of the boards of the rack they make.
#pragma once

#include <string>
#include <vector>

#include "console_report.h"
#include "file_report.h"
#include "storage_health.h"
#include "wear_ledger.h"

// `text` as a JSON string literal, quotes included, as the JSON library
// writes it. Each stray byte and each cut sequence that is not valid
// UTF-8 becomes U+FFFD, so the output is always valid JSON.
std::string JsonString(const std::string& text);

// The report of the settings files `reports` and the captures `consoles`
// as one JSON object: the tool, its version and kJsonSchemaVersion; the
// verdict of all; "inputs", one object per settings file (each carrying
// the storage health of the machine it was read on), then one per capture
// (ConsoleJson), each with its type and verdict; "boards", the rack's
// boards worst first. doc/nftest-report.md names every field.
std::string JsonReport(const std::vector<FileReport>& reports, const std::vector<ConsoleReport>& consoles,
                       const std::vector<EmmcHealth>& storage);

// The same of settings files alone.
std::string JsonReport(const std::vector<FileReport>& reports, const std::vector<EmmcHealth>& storage);

// One JSON object per capture.
std::string ConsoleJson(const ConsoleReport& report);

// The JSON object of a capture's wear ledger (wear_ledger.h), or null
// where the capture has neither a medium line nor wear in a pass line.
std::string WearJson(const WearLedger& wear);

// The version of the JSON's layout: raised when a field changes its
// meaning or goes away. The first layout, a bare array of inputs, was 1.
constexpr int kJsonSchemaVersion = 2;

// "pass", "fail" or "unreadable" for an exit status of 0, 1 or 2.
const char* VerdictOfStatus(int exitStatus);
