#include "medium.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <string>

#include "test_dir.h"

namespace {

// A sysfs tree and a procfs of a test's own, in the kernel's formats, and
// the test directory as the mount point whose medium they name.
class FakeSystem {
 public:
  FakeSystem() {
    struct stat st;
    EXPECT_EQ(stat(dir.path().c_str(), &st), 0);
    device = std::to_string(major(st.st_dev)) + ":" + std::to_string(minor(st.st_dev));
    sys = dir.Path("sys");
    proc = dir.Path("proc");
    mountPoint = dir.Path("root");
    EXPECT_EQ(mkdir(mountPoint.c_str(), 0755), 0);
  }

  // Writes `contents` to `path` below the test directory, making its directories.
  void Put(const std::string& path, const std::string& contents) {
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      mkdir(dir.Path(path.substr(0, slash)).c_str(), 0755);
    }
    WriteFile(dir.Path(path), contents);
  }
  // sys/dev/block/MAJ:MIN of the mount point, linked as the kernel links it.
  void LinkDevice(const std::string& target) {
    Put("sys/dev/block/.keep", "");
    EXPECT_EQ(symlink(target.c_str(), (sys + "/dev/block/" + device).c_str()), 0);
  }
  void MountInfo(const std::string& fsType, const std::string& source) {
    Put("proc/self/mountinfo", "21 1 0:19 / /sys rw,nosuid - sysfs sysfs rw\n"
                               "36 21 " + device + " / " + mountPoint + " rw,noatime shared:1 - " + fsType + " " +
                               source + " rw\n");
  }
  // An MMC or SD card mmcblk0 of 131072 sectors, its partition mmcblk0p1.
  void Card(const std::string& type) {
    const std::string disk = "sys/devices/platform/sdhci/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0/";
    Put(disk + "size", "131072\n");
    Put(disk + "mmcblk0p1/partition", "1\n");
    Put(disk + "mmcblk0p1/size", "131008\n");
    if (type.empty()) return;
    Put(disk + "device/type", type + "\n");
    Put(disk + "device/manfid", "0x0000aa\n");
    Put(disk + "device/oemid", "0x5859\n");
    Put(disk + "device/name", "QEMU!\n");
    Put(disk + "device/serial", "0xdeadbeef\n");
    Put(disk + "device/date", "02/2006\n");
    Put(disk + "device/fwrev", "0x0\n");
    if (type == "MMC") {
      Put(disk + "device/life_time", "0x01 0x02\n");
      Put(disk + "device/pre_eol_info", "0x01\n");
    }
  }
  // UBI device ubi0 on mtd3, volumes rootfs (ubi0_0) and data (ubi0_1).
  void Ubi() {
    Put("sys/class/ubi/ubi0/mtd_num", "3\n");
    Put("sys/class/ubi/ubi0/max_ec", "7\n");
    Put("sys/class/ubi/ubi0/bad_peb_count", "1\n");
    Put("sys/class/ubi/ubi0_0/name", "rootfs\n");
    Put("sys/class/ubi/ubi0_0/data_bytes", "12570624\n");
    Put("sys/class/ubi/ubi0_0/dev", "248:1\n");
    Put("sys/class/ubi/ubi0_1/name", "data\n");
    Put("sys/class/ubi/ubi0_1/data_bytes", "1032192\n");
    Put("sys/class/ubi/ubi0_1/dev", "248:2\n");
    Put("sys/class/mtd/mtd3/name", "NAND simulator partition 0\n");
    Put("sys/class/mtd/mtd3/size", "16777216\n");
    Put("sys/class/mtd/mtd3/erasesize", "16384\n");
  }

  TestDir dir;
  std::string device, sys, proc, mountPoint;
};

std::string Named(const MediumLine& m) {
  return std::string(MediumKindName(m.kind)) + " " + m.device + " of " + m.disk + " " + std::to_string(m.sizeBytes) +
         " " + m.fsType + " [" + m.manfid + " " + m.oemid + " " + m.name + " " + m.serial + " " + m.date + " " +
         m.fwrev + "] [" + m.mtdName + " " + std::to_string(m.mtdSizeBytes) + " " + std::to_string(m.eraseblockBytes) +
         "]";
}

