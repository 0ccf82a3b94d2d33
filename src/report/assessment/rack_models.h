// The boards of a rack by card model: boards whose media have one identity
// are one model, and for each model the median bytes written until each
// endurance milestone, by the Kaplan-Meier estimate over its boards, with
// those that have not reached it counted as still running.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "kernel_log_lines.h"
#include "rack_boards.h"

// The identity of a medium: "manfid 0x000015, oemid 0x0100, name 8GTF4R"
// from the MMC or SD card's manfid, oemid and name (those it has); else
// "MTD NAME" for raw NAND (UBI's MTD device); "" where it has neither.
std::string MediumIdentity(const MediumLine& medium);

// A board's time to a milestone, in bytes written: where it reached it,
// or (reached false) how far it has run without reaching it so far.
struct Survival {
  int64_t bytes = 0;
  bool reached = false;
};

// The median of the Kaplan-Meier estimate of the survival S(t), the share
// of boards that have not reached the milestone after t bytes. At each t
// where d boards reach it with n still at risk (those whose bytes are t or
// more: a board that stops at t without reaching it counts at t),
// S drops by the factor 1 - d/n. The median is the smallest t with
// S(t) <= 0.5; not reached where S never falls to 0.5.
struct KmMedian {
  size_t boards = 0;   // observations
  size_t reachedBoards = 0;
  bool reached = false;  // S fell to 0.5
  int64_t bytes = 0;     // the median, where reached
};
KmMedian KaplanMeierMedian(std::vector<Survival> observations);

// The milestones of a model, in the order the reports give them.
enum class ModelMilestone { FirstBad, TenthPercentBad, HalfBad, HalfLife, EndOfLife, PreEolWarning };
constexpr size_t kModelMilestones = 6;
// "first bad block", "0.1% of a pass bad", "half of a pass bad", "life time 50%", "life time 100%", "pre-EOL warning"
const char* ModelMilestoneText(ModelMilestone m);
// "first_bad", "tenth_percent_bad", "half_bad", "life_time_50", "life_time_100", "pre_eol_warning"
const char* ModelMilestoneName(ModelMilestone m);

struct CardModel {
  std::string identity;
  std::vector<size_t> boards;  // indexes into the rack's boards, in their order
  // Each over the model's boards that report what it needs: every capture
  // with a pass line has the bad blocks; the life time and pre-EOL
  // milestones only boards whose medium reports them (an eMMC, not an SD card).
  KmMedian milestones[kModelMilestones];
};

struct RackModels {
  std::vector<CardModel> models;  // by the median bytes to the first bad block, least first; not reached last
  std::vector<size_t> unknown;    // boards with a capture whose medium has no identity (or no medium line)
};

// The models of the boards whose capture has a medium line, from their
// captures' assessments and wear ledgers.
RackModels ModelsOf(const std::vector<RackBoard>& boards);

// The models as text: a block after the captures' ("" where no board has
// a known medium). `boards` names them.
std::string RackModelsText(const RackModels& models, const std::vector<RackBoard>& boards);
