// Run log sections for tests, as the program writes them.
#pragma once

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "run_log_entries.h"

// The entries of a section "[RUN]" holding `runSection`.
inline RunLogEntries RunLogText(const std::string& runSection) {
  const std::string text = "[RUN]\n" + runSection;
  SettingsDocument doc;
  EXPECT_EQ(doc.LoadData(text.data(), text.size()), SI_OK);
  RunLogEntries log;
  EXPECT_TRUE(ReadRunLogEntries(doc, &log));
  return log;
}

// `count` pass entries numbered from entry `first`, pass `firstPass` on.
inline std::string Passes(int first, int count, int firstPass) {
  std::string s;
  char line[64];
  for (int k = 0; k < count; ++k) {
    snprintf(line, sizeof line, "%03d = NF Test Times: %d\n", first + k, firstPass + k);
    s += line;
  }
  return s;
}

// err entries at the given blocks, each before its pass; then `clean` passes.
inline std::string ErrPasses(std::initializer_list<int64_t> blocks, int clean = 0) {
  std::string s;
  int entry = 0, pass = 1;
  char line[96];
  for (int64_t b : blocks) {
    snprintf(line, sizeof line, "%04d = NF test err: %" PRId64 "\n%03d = NF Test Times: %d\n", entry, b, entry + 1,
             pass);
    s += line;
    entry += 2;
    ++pass;
  }
  return s + Passes(entry, clean, pass);
}
