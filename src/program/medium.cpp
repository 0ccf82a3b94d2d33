/*
 * Finds what storage lies under a mount point and reads the wear that storage reports. FindMedium
 * takes the directory's device number and file system, looks up its mount in mountinfo, then
 * follows sysfs to a block device or, for UBIFS, to a UBI volume. On the way it stores in Medium
 * the directories that ReadMediumWear reads later, so FindMedium has to run first and the wear can
 * be read again without a new search. Attributes that are missing or malformed leave their fields
 * unset or empty and do not stop the search.
 */
#include "medium.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The whole of a small file, or of mountinfo; false where it cannot be
// opened or read.
bool ReadWhole(const std::string& path, std::string* text, size_t limit) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  text->clear();
  char buffer[4096];
  bool ok = true;
  // The limit is tested before each read, not applied to it, so the text can pass it by almost one
  // buffer: a limit of 4096 allows up to 8191 bytes.
  while (text->size() < limit) {
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // What was read before the error stays in text; only the return value tells a partial result
    // from a whole one.
    if (n < 0) ok = false;
    if (n <= 0) break;
    text->append(buffer, static_cast<size_t>(n));
  }
  close(fd);
  return ok;
}

// A sysfs attribute: its first line. False where it is missing or unreadable.
bool ReadAttribute(const std::string& path, std::string* value) {
  if (!ReadWhole(path, value, 4096)) return false;
  const size_t newline = value->find('\n');
  if (newline != std::string::npos) value->resize(newline);
  return true;
}
// Gives "" both for a missing attribute and for an empty one; callers that must tell them apart
// use ReadAttribute.
std::string Attribute(const std::string& path) {
  std::string value;
  return ReadAttribute(path, &value) ? value : "";
}

// A decimal attribute, a sign allowed; false where it is not one.
bool ReadNumber(const std::string& path, int64_t* number) {
  std::string text;
  if (!ReadAttribute(path, &text)) return false;
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
  if (text.empty()) return false;
  // strtoll reports overflow only through errno and does not clear it on success, so an old error
  // would otherwise reject a good number.
  errno = 0;
  char* end = nullptr;
  const long long v = strtoll(text.c_str(), &end, 10);
  if (errno != 0 || end == text.c_str() || *end != '\0') return false;
  *number = v;
  return true;
}

bool Exists(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0;
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
std::string DirName(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

std::string DeviceNumber(unsigned major, unsigned minor) {
  char text[32];
  snprintf(text, sizeof text, "%u:%u", major, minor);
  return text;
}

// mountinfo's escapes of a path: \040 for a blank, \011, \012, \134.
std::string Unescape(const std::string& s) {
  std::string out;
  for (size_t k = 0; k < s.size(); ++k) {
    // The first digit stops at 3 so that the value fits a byte: \040 gives 0*64 + 4*8 + 0 = 32,
    // and \377 would give 255. A backslash without three such digits is copied as it stands.
    if (s[k] == '\\' && k + 3 < s.size() && s[k + 1] >= '0' && s[k + 1] <= '3' && s[k + 2] >= '0' &&
        s[k + 2] <= '7' && s[k + 3] >= '0' && s[k + 3] <= '7') {
      out += static_cast<char>((s[k + 1] - '0') * 64 + (s[k + 2] - '0') * 8 + (s[k + 3] - '0'));
      k += 3;
    } else {
      out += s[k];
    }
  }
  return out;
}

// Splits at each single blank, so two in a row give an empty word between them, while one at the
// end of the line adds nothing.
std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < line.size()) {
    size_t end = line.find(' ', at);
    if (end == std::string::npos) end = line.size();
    words.push_back(line.substr(at, end - at));
    at = end + 1;
  }
  return words;
}

// The file system mounted at `mountPoint` as mountinfo gives it.
struct Mount {
  bool found = false;
  std::string fsType;
  std::string source;
};

