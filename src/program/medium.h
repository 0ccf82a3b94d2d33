// The medium that holds the file system being filled, as the kernel names
// it in sysfs: found once at start for the medium line, and read again for
// the wear it reports after a pass. Every read is a plain open and read of
// a small file below a sysfs root (tests give a tree of their own); a file
// that is missing or unreadable is a field left unknown, never a failure.
#pragma once

#include <string>

#include "kernel_log_lines.h"

// The medium found, with where its wear is read.
struct Medium {
  MediumLine line;
  std::string cardDir;    // <sysfs>/block/mmcblkN/device of an MMC or SD card: life_time, pre_eol_info; or ""
  std::string ubiDir;     // <sysfs>/class/ubi/ubiN of a UBI volume: max_ec, bad_peb_count; or ""
  std::string thermal;    // <sysfs>/class/thermal/thermal_zone0/temp, read where it exists
};

// The medium of the file system mounted at `mountPoint`:
//  - its type from `procRoot`/self/mountinfo (the last mount at that path),
//    else from statfs's magic number ("ext2/ext3/ext4" for the magic those
//    share; the magic in hex for one not named here; "" where statfs fails);
//  - a block device from stat's st_dev: `sysRoot`/dev/block/MAJ:MIN,
//    resolved, a partition's disk its parent directory; its kind from the
//    disk's device/type ("MMC", "SD"; any other is Kind::Other), its size
//    from the disk's size (512-byte sectors), the card's identity from the
//    disk's device/ (manfid, oemid, name, serial, date, fwrev);
//  - else the block device that mountinfo's source is, where it is one
//    (btrfs's st_dev is a subvolume's anonymous device);
//  - else, for UBIFS (whose st_dev is an anonymous device, not the
//    volume's), the UBI volume that mountinfo's source names ("ubi0_0",
//    "/dev/ubi0_0", "ubi0", "ubi0:NAME", "ubi:NAME", '!' for ':', or a
//    character device whose number is a volume's dev), or the only UBI
//    volume there is where mountinfo cannot be read: its size from
//    data_bytes, the MTD device beneath it from the UBI device's mtd_num
//    (`sysRoot`/class/mtd/mtdK/{name,size,erasesize});
//  - else Kind::Unknown, the type alone.
Medium FindMedium(const std::string& mountPoint, const std::string& sysRoot = "/sys",
                  const std::string& procRoot = "/proc");

// What the medium reports of its wear now: a card's life_time and
// pre_eol_info where they exist (eMMC), a UBI device's max_ec and
// bad_peb_count, and the first thermal zone's temperature. Some ten small
// reads; none of a part that `medium` has not.
MediumWear ReadMediumWear(const Medium& medium);
