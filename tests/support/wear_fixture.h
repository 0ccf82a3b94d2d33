// A capture whose medium reports its wear, for the tests of the wear
// ledger's outputs (text, JSON, cases, the page).
#pragma once

#include <cstdio>
#include <string>

#include "console_report.h"

// A capture of 10 passes of 1 GB each (100 s of writing and reading back
// a pass) on an 8 GB eMMC whose life time A moves a step every 4 passes
// (0x01, 0x02 at pass 4, 0x03 at pass 8), with the temperature; `last`
// the wear of a last pass line, 11, where given. `bad`: pass 5 reads back 2 bad blocks.
inline ConsoleReport Worn(const std::string& path, const char* identity, const MediumWear* last = nullptr,
                          bool bad = false) {
  constexpr int64_t kGB = 1000000000;
  ConsoleReport r;
  ConsoleCapture& c = r.capture;
  c.path = path;
  c.readable = true;
  c.format = "dmesg";
  c.starts.emplace_back();
  ConsoleStart& s = c.starts.back();
  s.seen = s.heldKnown = true;
  s.line = 1;
  s.mediumKnown = true;
  s.medium.device = "mmcblk0p2";
  s.medium.disk = "mmcblk0";
  s.medium.kind = MediumLine::Kind::Mmc;
  s.medium.sizeBytes = 8 * kGB;
  s.medium.fsType = "ext4";
  s.medium.manfid = "0x000015";
  s.medium.oemid = "0x0100";
  s.medium.name = identity;
  for (int p = 1; p <= (last ? 11 : 10); ++p) {
    ConsolePassLine l;
    l.firstPass = l.lastPass = p;
    l.saved = true;
    l.blocks = 1000;
    l.blockSize = 1000000;
    l.writeTenths = l.readTenths = 500;
    l.line = static_cast<uint64_t>(p + 1);
    l.bad = bad && p == 5 ? 2 : 0;
    char step[16];
    snprintf(step, sizeof step, "0x%02x", 1 + p / 4);
    l.wear.lifeTimeA = step;
    l.wear.lifeTimeB = "0x01";
    l.wear.preEol = "0x01";
    l.wear.temperatureKnown = true;
    l.wear.milliCelsius = 40000 + 1000 * p;
    if (p == 11) l.wear = *last;
    s.passLines.push_back(l);
  }
  r.assessment = AssessCapture(c);
  r.wear = LedgerOf(c);
  return r;
}

inline MediumWear Urgent() {
  MediumWear m;
  m.lifeTimeA = "0x03";
  m.lifeTimeB = "0x01";
  m.preEol = "0x03";
  return m;
}