// The last mount at `mountPoint` (those after it are mounted over it), one
// of device `device` where there is one; else the last of that device.
Mount FindMount(const std::string& mountinfo, const std::string& mountPoint, const std::string& device) {
  Mount atPath, atPathOfDevice, ofDevice;
  size_t at = 0;
  while (at < mountinfo.size()) {
    size_t end = mountinfo.find('\n', at);
    if (end == std::string::npos) end = mountinfo.size();
    const std::vector<std::string> w = Split(mountinfo.substr(at, end - at));
    at = end + 1;
    // ID PARENT MAJ:MIN ROOT MOUNT-POINT OPTIONS [OPTIONAL...] - TYPE SOURCE SUPER-OPTIONS
    size_t dash = 6;
    while (dash < w.size() && w[dash] != "-") ++dash;
    // The number of optional fields varies, so type and source are counted from the "-", which
    // cannot come before word 6. Lines too short to hold both are skipped.
    if (w.size() < 7 || dash + 2 >= w.size()) continue;
    Mount m;
    m.found = true;
    m.fsType = Unescape(w[dash + 1]);
    m.source = Unescape(w[dash + 2]);
    const bool path = Unescape(w[4]) == mountPoint;
    const bool sameDevice = w[2] == device;
    if (path) atPath = m;
    if (path && sameDevice) atPathOfDevice = m;
    if (sameDevice) ofDevice = m;
  }
  // With "/" listed first as 0:2 rootfs and later as 179:2 ext4, device 179:2 selects the ext4
  // line. Path alone decides when no line there has the device number, and device alone when
  // nothing is mounted at exactly this path.
  return atPathOfDevice.found ? atPathOfDevice : atPath.found ? atPath : ofDevice;
}

// The common file systems' magic numbers (statfs's f_type); ext2, ext3
// and ext4 share one.
std::string FsTypeOfMagic(uint64_t magic) {
  static const struct {
    uint64_t magic;
    const char* name;
  } kTypes[] = {
      {0xef53, "ext2/ext3/ext4"}, {0x01021994, "tmpfs"},   {0x24051905, "ubifs"},  {0x72b6, "jffs2"},
      {0xf2f52010, "f2fs"},       {0x9123683e, "btrfs"},   {0x58465342, "xfs"},    {0x4d44, "vfat"},
      {0x2011bab0, "exfat"},      {0x73717368, "squashfs"}, {0x794c7630, "overlay"}, {0x65735546, "fuse"},
      {0x858458f6, "ramfs"},      {0x6969, "nfs"},          {0x5346544e, "ntfs"},
  };
  for (const auto& t : kTypes) {
    if (t.magic == magic) return t.name;
  }
  // An unlisted file system is still reported, by its number in hex: 0x1234 gives "0x1234".
  char text[32];
  snprintf(text, sizeof text, "0x%" PRIx64, magic);
  return text;
}
constexpr uint64_t kUbifsMagic = 0x24051905;

// A name "ubiN_M" of a UBI volume.
bool IsVolumeName(const std::string& name) {
  size_t k = 3;
  if (name.compare(0, 3, "ubi") != 0 || k >= name.size() || !isdigit(static_cast<unsigned char>(name[k]))) {
    return false;
  }
  while (k < name.size() && isdigit(static_cast<unsigned char>(name[k]))) ++k;
  // Something must follow the underscore: "ubi0_12" passes, while "ubi0", the name of a whole
  // device, and "ubi0_" do not.
  if (k + 1 >= name.size() || name[k] != '_') return false;
  for (++k; k < name.size(); ++k) {
    if (!isdigit(static_cast<unsigned char>(name[k]))) return false;
  }
  return true;
}

// The UBI volumes sysfs lists: "ubi0_0", ...
std::vector<std::string> Volumes(const std::string& ubiClass) {
  std::vector<std::string> volumes;
  DIR* dir = opendir(ubiClass.c_str());
  if (dir == nullptr) return volumes;
  while (const struct dirent* e = readdir(dir)) {
    if (IsVolumeName(e->d_name)) volumes.push_back(e->d_name);
  }
  closedir(dir);
  return volumes;
}

// The volume of UBI device `ubi` ("ubi0") named `name`; "" for none.
std::string VolumeNamed(const std::string& ubiClass, const std::string& ubi, const std::string& name) {
  for (const std::string& v : Volumes(ubiClass)) {
    // The underscore belongs to the compared prefix, so that "ubi1" does not also match volumes of
    // "ubi10".
    if (v.compare(0, ubi.size() + 1, ubi + "_") == 0 && Attribute(ubiClass + "/" + v + "/name") == name) return v;
  }
  return "";
}

