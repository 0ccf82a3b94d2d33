// The wear ledger of a board: what its medium said of its own wear after
// each pass (the pass lines' wear), set against the bytes that the test
// wrote. When each step of the eMMC's life estimates and each pre-EOL state
// first showed, the bytes and full writes of the medium per 10% of its
// rated life and the projection to its end; the UBI erase counts and bad
// eraseblocks; the temperatures. Computed beside the capture's assessment.
#pragma once

#include <cstdint>
#include <string>

#include "console_assessment.h"

// The steps of an eMMC life estimate (sysfs life_time): 0x01 (0-10% of its
// rated life used) to 0x0A (90-100%), and 0x0B, past it.
constexpr int kLifeSteps = 11;
// The step whose first sight says that half the rated life is used (50-60%),
// and the one that says that all of it is (0x0B: exceeded).
constexpr int kHalfLifeStep = 6;
constexpr int kEndOfLifeStep = 11;

// A life_time field ("0x01" ... "0x0B", hex digits of either case) as its
// step, 1 to 11; 0 for anything else ("", "0x00" not defined, "0x0C").
int LifeStepOf(const std::string& field);
// A pre_eol_info value ("0x01" normal, "0x02" warning, "0x03" urgent) as 1
// to 3; 0 for anything else.
int PreEolLevelOf(const std::string& field);

// A step as the reports name it: "0x01" ... "0x0B" (upper-case hex digits).
std::string LifeStepName(int step);
// A pre-EOL level's state: "normal", "warning", "urgent" for 1 to 3; "" for any other.
const char* PreEolLevelName(int level);

// A failure line that stands out: any but the fill's usual end at ENOSPC
// (an err line whose reason is "No space left on device").
bool FailureStandsOut(const ConsoleFailure& failure);

// Where the medium first reported a state: the first pass line that did.
// The wear is read after a line's last pass, so a state that came during a
// line of passes A-B is put at B, with the bytes of the whole line.
struct WearStep {
  bool seen = false;
  // An earlier pass line of the capture reported a lower state: the state
  // came at this line (within its passes). A state that the first
  // reporting line already shows came before the capture, at a place it
  // does not tell.
  bool crossed = false;
  int64_t pass = 0;          // the line's last pass, as the program numbers it
  int64_t passes = 0;        // passes of the capture up to the line's end, from its first pass line
  int64_t bytesWritten = 0;  // bytes written up to the line's end, from the capture's first pass line
};

// One of the eMMC's life estimates (type A, type B, or the higher of the
// two at each line) over the capture.
struct LifeEstimate {
  bool reported = false;  // some pass line gave a step
  int first = 0;          // the step of the first line that gave one, 1..11
  int last = 0;           // of the last
  // [k], k 1..11: the first line with step k or higher; [0] is unused.
  WearStep steps[kLifeSteps + 1];
  // Per 10% of rated life: between the lowest and the highest crossed
  // step, where they came at different lines, divided by the steps
  // between them.
  bool perTenthKnown = false;
  double bytesPerTenth = 0;
  double passesPerTenth = 0;
  double fullWritesPerTenth = 0;  // 0 where the medium's size is not known
  // The end of rated life, the first line with step 0x0B: seen, else
  // projected from the highest crossed step on at the rate per 10%.
  bool endKnown = false;
  bool endReached = false;   // steps[kEndOfLifeStep].seen
  int64_t bytesToEnd = 0;    // from the capture's first pass line to the end of rated life
  int64_t passesToEnd = 0;   // likewise, passes
  // Days from the capture's last pass line to the end, at the run's rate
  // (WearLedger::bytesPerDay); 0 where the end was reached.
  bool daysKnown = false;
  double daysLeft = 0;
};

// UBI's own figures of the medium beneath it (an MTD device, raw NAND).
struct UbiWear {
  bool reported = false;
  int64_t firstMaxEraseCount = 0, lastMaxEraseCount = 0;  // the first and last reporting lines'
  int64_t firstBadEraseblocks = 0, lastBadEraseblocks = 0;
  int64_t maxBadEraseblocks = 0;  // the most any line reported
  // The most worn eraseblock's erase count gained between the first and
  // the last reporting line, per pass and per full write of the medium
  // (bytes written between them / the medium's size), where they differ.
  bool perPassKnown = false;
  double erasesPerPass = 0;
  bool perFullWriteKnown = false;
  double erasesPerFullWrite = 0;
};

// The lowest and highest temperature of some pass lines, thousandths of a degree Celsius.
struct TemperatureRange {
  bool known = false;
  int64_t lowest = 0;
  int64_t highest = 0;
};

struct WearLedger {
  bool mediumKnown = false;  // a start of the capture had a medium line
  MediumLine medium;         // of the last start that had one
  bool wearReported = false;  // some pass line carried wear
  int64_t bytesWritten = 0;   // by every pass line of the capture (as CaptureAssessment::all)
  int64_t passes = 0;
  // bytesWritten over the medium's size, where both are known.
  bool fullWritesKnown = false;
  double fullWrites = 0;
  // The run's rate: the bytes written over the seconds that the pass lines
  // give to writing and reading back, as days. The pause between passes
  // and any time the board was down are not in it: the days at the run's
  // rate are days of the test running, which is fewer than on a calendar.
  bool rateKnown = false;
  double bytesPerDay = 0;

  LifeEstimate lifeA, lifeB;
  LifeEstimate life;  // at each line the higher of A and B: what the rack counts
  bool preEolReported = false;
  int preEolLast = 0;  // 1 normal, 2 warning, 3 urgent
  WearStep preEolWarning;  // the first line at warning or urgent
  WearStep preEolUrgent;
  UbiWear ubi;
  TemperatureRange temperature;        // of every pass line
  TemperatureRange failingTemperature;  // of the lines with a bad block or a failure line that stands out

  // Worn: pre-EOL urgent, or a life estimate past its rated life (0x0B).
  // A warning beside the verdict, not a failure.
  bool worn = false;
  std::string wornReason;  // "pre-EOL urgent", "life time A exceeded", ...
};

WearLedger LedgerOf(const ConsoleCapture& capture);
