/*
 * Finds the whole MMC disks under a sysfs root, collects their attributes as text, and turns wear
 * values into readable states. ReadStorageHealth only gathers: an attribute that cannot be read
 * stays absent and nothing is decoded. The caller splits life_time with SplitLifeTime and passes
 * each half to LifeTimeBand, and pre_eol_info to PreEolState. Both decoders rely on HexValue,
 * whose -1 ends in the empty text.
 */
#include "storage_health.h"

#include <dirent.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "regular_file.h"

namespace {

SysfsAttribute ReadAttribute(const std::string& dir, const char* name) {
  SysfsAttribute a;
  std::string contents, error;
  if (!ReadRegularFile(dir + "/" + name, 4096, &contents, &error)) return a;
  // Set before the text is looked at, so an empty file is present with an empty raw, unlike a
  // missing one.
  a.present = true;
  a.raw = contents.substr(0, contents.find('\n'));
  while (!a.raw.empty() && (a.raw.back() == ' ' || a.raw.back() == '\t' || a.raw.back() == '\r')) a.raw.pop_back();
  return a;
}

// A hexadecimal "0xNN" (or plain hex) sysfs value; -1 when it is none.
long HexValue(const std::string& value) {
  if (value.empty()) return -1;
  char* end = nullptr;
  const long v = strtol(value.c_str(), &end, 16);
  // The whole text must be used up: "0x" stops at the x and is rejected.
  if (end == value.c_str() || *end != '\0' || v < 0) return -1;
  return v;
}

// "mmcblk" followed by digits only: the card itself, not its boot or RPMB
// partitions ("mmcblk0boot0") nor a partition.
bool IsEmmcDisk(const char* name) {
  if (strncmp(name, "mmcblk", 6) != 0 || name[6] == '\0') return false;
  for (const char* p = name + 6; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

}  // namespace

std::vector<EmmcHealth> ReadStorageHealth(const std::string& sysRoot) {
  std::vector<EmmcHealth> devices;
  const std::string blockDir = sysRoot + "/block";
  DIR* dir = opendir(blockDir.c_str());
  if (dir == nullptr) return devices;
  std::vector<std::string> names;
  while (const dirent* d = readdir(dir)) {
    if (IsEmmcDisk(d->d_name)) names.push_back(d->d_name);
  }
  closedir(dir);
  // readdir promises no order. The sort is by text, so mmcblk10 comes before mmcblk2.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    const std::string deviceDir = blockDir + "/" + name + "/device";
    EmmcHealth h;
    h.device = name;
    h.type = ReadAttribute(deviceDir, "type");
    h.lifeTime = ReadAttribute(deviceDir, "life_time");
    h.preEolInfo = ReadAttribute(deviceDir, "pre_eol_info");
    h.name = ReadAttribute(deviceDir, "name");
    h.manfid = ReadAttribute(deviceDir, "manfid");
    h.date = ReadAttribute(deviceDir, "date");
    devices.push_back(h);
  }
  return devices;
}

std::string LifeTimeBand(const std::string& value) {
  const long v = HexValue(value);
  if (v == 0) return "not defined";
  // For 0x03 this gives (3 - 1) * 10 and 3 * 10, so "20-30%".
  if (v >= 1 && v <= 10) return std::to_string((v - 1) * 10) + "-" + std::to_string(v * 10) + "%";
  if (v == 11) return "exceeded";
  return "";
}

std::string PreEolState(const std::string& value) {
  switch (HexValue(value)) {
    case 0:
      return "not defined";
    case 1:
      return "normal";
    case 2:
      return "warning";
    case 3:
      return "urgent";
    default:
      return "";
  }
}

bool SplitLifeTime(const std::string& raw, std::string* typeA, std::string* typeB) {
  // The fields between blanks; a third one, or none, is no life_time.
  std::string fields[3];
  size_t n = 0;
  for (size_t i = 0; i < raw.size();) {
    if (raw[i] == ' ' || raw[i] == '\t') {
      ++i;
      continue;
    }
    // A third field is still stored, which makes n 3 and fails the check below; a fourth would
    // write past the array.
    if (n == 3) break;
    const size_t end = std::min(raw.find_first_of(" \t", i), raw.size());
    fields[n++] = raw.substr(i, end - i);
    i = end;
  }
  if (n != 2) return false;
  *typeA = fields[0];
  *typeB = fields[1];
  return true;
}
