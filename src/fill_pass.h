// One pass of the endurance test: fill the free space of a file system with
// one scratch file, sync it, read it back from the medium and delete it, and
// record the pass.
#pragma once

#include <cstdint>
#include <string>

#include "file_ops.h"
#include "kernel_log.h"
#include "run_log.h"

// Where a pass works: the mount point of the file system it measures and
// fills, and the scratch file on that same file system.
struct FillTarget {
  std::string mountPoint;
  std::string scratchFile;
};

// What a fill did.
struct FillOutcome {
  // Blocks that the stream accepted.
  int64_t blocksWritten = 0;
  // The failure entry recorded ("NF test err: 3"), empty for none, and why:
  // the refused call's error text, "data differs", "end of file", or empty
  // for an exception.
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
// with the block written, and deletes the file. A refused write ends the
// writing; the blocks before it are still synced and read back. At most one
// failure entry, the first that applies of:
//  - the open refused by the file system (FileSystemRefusedOpen): "NF test err: 0";
//  - an exception while writing block J: "NF test exception: J";
//  - a failed sync: "NF test err: J" for the refused write's block J, or
//    N, the number of blocks written, where no write was refused;
//  - the first block that reads back different, is missing or whose read
//    fails: "NF test read err: J", even where a write was refused later;
//  - a refused write: "NF test err: J" for its block J.
// Nothing is written or recorded when the blocks or the read-back's buffer
// cannot be allocated, and nothing is recorded when the open fails for
// another reason.
FillOutcome RunFillPass(RunLog& log, const FillTarget& target, FileOps& ops, int64_t blockSize,
                        uint64_t freeBlocks, int64_t passNumber);

// What the pass loop carries from one pass to the next.
struct PassLoop {
  int64_t passCounter = 0;
  // The pause after the next pass that writes no block: 1 s, doubling with
  // every such pass up to kMaxPauseSeconds, back to 1 s after a pass that
  // writes a block, which is followed by none.
  unsigned pauseSeconds = 1;
  // The last save failed, and the kernel log has said so.
  bool saveFailing = false;
};
constexpr unsigned kMaxPauseSeconds = 60;

// The whole pass: deletes the scratch file, measures the file system, fills
// it (unless statfs fails), counts the pass in loop->passCounter, records
// it and saves the log; then pauses if it wrote no block. The kernel log
// gets the failure entry, and a line when saves start failing and when
// they work again.
void RunPass(RunLog& log, const FillTarget& target, FileOps& ops, KernelLog& kernelLog, PassLoop* loop);
