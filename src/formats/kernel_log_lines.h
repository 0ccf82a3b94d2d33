// The lines that the program writes to the kernel log, shared by the
// program that formats them and the reader of captured kernel logs that
// parses them: a file format for the lab, kept in this one place. Each
// line is the prefix "nftest: " and one of these messages:
//
//   started: run log in PATH, filling ROOT; the run log held N passes (crc C)
//   medium KIND[; FIELD VALUE]...   (right after the start line; see below)
//   pass P saved: B blocks of S bytes written in W s, read back in R s, K bad; run log crc C[WEAR]
//   passes P-Q saved: ...     (P < Q: the passes' figures summed; "not saved" where the save failed)
//   pass P: NF test err: J (REASON)   ("read err", "exception"; " (REASON)" may be missing)
//   the run log cannot be saved to PATH (REASON); N entries wait in memory
//   the run log is saved again to PATH
//
// N, P, Q, B, S, J and K are decimal (int64_t), W and R seconds with one
// decimal, C a CRC-32 in 8 lower-case hex digits. A start line of an older
// program lacks "; the run log held ...".
//
// The medium line names what holds the file system being filled. KIND is
// "MMC", "SD", "UBI", "other" (a block device that is neither) or "unknown"
// (sysfs says nothing of it); the fields follow in this order, each only
// where it is known:
//   device D; disk K; size N bytes; fs T;
//   manfid V; oemid V; name V; serial V; date V; fwrev V;     (MMC, SD)
//   mtd name V; mtd size N bytes; eraseblock N bytes          (UBI)
// as in
//   medium SD; device mmcblk0p1; disk mmcblk0; size 67108864 bytes; fs ext4; manfid 0x0000aa; oemid 0x5859;
//       name QEMU!; serial 0xdeadbeef; date 02/2006; fwrev 0x0       (one line)
//   medium UBI; device ubi0_0; disk ubi0; size 12570624 bytes; fs ubifs; mtd name NAND simulator partition 0;
//       mtd size 16777216 bytes; eraseblock 16384 bytes
//   medium unknown; fs tmpfs
//
// WEAR, the suffix of a pass line, is what the medium reports of its own
// wear after the line's last pass, each part only where it reports it:
//   ; life time A B; pre-eol E; ubi max ec X, bad peb Y; temp T C
// A and B as sysfs gives them (eMMC's life_time, "0x01" ... "0x0B"; B may
// be missing), E its pre_eol_info ("0x01" normal, "0x02" warning, "0x03"
// urgent), X and Y decimal, T degrees Celsius to the thousandth, trailing
// zeros and point left out ("41.5", "-3.25", "40"). A line without wear
// is the pass line as it was before wear was added.
//
// A value (V, D, K, T, A, B, E: text from sysfs and mountinfo) is written
// with every byte outside printable ASCII, and ',', ';' and '\\', replaced
// by '?' (so that it cannot end its field, nor be escaped on its way
// through /dev/kmsg), its blanks at either end dropped, and cut to
// kMaxValueBytes; D, K, T, A, B and E have their inner blanks replaced too.
// A field whose value is empty, or a number 0, is left out. The reader
// skips fields it does not know, a newer program's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "run_log_format.h"

struct StartLine {
  std::string runLogPath;  // "/qzAppSU.ini"
  std::string filling;     // "/"
  // false for an older program's line, which does not say what the run log
  // held: heldPasses and heldCrc are then 0
  bool heldKnown = false;
  int64_t heldPasses = 0;  // the last pass of the run log's latest run, as loaded
  uint32_t heldCrc = 0;    // the CRC of the run log as loaded (RunLog::Crc)
};

// The medium that holds the file system being filled, as sysfs names it:
// the line after the start line.
struct MediumLine {
  // The values as read, trimmed of their newline; the line writes them
  // sanitized (see above), and a parsed line holds what it wrote.
  std::string device;  // the block device of the file system: "mmcblk0p1", "ubi0_0"; "" where sysfs says nothing
  std::string disk;    // the whole disk it is part of: "mmcblk0"; the UBI device "ubi0"
  enum class Kind { Mmc, Sd, Ubi, Other, Unknown } kind = Kind::Unknown;  // Unknown: sysfs says nothing
  int64_t sizeBytes = 0;  // of the disk (UBI: the volume); 0 where unknown
  std::string fsType;     // "ext4", "ubifs": the file system's type
  // MMC and SD: as sysfs gives them ("0x0000aa", "0x5859", "QEMU!", "0xdeadbeef", "02/2006", "0x0"); "" where absent
  std::string manfid, oemid, name, serial, date, fwrev;
  // UBI: the MTD device beneath it
  std::string mtdName;
  int64_t mtdSizeBytes = 0;
  int64_t eraseblockBytes = 0;
};