// The volume that UBIFS's mount source names, as UBIFS reads it: a
// character device's path, "ubiX_Y", "ubiY" (volume Y of ubi0), "ubiX:NAME"
// and "ubi:NAME" (of ubi0), '!' for ':'; "" where it names none.
std::string VolumeOfSource(const std::string& ubiClass, const std::string& source) {
  if (!source.empty() && source[0] == '/') {
    struct stat st;
    if (stat(source.c_str(), &st) == 0 && S_ISCHR(st.st_mode)) {
      const std::string dev = DeviceNumber(major(st.st_rdev), minor(st.st_rdev));
      for (const std::string& v : Volumes(ubiClass)) {
        // The node's name may be arbitrary, so the volume is recognised by its "major:minor"
        // number, which sysfs gives in the same form.
        if (Attribute(ubiClass + "/" + v + "/dev") == dev) return v;
      }
      return "";
    }
    // A device node that this root lacks: its name as sysfs has it.
    const std::string name = BaseName(source);
    return IsVolumeName(name) && Exists(ubiClass + "/" + name) ? name : "";
  }
  if (source.compare(0, 3, "ubi") != 0) return "";
  // Without a device number the name starts at index 4, so "ubi:rootfs" looks for "rootfs" on
  // ubi0. A bare "ubi:" falls through and ends at the check for digits.
  if (source.size() > 4 && (source[3] == ':' || source[3] == '!')) return VolumeNamed(ubiClass, "ubi0", source.substr(4));
  size_t k = 3;
  while (k < source.size() && isdigit(static_cast<unsigned char>(source[k]))) ++k;
  if (k == 3) return "";
  const std::string number = source.substr(3, k - 3);
  std::string volume;
  if (k == source.size()) {
    // A lone number is a volume and not a device: "ubi3" becomes "ubi0_3".
    volume = "ubi0_" + number;
  } else if (IsVolumeName(source)) {
    volume = source;
  } else if ((source[k] == ':' || source[k] == '!') && k + 1 < source.size()) {
    // For "ubi1:data" the digits end at k = 4, which gives device "ubi1" and name "data". This
    // returns directly, as VolumeNamed only gives volumes that sysfs lists.
    return VolumeNamed(ubiClass, "ubi" + number, source.substr(k + 1));
  }
  // The name was built from text alone, so it counts only if sysfs has such a volume.
  return !volume.empty() && Exists(ubiClass + "/" + volume) ? volume : "";
}

void NameBlockDevice(const std::string& deviceDir, Medium* medium) {
  MediumLine& line = medium->line;
  // A partition's directory lies inside that of its disk, and only a partition has the "partition"
  // attribute. From .../mmcblk0/mmcblk0p2 the device is mmcblk0p2 and the disk mmcblk0, whose size
  // and card attributes are used below.
  const std::string diskDir = Exists(deviceDir + "/partition") ? DirName(deviceDir) : deviceDir;
  line.device = BaseName(deviceDir);
  line.disk = BaseName(diskDir);
  int64_t sectors = 0;
  // sysfs counts in units of 512 bytes whatever the disk's own block size, so 2048 means 1048576
  // bytes. The upper bound keeps the product within int64_t.
  if (ReadNumber(diskDir + "/size", &sectors) && sectors > 0 && sectors <= INT64_MAX / 512) {
    line.sizeBytes = sectors * 512;
  }
  const std::string card = diskDir + "/device";
  const std::string type = Attribute(card + "/type");
  line.kind = type == "MMC" ? MediumLine::Kind::Mmc : type == "SD" ? MediumLine::Kind::Sd : MediumLine::Kind::Other;
  if (line.kind == MediumLine::Kind::Other) return;
  // Set only for MMC and SD; for other disks it stays empty, which makes ReadMediumWear skip the
  // card's attributes.
  medium->cardDir = card;
  line.manfid = Attribute(card + "/manfid");
  line.oemid = Attribute(card + "/oemid");
  line.name = Attribute(card + "/name");
  line.serial = Attribute(card + "/serial");
  line.date = Attribute(card + "/date");
  line.fwrev = Attribute(card + "/fwrev");
}

void NameVolume(const std::string& sysRoot, const std::string& volume, Medium* medium) {
  MediumLine& line = medium->line;
  const std::string ubiClass = sysRoot + "/class/ubi";
  line.kind = MediumLine::Kind::Ubi;
  line.device = volume;
  // The part before the underscore is the UBI device: "ubi0_3" lies on "ubi0", where the erase
  // counters are found.
  line.disk = volume.substr(0, volume.find('_'));
  medium->ubiDir = ubiClass + "/" + line.disk;
  int64_t bytes = 0;
  if (ReadNumber(ubiClass + "/" + volume + "/data_bytes", &bytes) && bytes > 0) line.sizeBytes = bytes;
  int64_t mtd = 0;
  // ubiDir is already set here, so wear can still be read when the MTD device below UBI is
  // unknown.
  if (!ReadNumber(medium->ubiDir + "/mtd_num", &mtd) || mtd < 0) return;
  const std::string mtdDir = sysRoot + "/class/mtd/mtd" + std::to_string(mtd);
  line.mtdName = Attribute(mtdDir + "/name");
  if (ReadNumber(mtdDir + "/size", &bytes) && bytes > 0) line.mtdSizeBytes = bytes;
  if (ReadNumber(mtdDir + "/erasesize", &bytes) && bytes > 0) line.eraseblockBytes = bytes;
}

}  // namespace

