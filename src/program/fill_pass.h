// One pass of the endurance test: fill the free space of a file system with
// one scratch file, sync it, read it back from the medium and delete it, and
// record the pass.
#pragma once

#include <sys/vfs.h>

#include <cstdint>
#include <string>

#include "file_ops.h"
#include "kernel_log.h"
#include "kernel_log_lines.h"
#include "medium.h"
#include "pass_lines.h"
#include "run_log.h"

// Where a pass works: the mount point of the file system it measures and
// fills, and the scratch file on that same file system.
struct FillTarget {
  std::string mountPoint;
  std::string scratchFile;
};

// What a fill did.
struct FillOutcome {
  // Blocks written, of blockSize bytes: those the stream accepted, and,
  // where the medium refused a window's write-back, only those before that
  // window. A pass that wrote none is paced (RunPass).
  int64_t blocksWritten = 0;
  int64_t blockSize = 0;
  // The open of the scratch file, and its writes up to the end of its
  // sync (not the making of its blocks); the read-back.
  double writeSeconds = 0;
  double readSeconds = 0;
  // Blocks that read back different, were missing or could not be read.
  int64_t badBlocks = 0;
  // The failure entry is the fill's usual end: a write refused for lack of
  // room (ENOSPC) within the last 5% of the blocks the pass set out to
  // write, or within that and the blocks the file system keeps back from
  // every writer (KeptBackBlocks), as the file system refuses it on every
  // pass.
  bool usualEnd = false;
  // The failure entry recorded, if any: its kind and block, its message
  // ("NF test err: 3"; empty for none), and why:
  // the refused call's error text, "data differs", "end of file", or empty
  // for an exception.
  bool failure = false;
  FailureKind kind = FailureKind::ShortWrite;
  int64_t block = 0;
  std::string entry;
  std::string cause;
};

// The errors with which the file system itself refuses to open the scratch
// file: read-only (EROFS), the medium failing (EIO, EBADMSG, EUCLEAN: the
// kernel's EFSCORRUPTED), or no room for a new file (ENOSPC, EDQUOT). Any
// other error (EISDIR, EACCES, ENOTDIR, ...) is the path blocked by
// something else and is not the medium's failure.
bool FileSystemRefusedOpen(int error);

// The fill step of pass `passNumber`: appends freeBlocks - 1 blocks of
// blockSize bytes (see BlockPool) to `target.scratchFile`, each in one write
// to an unbuffered stream opened "a+" (so one write(2) per block, in order),
// syncs the file, reads every block back past the page cache and compares it
// with the block written, and deletes the file.
// While it writes, it keeps at most two windows of kWriteBehindBytes dirty:
// as a window is written its write-back is started and the window before it
// is waited for (sync_file_range), so that the fill streams to the medium at
// its rate and a refused write-back is seen in the window where it happened.
// A refused write or write-back ends the writing; after a refused write the
// blocks before it are still synced and read back. At most one failure
// entry, the first that applies of:
//  - the open refused by the file system (FileSystemRefusedOpen): "NF test err: 0";
//  - an exception while writing block J: "NF test exception: J";
//  - a refused write-back: "NF test err: J", J the first block of the
//    window that the medium refused; not read back;
//  - a failed sync: "NF test err: J" for the refused write's block J, or
//    N, the number of blocks written, where no write was refused; not read back;
//  - the first block that reads back different, is missing or whose read
//    fails: "NF test read err: J", even where a write was refused later;
//  - a refused write: "NF test err: J" for its block J.
// The read-back counts every bad block of the pass. The blocks and the
// read-back's buffer are made only once the file is open and a block is to
// be written; where they cannot be allocated nothing is written or
// recorded and the file is removed. Nothing is recorded when the open fails
// for another reason.
FillOutcome RunFillPass(RunLog& log, const FillTarget& target, FileOps& ops, int64_t blockSize,
                        uint64_t freeBlocks, int64_t passNumber, int64_t keptBack = 0);

// The blocks of the free count that the file system keeps from every
// writer, root included, so that a fill never reaches them: ext4's
// reserved clusters, the lesser of 2% of the file system and 4096 (its
// blocks on the clusters of a file system without bigalloc). 0 for other
// file systems.
int64_t KeptBackBlocks(const struct statfs& fs);
constexpr size_t kWriteBehindBytes = 4 << 20;

// What the pass loop carries from one pass to the next.
struct PassLoop {
  int64_t passCounter = 0;
  // The pause after the next pass that writes no block: 1 s, doubling with
  // every such pass up to kMaxPauseSeconds, back to 1 s after a pass that
  // writes a block, which is followed by none.
  unsigned pauseSeconds = 1;
  // The last save failed, and the kernel log has said so.
  bool saveFailing = false;
  // The kernel log's line per pass.
  PassLines lines;
  // The medium whose wear a pass line carries; none where null.
  const Medium* medium = nullptr;
};
constexpr unsigned kMaxPauseSeconds = 60;

// The whole pass: deletes the scratch file, measures the file system, fills
// it (unless statfs fails), counts the pass in loop->passCounter, records
// it and saves the log; then pauses if it wrote no block. The kernel log
// gets the failure entry at err (but the fill's usual end, which the pass
// line's blocks tell), a line when saves start failing and when they work
// again, and after the save the pass's figures (PassLines): where a line is
// due and the pass wrote a block, with the wear that loop->medium reports
// then, read after the save, outside the pass's timing.
void RunPass(RunLog& log, const FillTarget& target, FileOps& ops, KernelLog& kernelLog, PassLoop* loop);
