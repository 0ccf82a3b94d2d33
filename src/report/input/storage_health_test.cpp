/*
 * Builds a sysfs-like tree in a TestDir and checks which devices and attributes ReadStorageHealth
 * returns, then checks the decoders on plain strings. FakeDevice lays out one device at a time,
 * and the tests compare raw text with its line end removed.
 */
#include "storage_health.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "test_dir.h"

namespace {

// Makes DIR/block/DEVICE/device/ with the given attributes.
void FakeDevice(const TestDir& dir, const std::string& device,
                std::initializer_list<std::pair<const char*, const char*>> attributes) {
  // Parents come before children because mkdir makes one level only. From the second device on,
  // block already exists and that mkdir fails, which is harmless as the result is not used.
  for (const std::string& d : {dir.Path("block"), dir.Path("block/" + device), dir.Path("block/" + device + "/device")}) {
    mkdir(d.c_str(), 0755);
  }
  for (const auto& a : attributes) WriteFile(dir.Path("block/" + device + "/device/" + a.first), a.second);
}

TEST(StorageHealthTest, ReadsEachMmcDiskOfAFakeSysfs) {
  TestDir sys;
  // Made before mmcblk0 but expected after it, so the order of the result comes from sorting by
  // name.
  FakeDevice(sys, "mmcblk1", {{"type", "SD\n"}, {"name", "SD32G\n"}});
  FakeDevice(sys, "mmcblk0",
             {{"type", "MMC\n"}, {"life_time", "0x01 0x02\n"}, {"pre_eol_info", "0x01\n"}, {"name", "DG4008\n"},
              {"manfid", "0x000045\n"}, {"date", "01/2019\n"}});
  FakeDevice(sys, "mmcblk0boot0", {{"life_time", "0x0b 0x0b\n"}});  // a boot partition, not a disk
  FakeDevice(sys, "sda", {{"name", "disk\n"}});
  // Opening a FIFO for reading normally blocks until a writer appears. The attribute has to come
  // out absent, as with a missing file.
  mkfifo(sys.Path("block/mmcblk1/device/life_time").c_str(), 0600);  // read without waiting

  const std::vector<EmmcHealth> devices = ReadStorageHealth(sys.path());
  ASSERT_EQ(devices.size(), 2u);
  const EmmcHealth& emmc = devices[0];
  EXPECT_EQ(emmc.device, "mmcblk0");
  EXPECT_EQ(emmc.lifeTime.raw, "0x01 0x02");
  EXPECT_EQ(emmc.preEolInfo.raw, "0x01");
  EXPECT_EQ(emmc.name.raw, "DG4008");
  EXPECT_EQ(emmc.manfid.raw, "0x000045");
  EXPECT_EQ(emmc.date.raw, "01/2019");
  const EmmcHealth& sd = devices[1];
  EXPECT_EQ(sd.device, "mmcblk1");
  EXPECT_EQ(sd.type.raw, "SD");
  EXPECT_FALSE(sd.lifeTime.present);
  EXPECT_FALSE(sd.preEolInfo.present);
  EXPECT_FALSE(sd.date.present);
}

TEST(StorageHealthTest, NoBlockDirectoryMeansNoDevice) {
  TestDir sys;
  EXPECT_TRUE(ReadStorageHealth(sys.path()).empty());
  EXPECT_TRUE(ReadStorageHealth(sys.Path("missing")).empty());
}

TEST(StorageHealthTest, DecodesLifeTimeAndPreEol) {
  // One value goes to both decoders, whose ranges differ: 0x0a is the last band of used life but
  // no pre-EOL state.
  static const struct {
    const char* value;
    const char* band;
    const char* preEol;
  } cases[] = {
      {"0x00", "not defined", "not defined"}, {"0x01", "0-10%", "normal"}, {"0x02", "10-20%", "warning"},
      {"0x03", "20-30%", "urgent"},           {"0x0a", "90-100%", ""},     {"0x0B", "exceeded", ""},
      {"0x0c", "", ""},                       {"", "", ""},                {"zz", "", ""},
      {"0x", "", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LifeTimeBand(c.value), c.band) << c.value;
    EXPECT_EQ(PreEolState(c.value), c.preEol) << c.value;
  }
  std::string a, b;
  EXPECT_TRUE(SplitLifeTime("0x01 0x02", &a, &b));
  EXPECT_EQ(a + "," + b, "0x01,0x02");
  EXPECT_FALSE(SplitLifeTime("0x01", &a, &b));
  EXPECT_FALSE(SplitLifeTime("0x01 0x02 0x03", &a, &b));
}

}  // namespace