// What the medium reports of its own wear after a pass, where it reports any.
struct MediumWear {
  // eMMC: device/life_time ("0x01 0x02": types A and B) and device/pre_eol_info ("0x01"), as sysfs gives them
  std::string lifeTimeA, lifeTimeB;  // "" where not reported
  std::string preEol;                // "" where not reported
  // UBI: the most worn eraseblock's erase count and the bad eraseblocks
  bool ubiKnown = false;
  int64_t maxEraseCount = 0;
  int64_t badEraseblocks = 0;
  // The first thermal zone, in thousandths of a degree Celsius
  bool temperatureKnown = false;
  int64_t milliCelsius = 0;

  bool Any() const { return !lifeTimeA.empty() || !preEol.empty() || ubiKnown || temperatureKnown; }
};

// The figures of one pass, or of passes firstPass to lastPass summed; its
// saved, crc and wear are the last pass's.
struct PassLine {
  int64_t firstPass = 0;  // == lastPass for a line of one pass
  int64_t lastPass = 0;
  bool saved = false;     // false: "not saved" (the save failed)
  int64_t blocks = 0;
  int64_t blockSize = 0;    // bytes; blocks * blockSize fits int64_t in a line that parses
  int64_t writeTenths = 0;  // write time in tenths of a second
  int64_t readTenths = 0;   // read-back time in tenths of a second
  int64_t bad = 0;
  uint32_t crc = 0;  // of the run log as saved (or as it would have been)
  MediumWear wear;   // after the last pass; none (Any() false) on a line without it

  int64_t Passes() const { return lastPass - firstPass + 1; }
};

// The longest value a medium line or a pass line's wear writes, in bytes.
constexpr size_t kMaxValueBytes = 64;

// A failure entry of a pass, as the run log recorded it, with why.
struct FailureLine {
  int64_t pass = 0;
  FailureKind kind = FailureKind::ShortWrite;
  int64_t block = 0;
  std::string reason;  // the text in parentheses, "" where there is none
};

struct SaveRefusedLine {
  std::string path;
  std::string reason;
  int64_t waiting = 0;  // entries that wait in memory for the next save
};

// The messages, without the prefix. Any figures format; a line that
// exceeds the kernel's record is cut by the writer (KernelLog).
std::string FormatStartLine(const StartLine& line);
std::string FormatPassLine(const PassLine& line);
std::string FormatFailureLine(const FailureLine& line);
std::string FormatSaveRefusedLine(const SaveRefusedLine& line);
std::string FormatSavedAgainLine(const std::string& path);
std::string FormatMediumLine(const MediumLine& line);

// A CRC as the lines write it, and as the reader shows it: 8 lower-case hex
// digits.
std::string CrcText(uint32_t crc);

// A medium's kind as its line names it: "MMC", "SD", "UBI", "other", "unknown".
const char* MediumKindName(MediumLine::Kind kind);

// Seconds as the tenths that a pass line carries, rounded.
int64_t TenthsOf(double seconds);

// A message of the program, parsed.
struct KernelLogMessage {
  enum class Kind {
    Unreadable,  // none of the messages (cut, garbled, a number too large)
    Started,
    PassLine,
    Failure,
    SaveRefused,
    SavedAgain,
    Medium,
  } kind = Kind::Unreadable;
  StartLine started;
  PassLine passLine;
  FailureLine failure;
  SaveRefusedLine saveRefused;
  std::string savedAgainPath;
  MediumLine medium;
};

// Parses `message`, the text after the prefix "nftest: ", as exactly one
// of the messages above; trailing blanks are not part of it.
KernelLogMessage ParseKernelLogMessage(std::string_view message);