// A block device: a partition's disk is its parent; the kind, the size and
// the identity are the disk's; a card's wear is read where it has one.
TEST(MediumTest, BlockDevicesAreNamedAsSysfsNamesThem) {
  const std::string card = "../../devices/platform/sdhci/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0";
  static const struct {
    const char* name;
    const char* type;       // device/type; "" for none
    const char* linkTo;     // below sys/dev/block; "" for no link
    const char* expected;
    const char* wear;       // life time A, B and pre-EOL as read after a pass
  } cases[] = {
      {"an SD card's partition", "SD", "/mmcblk0p1",
       "SD mmcblk0p1 of mmcblk0 67108864 ext4 [0x0000aa 0x5859 QEMU! 0xdeadbeef 02/2006 0x0] [ 0 0]", "||"},
      {"an eMMC as a whole", "MMC", "",
       "MMC mmcblk0 of mmcblk0 67108864 ext4 [0x0000aa 0x5859 QEMU! 0xdeadbeef 02/2006 0x0] [ 0 0]",
       "0x01|0x02|0x01"},
      {"a disk that is not a card", "", "/mmcblk0p1", "other mmcblk0p1 of mmcblk0 67108864 ext4 [     ] [ 0 0]", "||"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSystem f;
    f.Card(c.type);
    f.LinkDevice(card + c.linkTo);
    f.MountInfo("ext4", "/dev/root");
    const Medium medium = FindMedium(f.mountPoint, f.sys, f.proc);
    EXPECT_EQ(Named(medium.line), c.expected);
    const MediumWear wear = ReadMediumWear(medium);
    EXPECT_EQ(wear.lifeTimeA + "|" + wear.lifeTimeB + "|" + wear.preEol, c.wear);
    EXPECT_FALSE(wear.ubiKnown);
  }
}

// Where st_dev is not the disk's (btrfs), the block device mountinfo names.
TEST(MediumTest, AnAnonymousDeviceIsNamedByItsMountSource) {
  FakeSystem f;
  const std::string node = f.dir.Path("mmcblk0p1");
  if (mknod(node.c_str(), S_IFBLK | 0600, makedev(179, 1)) != 0) GTEST_SKIP() << "mknod needs root";
  f.Card("SD");
  f.Put("sys/dev/block/.keep", "");
  ASSERT_EQ(symlink("../../devices/platform/sdhci/mmc_host/mmc0/mmc0:aaaa/block/mmcblk0/mmcblk0p1",
                    (f.sys + "/dev/block/179:1").c_str()),
            0);
  f.MountInfo("btrfs", node);
  EXPECT_EQ(Named(FindMedium(f.mountPoint, f.sys, f.proc).line),
            "SD mmcblk0p1 of mmcblk0 67108864 btrfs [0x0000aa 0x5859 QEMU! 0xdeadbeef 02/2006 0x0] [ 0 0]");
  f.MountInfo("btrfs", f.dir.Path("nosuch"));  // a source that is not there
  EXPECT_EQ(FindMedium(f.mountPoint, f.sys, f.proc).line.kind, MediumLine::Kind::Unknown);
}

// Without sysfs's word on the device, the medium is unknown and only its
// type is named: mountinfo's, else statfs's.
TEST(MediumTest, AMediumSysfsSaysNothingOfIsUnknown) {
  FakeSystem f;
  f.MountInfo("fuse.faultfs", "faultfs");
  EXPECT_EQ(Named(FindMedium(f.mountPoint, f.sys, f.proc).line), "unknown  of  0 fuse.faultfs [     ] [ 0 0]");
  // No procfs, no sysfs: the type from statfs's magic.
  const Medium bare = FindMedium(f.mountPoint, f.dir.Path("none"), f.dir.Path("none"));
  EXPECT_EQ(bare.line.kind, MediumLine::Kind::Unknown);
  EXPECT_FALSE(bare.line.fsType.empty());
  EXPECT_EQ(bare.line.device, "");
  EXPECT_FALSE(ReadMediumWear(bare).Any());
  // A mount point that is not there: nothing known, nothing failed.
  EXPECT_EQ(Named(FindMedium(f.dir.Path("gone"), f.sys, f.proc).line), "unknown  of  0  [     ] [ 0 0]");
}

// UBIFS's st_dev is no volume's: the volume is the one that mountinfo's
// source names, in each of the ways UBIFS takes one.
TEST(MediumTest, AUbifsRootIsTheVolumeItsSourceNames) {
  FakeSystem f;
  f.Ubi();
  static const struct {
    const char* source;
    const char* volume;  // "" for none
  } cases[] = {
      {"ubi0:rootfs", "ubi0_0"}, {"ubi0!rootfs", "ubi0_0"}, {"ubi:rootfs", "ubi0_0"}, {"ubi:data", "ubi0_1"},
      {"ubi0_1", "ubi0_1"},      {"ubi1", "ubi0_1"},        {"ubi0", "ubi0_0"},      {"/dev/ubi0_0", "ubi0_0"},
      {"ubi1:rootfs", ""},       {"ubi0:nosuch", ""},       {"ubi2_0", ""},          {"rootfs", ""},
      {"ubi0_", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.source);
    f.MountInfo("ubifs", c.source);
    const Medium medium = FindMedium(f.mountPoint, f.sys, f.proc);
    if (*c.volume == '\0') {
      EXPECT_EQ(Named(medium.line), "unknown  of  0 ubifs [     ] [ 0 0]");
      EXPECT_FALSE(ReadMediumWear(medium).ubiKnown);
      continue;
    }
    EXPECT_EQ(medium.line.kind, MediumLine::Kind::Ubi);
    EXPECT_EQ(medium.line.device, c.volume);
    EXPECT_EQ(medium.line.disk, "ubi0");
    EXPECT_EQ(medium.line.sizeBytes, std::string(c.volume) == "ubi0_0" ? 12570624 : 1032192);
    EXPECT_EQ(medium.line.mtdName, "NAND simulator partition 0");
    EXPECT_EQ(medium.line.mtdSizeBytes, 16777216);
    EXPECT_EQ(medium.line.eraseblockBytes, 16384);
    const MediumWear wear = ReadMediumWear(medium);
    EXPECT_TRUE(wear.ubiKnown);
    EXPECT_EQ(wear.maxEraseCount, 7);
    EXPECT_EQ(wear.badEraseblocks, 1);
    EXPECT_TRUE(wear.lifeTimeA.empty());
  }
}

// What a pass line carries: each file as the kernel writes it, a missing
// or garbled one left out.
TEST(MediumTest, WearIsReadAsTheKernelWritesIt) {
  TestDir dir;
  static const struct {
    const char* lifeTime;  // nullptr: no such file
    const char* preEol;
    const char* maxEc;
    const char* badPeb;
    const char* temp;
    const char* expected;
  } cases[] = {
      {"0x01 0x02\n", "0x01\n", "7\n", "0\n", "41500\n", "0x01|0x02|0x01 ubi 7/0 temp 41500"},
      {"0x0B 0x0A\n", "0x03\n", nullptr, nullptr, "-5250\n", "0x0B|0x0A|0x03 ubi - temp -5250"},
      {"0x05\n", nullptr, "12\n", "x\n", "", "0x05|| ubi - temp -"},
      {nullptr, nullptr, nullptr, "3\n", "41.5\n", "|| ubi - temp -"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    Medium medium;
    medium.cardDir = dir.Path("card");
    medium.ubiDir = dir.Path("ubi0");
    medium.thermal = dir.Path("temp");
    mkdir(medium.cardDir.c_str(), 0755);
    mkdir(medium.ubiDir.c_str(), 0755);
    const auto put = [](const std::string& path, const char* contents) {
      if (contents != nullptr) {
        WriteFile(path, contents);
      } else {
        unlink(path.c_str());
      }
    };
    put(medium.cardDir + "/life_time", c.lifeTime);
    put(medium.cardDir + "/pre_eol_info", c.preEol);
    put(medium.ubiDir + "/max_ec", c.maxEc);
    put(medium.ubiDir + "/bad_peb_count", c.badPeb);
    put(medium.thermal, c.temp);
    const MediumWear w = ReadMediumWear(medium);
    EXPECT_EQ(w.lifeTimeA + "|" + w.lifeTimeB + "|" + w.preEol + " ubi " +
                  (w.ubiKnown ? std::to_string(w.maxEraseCount) + "/" + std::to_string(w.badEraseblocks) : "-") +
                  " temp " + (w.temperatureKnown ? std::to_string(w.milliCelsius) : "-"),
              c.expected);
  }
}

}  // namespace