Medium FindMedium(const std::string& mountPoint, const std::string& sysRoot, const std::string& procRoot) {
  Medium medium;
  medium.thermal = sysRoot + "/class/thermal/thermal_zone0/temp";
  // Both of one open directory (and no statfs(2) call, which the tests
  // count as the start of a pass).
  const int fd = open(mountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  // The && keeps st from being read when the open failed; device is then empty and the mount can
  // be found by its path only.
  const bool statted = fd >= 0 && fstat(fd, &st) == 0;
  const std::string device = statted ? DeviceNumber(major(st.st_dev), minor(st.st_dev)) : "";
  struct statfs fs;
  const bool statfsed = fd >= 0 && fstatfs(fd, &fs) == 0;
  const uint64_t magic = statfsed ? static_cast<uint64_t>(fs.f_type) : 0;
  if (fd >= 0) close(fd);

  std::string mountinfo;
  Mount mount;
  if (ReadWhole(procRoot + "/self/mountinfo", &mountinfo, 16 << 20)) mount = FindMount(mountinfo, mountPoint, device);
  medium.line.fsType = mount.found ? mount.fsType : statfsed ? FsTypeOfMagic(magic) : "";

  char resolved[PATH_MAX];
  // The entry under dev/block is a symbolic link named like "179:2". It must be resolved, because
  // NameBlockDevice takes the names and the parent disk from the real path.
  if (statted && realpath((sysRoot + "/dev/block/" + device).c_str(), resolved) != nullptr) {
    NameBlockDevice(resolved, &medium);
    return medium;
  }
  // A file system whose st_dev is not its disk's (btrfs gives a
  // subvolume's anonymous device): the block device mountinfo names.
  struct stat source;
  if (mount.found && !mount.source.empty() && mount.source[0] == '/' && stat(mount.source.c_str(), &source) == 0 &&
      S_ISBLK(source.st_mode) &&
      realpath((sysRoot + "/dev/block/" + DeviceNumber(major(source.st_rdev), minor(source.st_rdev))).c_str(),
               resolved) != nullptr) {
    NameBlockDevice(resolved, &medium);
    return medium;
  }
  // A mount that was found decides by its type; the magic number counts only when mountinfo gave
  // none.
  const bool ubifs = mount.found ? mount.fsType == "ubifs" : statfsed && magic == kUbifsMagic;
  if (!ubifs) return medium;
  const std::string ubiClass = sysRoot + "/class/ubi";
  std::string volume;
  if (mount.found) {
    volume = VolumeOfSource(ubiClass, mount.source);
  } else {
    const std::vector<std::string> volumes = Volumes(ubiClass);
    // With no mount source to go by, a volume is certain only if it is the sole one; with two or
    // more the medium stays unnamed.
    if (volumes.size() == 1) volume = volumes[0];
  }
  if (!volume.empty()) NameVolume(sysRoot, volume, &medium);
  return medium;
}

MediumWear ReadMediumWear(const Medium& medium) {
  MediumWear wear;
  if (!medium.cardDir.empty()) {
    std::string lifeTime;
    if (ReadAttribute(medium.cardDir + "/life_time", &lifeTime)) {
      // "0x01 0x02": type A, then type B
      const std::vector<std::string> words = Split(lifeTime);
      std::vector<std::string> estimates;
      for (const std::string& w : words) {
        // Split leaves empty words where blanks repeat; kept, one of them could take the place of
        // an estimate.
        if (!w.empty()) estimates.push_back(w);
      }
      if (!estimates.empty()) wear.lifeTimeA = estimates[0];
      if (estimates.size() > 1) wear.lifeTimeB = estimates[1];
    }
    wear.preEol = Attribute(medium.cardDir + "/pre_eol_info");
  }
  if (!medium.ubiDir.empty()) {
    // True only if both numbers were read. maxEraseCount may already be filled when the second
    // fails, so ubiKnown has to be checked before either is used.
    wear.ubiKnown = ReadNumber(medium.ubiDir + "/max_ec", &wear.maxEraseCount) &&
                    ReadNumber(medium.ubiDir + "/bad_peb_count", &wear.badEraseblocks);
  }
  if (!medium.thermal.empty()) wear.temperatureKnown = ReadNumber(medium.thermal, &wear.milliCelsius);
  return wear;
}
