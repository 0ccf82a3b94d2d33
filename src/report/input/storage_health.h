// The health that each eMMC device reports in sysfs
// (<root>/block/mmcblkN/device/): its wear estimates, its pre-end-of-life
// state and who made it.
#pragma once

#include <string>
#include <vector>

// An attribute as read: `present` false where the file does not exist or
// cannot be read; `raw` is its first line.
struct SysfsAttribute {
  bool present = false;
  std::string raw;
};

struct EmmcHealth {
  std::string device;     // "mmcblk0"
  SysfsAttribute type;    // "MMC" for an eMMC, "SD" for a card
  SysfsAttribute lifeTime;  // "0xAA 0xBB": type A and type B estimates
  SysfsAttribute preEolInfo;
  SysfsAttribute name;
  SysfsAttribute manfid;
  SysfsAttribute date;
};

// The MMC block devices under `sysRoot`/block, by name: eMMCs and SD cards
// (which have no health attributes); their partitions are left out. Empty
// where there is none.
std::vector<EmmcHealth> ReadStorageHealth(const std::string& sysRoot);

// A life_time estimate ("0x01" ... "0x0B") as its band of used life:
// "0-10%" ... "90-100%", "exceeded"; "not defined" for 0x00; "" for
// anything else.
std::string LifeTimeBand(const std::string& value);

// pre_eol_info ("0x01" ... "0x03") as "normal", "warning" or "urgent";
// "not defined" for 0x00; "" for anything else.
std::string PreEolState(const std::string& value);

// The type A and type B fields of a life_time attribute; false when it
// does not hold two.
bool SplitLifeTime(const std::string& raw, std::string* typeA, std::string* typeB);
